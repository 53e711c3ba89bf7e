// What a picture's kind and header say of it; see picture_entry.h.
#include "platform/runtime/picture_entry.h"

#include <cstring>
#include <string>

#include "platform/pictures/picture_rules.h"

namespace rtlib {

std::string picture_file_name(int32_t kind, int64_t piece) {
    picx::pictures::Format format;
    if (!picx::pictures::format_of_kind(kind, &format)) return std::string();
    return "Img_" + std::to_string(piece) + "." + picx::pictures::format_info(format).extension;
}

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
