# The corpus of real camera photos that the tests read: the project's own
# tests/corpus, unless IMAGELIB_CORPUS names another folder at configure time
# (as a cache variable or in the environment). The tests themselves still
# take IMAGELIB_CORPUS from their environment first.
get_filename_component(IMAGELIB_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT "$ENV{IMAGELIB_CORPUS}" STREQUAL "")
  set(_imagelib_default_corpus "$ENV{IMAGELIB_CORPUS}")
else()
  set(_imagelib_default_corpus "${IMAGELIB_SOURCE_ROOT}/tests/corpus")
endif()
set(IMAGELIB_CORPUS "${_imagelib_default_corpus}" CACHE PATH
    "Folder of the real camera photos that the tests read")
# The photos every corpus must hold; a missing one fails the suite.
set(IMAGELIB_CORPUS_LIST "${IMAGELIB_SOURCE_ROOT}/tests/corpus/photos.txt")

# Compiles the configured corpus into a test program (tests/support/test_files.cpp).
function(imagelib_use_test_corpus target)
  target_compile_definitions(${target} PRIVATE
    "IMAGELIB_CONFIGURED_CORPUS=\"${IMAGELIB_CORPUS}\""
    "IMAGELIB_CORPUS_LIST=\"${IMAGELIB_CORPUS_LIST}\"")
endfunction()
