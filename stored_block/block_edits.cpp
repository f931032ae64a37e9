#include "block_edits.h"

#include <utility>

namespace imglib {

void BlockEdits::record(EntryEdit edit) {
    for (EntryEdit &earlier : entries) {
        if (earlier.ifd == edit.ifd && earlier.tag == edit.tag) {
            earlier = std::move(edit);
            return;
        }
    }
    entries.push_back(std::move(edit));
}

}  // namespace imglib
