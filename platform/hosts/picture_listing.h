// The one printer of listings: the aligned table of --list and the JSON Lines
// of --json, from the entries a run recorded (platform/runtime/picture_entry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/picture_entry.h"

namespace rtlib {

// A picture as a listing shows it: the run's entry, and the written file's
// path as a console shows it (UTF-8, empty when nothing was written), with
// its exact bytes in the system's form (text::native_bytes) when UTF-8 cannot
// give them, else empty; the same for the file it came from.
struct ListedPicture {
    PictureEntry entry;
    std::string path;
    std::string path_bytes;
    std::string source;
    std::string source_bytes;
};

enum class ListingForm {
    kTable,            // aligned columns
    kTableWithHeader,  // ... under a line naming them (on a terminal)
    kJsonLines,        // one object per picture
};
// JSON is always valid UTF-8, one line per object: a byte that is no UTF-8
// (or an encoded surrogate) shows as U+FFFD, U+2028 and U+2029 are escaped,
// and a path that UTF-8 cannot give exactly gets "path_bytes", its exact
// bytes in hex; every object names its "source", the file it came from, with
// "source_bytes" likewise. A table's
// cells show control characters as \xNN, and its FILE column is there only
// when the pictures come from more than one file.
std::string format_listing(const std::vector<ListedPicture>& pictures, ListingForm form);

// A size as people read it: "812 bytes", "5.0 KB", "3.1 MB" (1 KB = 1024 bytes).
std::string size_text(uint64_t bytes);

}  // namespace rtlib
