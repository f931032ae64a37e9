// The benchmark step "gallery": what a gallery pays to open a folder of
// thousands of photos and read Orientation, DateTimeOriginal with
// OffsetTimeOriginal, and the GPS position of each, through seven readers,
// each in a process of its own.
#ifndef IMAGELIB_BENCH_GALLERY_SCAN_H
#define IMAGELIB_BENCH_GALLERY_SCAN_H

#include <string>

namespace bench {

// Makes the photo set once (copies of the corpus photos in dir/gallery),
// runs the interleaved rounds, checks that every reader's values agree with
// the floor's and prints the table. javaClassPath and javaLibraryPath start
// the Java readers. 0, or 1 when a reader disagrees; dies on other faults.
int commandGallery(const std::string &dir, const std::string &corpus, const std::string &javaClassPath,
                   const std::string &javaLibraryPath);

// One native reader's run, in its own process: a pass over the list that
// writes the values, then (after dropping the page cache when cold) the
// timed pass; prints "RESULT ns-per-photo VmHWM-KiB".
int commandGalleryChild(const std::string &reader, const std::string &list, const std::string &values,
                        bool cold);

}  // namespace bench

#endif
