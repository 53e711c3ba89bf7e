// What a run records about one picture it writes (or, listing, would write):
// the rows of a listing and the counts of a summary come from these. Pictures
// found another way (a resource table, say) fill the same entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace rtlib
