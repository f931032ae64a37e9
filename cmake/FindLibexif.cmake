# Finds a prebuilt libexif where pkg-config is not available (the Android NDK).
#
# IMAGELIB_LIBEXIF_ROOT names the prebuilt: either one folder per ABI,
#   <root>/<ANDROID_ABI>/include/libexif/exif-data.h
#   <root>/<ANDROID_ABI>/lib/libexif.a   (or libexif.so)
# or, for a single ABI, <root>/include and <root>/lib. Without it, the
# toolchain's own search paths (sysroot, CMAKE_FIND_ROOT_PATH) are searched.
# A static libexif.a is preferred: it needs nothing more in the app.
#
# Defines Libexif_FOUND and the imported target Libexif::exif.

set(IMAGELIB_LIBEXIF_ROOT "" CACHE PATH "Prebuilt libexif: <root>/<ABI>/{include,lib} or <root>/{include,lib}")

set(_libexif_roots)
if(IMAGELIB_LIBEXIF_ROOT)
  if(ANDROID_ABI)
    list(APPEND _libexif_roots "${IMAGELIB_LIBEXIF_ROOT}/${ANDROID_ABI}")
  endif()
  list(APPEND _libexif_roots "${IMAGELIB_LIBEXIF_ROOT}")
  # The prebuilt lies outside the NDK's sysroot: search it as given.
  find_path(Libexif_INCLUDE_DIR libexif/exif-data.h
            PATHS ${_libexif_roots} PATH_SUFFIXES include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(Libexif_LIBRARY NAMES libexif.a exif
               PATHS ${_libexif_roots} PATH_SUFFIXES lib
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()
find_path(Libexif_INCLUDE_DIR libexif/exif-data.h)
find_library(Libexif_LIBRARY NAMES libexif.a exif)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Libexif
  REQUIRED_VARS Libexif_LIBRARY Libexif_INCLUDE_DIR)

if(Libexif_FOUND AND NOT TARGET Libexif::exif)
  add_library(Libexif::exif UNKNOWN IMPORTED)
  set_target_properties(Libexif::exif PROPERTIES
    IMPORTED_LOCATION "${Libexif_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Libexif_INCLUDE_DIR}")
  if(Libexif_LIBRARY MATCHES "\\.a$")
    set_property(TARGET Libexif::exif PROPERTY INTERFACE_LINK_LIBRARIES m)
  endif()
endif()
mark_as_advanced(Libexif_LIBRARY Libexif_INCLUDE_DIR)
unset(_libexif_roots)
