// What a listing says about one picture, and the one printer of listings: the
// aligned table of --list and the JSON Lines of --json. The rows come from
// what the program writes (see recording.h); pictures found another way (a
// resource table, say) fill the same entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rtlib {

struct PictureEntry {
    std::string name;     // the file name the run gives it: Img_2.png
    int64_t offset = -1;  // where its bytes lie in the file; -1 when not known
    uint64_t length = 0;
    std::string format;   // "png", "bmp"; empty when the bytes are neither
    uint32_t width = 0;   // from the picture's header; 0 x 0 when not known
    uint32_t height = 0;
    std::string path;     // the written file as a console shows it; empty when nothing was written
    // For a picture that a resource table names: its type, name and language.
    std::string resource_type;
    std::string resource_name;
    std::string resource_language;
};

// The format and size that the picture's own header gives: a PNG's IHDR, a
// bitmap's info header (a negative height, a top-down bitmap, counts as its
// size; a header of no size a bitmap has gives 0 x 0). Leaves the entry as
// it is for bytes of neither kind.
void read_picture_header(const uint8_t* bytes, size_t length, PictureEntry* entry);

enum class ListingForm {
    kTable,            // aligned columns
    kTableWithHeader,  // ... under a line naming them (on a terminal)
    kJsonLines,        // one object per picture
};
std::string format_listing(const std::vector<PictureEntry>& entries, ListingForm form);

// A size as people read it: "812 bytes", "5.0 KB", "3.1 MB" (1 KB = 1024 bytes).
std::string size_text(uint64_t bytes);

}  // namespace rtlib
