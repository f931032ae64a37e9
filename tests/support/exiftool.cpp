/*
 * Builds exiftool command lines, runs them through the shell and sorts the printed text by photo.
 * perPhoto is the shared path: one process for the whole list of photos, its output cut into one
 * list of lines for each. exiftoolTags passes those lines to addTag, and exiftoolWarnings sifts
 * them with isSummary. addTag builds the keys that groupOf and nameOf take apart again, so a
 * change to the key's form has to be made in all three.
 */
#include "exiftool.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

// Within single quotes the shell takes every character as it stands except the quote itself. Each
// quote therefore closes the string, adds an escaped one and opens it again: it's becomes
// 'it'\''s'.
std::string quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Throws only when the pipe cannot be opened. The command's exit status is dropped, so callers
// judge by the text alone.
std::string run(const std::string &command) {
    struct Closer {
        void operator()(FILE *f) const { pclose(f); }
    };
    std::unique_ptr<FILE, Closer> pipe(popen(command.c_str(), "r"));
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

std::string trimmed(const std::string &s) {
    std::size_t b = s.find_first_not_of(' ');
    std::size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// exiftool's output over several photos, split at its "======== name"
// lines (it prints none for a single photo), each part as its lines.
std::vector<std::vector<std::string>> perPhoto(const std::string &options,
                                               const std::vector<std::string> &photos) {
    std::string command = "exiftool " + options;
    for (const std::string &p : photos) command += " " + quoted(p);
    std::istringstream lines(run(command + " 2>/dev/null"));
    // A single photo gets no header line, so its list must exist before reading starts. With
    // several photos each header opens the next list.
    std::vector<std::vector<std::string>> out(photos.size() == 1 ? 1 : 0);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("======== ", 0) == 0) {
            out.emplace_back();
        } else if (line.find("image files read") != std::string::npos ||
                   line.find("files could not be read") != std::string::npos) {
            // These closing counts cover the whole run; kept, they would end up among the last
            // photo's lines.
            continue;
        } else if (!out.empty()) {
            out.back().push_back(line);
        }
    }
    // Callers match results to photos by position, so a header too few or too many must not pass.
    if (out.size() != photos.size()) throw std::runtime_error("exiftool did not list every photo");
    return out;
}

void addTag(ToolTags &tags, const std::string &line) {
    // "[IFD0]          0x0112 Orientation                     : 6"
    std::size_t close = line.find(']');
    // The first " : " ends the name column; later ones belong to the value and stay in it.
    std::size_t colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) {
        return;
    }
    std::istringstream fields(line.substr(close + 1, colon - close - 1));
    std::string id, name;
    fields >> id >> name;
    // A single word before the colon is the name, with no ID in front of it.
    if (name.empty()) {
        name = id;
        id = "-";
    }
    std::string key = line.substr(0, close + 1) + " " + id + " " + name;
    std::string unique = key;
    // The first use keeps the plain key. A third one finds both the key and " #2" taken and
    // becomes " #3".
    for (int n = 2; tags.count(unique) != 0; ++n) unique = key + " #" + std::to_string(n);
    tags[unique] = trimmed(line.substr(colon + 3));
}

bool isSummary(const std::string &line) {
    return line == "OK" || (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
                            line.find("Warning") != std::string::npos);
}

}  // namespace

bool haveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

std::vector<ToolTags> exiftoolTags(const std::vector<std::string> &photos) {
    std::vector<ToolTags> out;
    for (const std::vector<std::string> &lines : perPhoto("-a -u -G1 -n -s -H", photos)) {
        out.emplace_back();
        for (const std::string &line : lines) addTag(out.back(), line);
    }
    return out;
}

std::vector<std::vector<std::string>> exiftoolWarnings(const std::vector<std::string> &photos) {
    std::vector<std::vector<std::string>> out;
    for (const std::vector<std::string> &lines : perPhoto("-validate -warning -a -s -s -s", photos)) {
        out.emplace_back();
        for (const std::string &line : lines) {
            if (!line.empty() && !isSummary(line)) out.back().push_back(line);
        }
    }
    return out;
}

// For "[IFD0] 0x0112 Orientation" the bracket closes at index 5, so the four characters from index
// 1 are the group. A key without a bracket gives "".
std::string groupOf(const std::string &key) {
    std::size_t close = key.find(']');
    return close == std::string::npos ? "" : key.substr(1, close - 1);
}

// Reads just two words after the bracket, which leaves a trailing "#2" out of the name.
std::string nameOf(const std::string &key) {
    std::istringstream fields(key.substr(key.find(']') + 1));
    std::string id, name;
    fields >> id >> name;
    return name;
}

// NUL bytes in the image survive, because run appends by the count read and not up to a
// terminator.
std::string exiftoolBinary(const std::string &tag, const std::string &photo) {
    return run("exiftool -b -" + tag + " " + quoted(photo) + " 2>/dev/null");
}
