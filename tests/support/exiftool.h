// exiftool as an outside judge of what a photo's metadata holds. Each call
// runs exiftool once over all the photos it is given.
#ifndef IMAGELIB_TESTS_EXIFTOOL_H
#define IMAGELIB_TESTS_EXIFTOOL_H

#include <map>
#include <string>
#include <vector>

// True when exiftool can be run.
bool haveExiftool();

// One photo's tags as `exiftool -a -u -G1 -n -s -H` lists them, keyed
// "[group] 0xID Name" (the ID is "-" where exiftool gives none), each with
// its value. A key that repeats gets " #2", " #3"... in order.
using ToolTags = std::map<std::string, std::string>;
std::vector<ToolTags> exiftoolTags(const std::vector<std::string> &photos);

// The warnings of `exiftool -validate -warning -a` for each photo, without
// the summary line ("OK", "3 Warnings").
std::vector<std::vector<std::string>> exiftoolWarnings(const std::vector<std::string> &photos);

// The bytes that `exiftool -b -TAG` writes for one photo ("" when it has
// no such tag): a thumbnail, a preview, an MPF image.
std::string exiftoolBinary(const std::string &tag, const std::string &photo);

// The group of a key made by exiftoolTags ("IFD0" of "[IFD0] 0x0112 Orientation").
std::string groupOf(const std::string &key);
// The name of such a key ("Orientation"), without a repeat count.
std::string nameOf(const std::string &key);

#endif
