// The one printer of listings: the aligned table of --list and the JSON Lines
// of --json, from the entries a run recorded (platform/runtime/picture_entry.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/picture_entry.h"

namespace rtlib {

enum class ListingForm {
    kTable,            // aligned columns
    kTableWithHeader,  // ... under a line naming them (on a terminal)
    kJsonLines,        // one object per picture
};
std::string format_listing(const std::vector<PictureEntry>& entries, ListingForm form);

// A size as people read it: "812 bytes", "5.0 KB", "3.1 MB" (1 KB = 1024 bytes).
std::string size_text(uint64_t bytes);

}  // namespace rtlib
