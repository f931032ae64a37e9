/*
 * Copies the global section table into values that tests can compare, and fills it either directly
 * or by running the reader on bytes in a temporary file. The table outlives each call, so results
 * depend on what earlier calls left in it.
 */
#include "section_table_view.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

std::vector<Held> heldSections() {
    std::vector<Held> out;
    for (int i = 0; i < SectionsUsed; ++i) {
        const Section_t &s = Sections[i];
        // A section without data gives empty bytes, while the Size field is still reported as the
        // table has it.
        Bytes data = s.Data != nullptr && s.Size > 0 ? Bytes(s.Data, s.Data + s.Size) : Bytes();
        out.push_back(Held{s.Type, data, s.Offset, s.Size});
    }
    return out;
}

std::string layout() {
    std::string out;
    for (int i = 0; i < SectionsUsed; ++i) {
        if (!out.empty()) out += ' ';
        int type = Sections[i].Type;
        if (type == XMP_MARKER) {
            out += "XMP";
        } else if (type == IMAGE_DATA_MARKER) {
            out += "data";
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(type));
            out += hex;
        }
    }
    return out;
}

void holdSection(int type, const Bytes &data) {
    // Room has to be made before the append below.
    if (!imglib::makeRoomForSection(imglib::processSectionTable())) throw std::runtime_error("no room in the section table");
    // Asks for at least one byte, because malloc(0) may return null and would look like a failure.
    auto *copy = static_cast<unsigned char *>(std::malloc(data.empty() ? 1 : data.size()));
    if (copy == nullptr) throw std::bad_alloc();
    if (!data.empty()) std::memcpy(copy, data.data(), data.size());
    imglib::appendSection(imglib::processSectionTable(), copy, type, 0, static_cast<int>(data.size()));
}

int readJpegBytes(const Bytes &file, int mode, long *position) {
    std::FILE *f = std::tmpfile();
    if (f == nullptr) throw std::runtime_error("tmpfile failed");
    // An empty file skips the write, since fwrite with a size of zero returns 0 and would be taken
    // as an error.
    if (!file.empty() && std::fwrite(file.data(), file.size(), 1, f) != 1) {
        std::fclose(f);
        throw std::runtime_error("tmpfile write failed");
    }
    std::rewind(f);
    int result = ReadJpegSections(f, mode);
    if (position != nullptr) *position = std::ftell(f);
    std::fclose(f);
    return result;
}

std::vector<LogLine> withoutTableGrowth(const std::vector<LogLine> &lines) {
    std::vector<LogLine> out;
    for (const LogLine &l : lines) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        if (l.text.rfind("sizeof(Section_t)*SectionsAllocated is ", 0) != 0) out.push_back(l);
    }
    return out;
}
