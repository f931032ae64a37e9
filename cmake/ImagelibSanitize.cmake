# The sanitizer build option: IMAGELIB_SANITIZE is a list for -fsanitize=,
# for example "address,undefined" or "thread". Every target of the build,
# the library, the tests and the test hooks, is then compiled and linked
# with it, and every finding fails the test that hit it.
#
# With AddressSanitizer the Java tests run through tests/sanitize/java-with-lsan,
# which preloads the ASan runtime into the JVM and fails the run when
# LeakSanitizer finds memory leaked through the library or libexif.
set(IMAGELIB_SANITIZE "" CACHE STRING
    "Sanitizers for the whole build, as for -fsanitize= (address,undefined or thread)")

if(IMAGELIB_SANITIZE)
  add_compile_options(-fsanitize=${IMAGELIB_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${IMAGELIB_SANITIZE})
  if(IMAGELIB_SANITIZE MATCHES "address")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE IMAGELIB_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(IMAGELIB_ASAN_RUNTIME "${IMAGELIB_ASAN_RUNTIME}" REALPATH)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/../tests/sanitize/java-with-lsan.in
                   ${CMAKE_BINARY_DIR}/java-with-lsan @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    # Forced: a plain JVM cannot load the library of this build.
    set(IMAGELIB_TEST_JAVA "${CMAKE_BINARY_DIR}/java-with-lsan" CACHE FILEPATH
        "The java launcher that runs the Java tests" FORCE)
  endif()
endif()
