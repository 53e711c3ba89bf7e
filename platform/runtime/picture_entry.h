// What a run records about one picture it writes (or, listing, would write):
// the rows of a listing and the counts of a summary come from these. Pictures
// found another way (a resource table, say) fill the same entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/system/program_text.h"

namespace rtlib {

struct PictureEntry {
    std::string name;     // the file name the run gives it: Img_2.png
    int64_t offset = -1;  // where its bytes lie in the file; -1 when not known
    uint64_t length = 0;
    std::string format;   // "png", "bmp", "gif", ...; empty when it is of no known kind
    uint32_t width = 0;   // from the picture's header; 0 x 0 when not known
    uint32_t height = 0;
    text::ProgramText path;  // the written file, as the program names it; empty when nothing was written
    text::ProgramText source;  // the file it came from, as given or found (set by the run)
    // For a picture that a resource table names: its type, name and language.
    std::string resource_type;
    std::string resource_name;
    std::string resource_language;
};

// The name the run gives the picture of `kind` (a format's picx::PictureKind)
// that follows the piece's mark: "Img_<piece>.<extension>", for the program's
// passes (PicturePath) and the runtime's alike; empty for a kind that is no
// format. The piece counts the format's marks (piece k + 1 after the k-th).
std::string picture_file_name(int32_t kind, int64_t piece);

// The format and size of a picture of `kind` (picx::PictureKind, as the
// program's passes name it when they write; any other number, as for
// WriteFileBytes: the bytes' own mark, PNG or BMP, says what it is), the
// size its own header gives (0 x 0 where it gives none). Leaves the entry as
// it is for a picture of no known kind.
void read_picture_header(int32_t kind, const uint8_t* bytes, size_t length, PictureEntry* entry);

}  // namespace rtlib
