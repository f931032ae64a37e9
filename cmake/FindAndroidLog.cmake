# Finds Android's log library (__android_log_print).
#
# On Android the NDK's "log" is used. Elsewhere, Debian's android-liblog-dev
# puts <android/log.h> under /usr/include/android and liblog under
# /usr/lib/<multiarch>/android.
#
# Defines AndroidLog_FOUND and the imported target AndroidLog::log.

if(ANDROID)
  find_library(AndroidLog_LIBRARY log)
  find_path(AndroidLog_INCLUDE_DIR android/log.h)
else()
  set(_android_log_lib_hints)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    list(APPEND _android_log_lib_hints /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android)
  endif()
  list(APPEND _android_log_lib_hints /usr/lib/android /usr/lib64/android)
  find_path(AndroidLog_INCLUDE_DIR android/log.h
            HINTS /usr/include/android
            PATH_SUFFIXES android)
  find_library(AndroidLog_LIBRARY NAMES log liblog.so.0
               HINTS ${_android_log_lib_hints}
               NO_DEFAULT_PATH)
  if(NOT AndroidLog_LIBRARY)
    find_library(AndroidLog_LIBRARY NAMES log PATH_SUFFIXES android)
  endif()
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(AndroidLog
  REQUIRED_VARS AndroidLog_LIBRARY AndroidLog_INCLUDE_DIR)

if(AndroidLog_FOUND AND NOT TARGET AndroidLog::log)
  add_library(AndroidLog::log UNKNOWN IMPORTED)
  set_target_properties(AndroidLog::log PROPERTIES
    IMPORTED_LOCATION "${AndroidLog_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${AndroidLog_INCLUDE_DIR}")
  get_filename_component(AndroidLog_LIBRARY_DIR "${AndroidLog_LIBRARY}" DIRECTORY)
endif()
mark_as_advanced(AndroidLog_LIBRARY AndroidLog_INCLUDE_DIR)
