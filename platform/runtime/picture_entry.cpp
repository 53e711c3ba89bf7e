// What a picture's kind and header say of it; see picture_entry.h.
#include "platform/runtime/picture_entry.h"

#include <cstring>

#include "platform/pictures/picture_rules.h"

namespace rtlib {

void read_picture_header(int32_t kind, const uint8_t* bytes, size_t length, PictureEntry* entry) {
    using namespace picx::pictures;
    Format format;
    bool known = format_of_kind(kind, &format);
    // A picture of no kind the writer named: the bytes' own mark says what they are.
    if (!known && length >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) {
        format = Format::kPng;
        known = true;
    } else if (!known && length >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        format = Format::kBmp;
        known = true;
    }
    if (!known) return;
    entry->format = format_info(format).name;
    const PictureSize size = picture_size(format, bytes, length);
    entry->width = size.width;
    entry->height = size.height;
}

}  // namespace rtlib
