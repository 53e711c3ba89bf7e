// Whole picture files inside a resource's bytes, and the file header that a
// bitmap resource lacks; see resource_pictures.h. A resource is a whole
// picture of a format when that format's rule (platform/pictures), applied at
// its first byte, ends exactly at its last: a resource that merely starts
// like a picture is no picture.
#include "platform/peres/resource_pictures.h"
#include "platform/pictures/dib_header.h"
#include "platform/pictures/picture_rules.h"

namespace picx::peres {

// Every format the passes know whose row says a resource may hold one
// whole, from their one table: a format added there is a resource's format
// too.
bool whole_picture(ByteView bytes, WholePicture* found, pictures::WalkBound* work, uint32_t padding) {
    using namespace picx::pictures;
    for (const Format format : kFormats) {
        if (!format_info(format).whole_in_resource) continue;
        if (work != nullptr && work->spent()) return false;
        if (bytes.size == 0) continue;
        const size_t length = picture_length(format, bytes.data, bytes.size, 0, work);
        if (length == 0 || bytes.size - length > padding) continue;
        const PictureSize size = picture_size(format, bytes.data, length);
        found->format = format_info(format).extension;
        found->width = size.width;
        found->height = size.height;
        found->length = length;
        return true;
    }
    return false;
}

// The pixels follow the info header, then the colour masks that a 40-byte
// header with bit-field compression leaves outside it, then the colour
// table: the used-colour count, or 2^bits up to 8 bits (3 bytes an entry
// after a core header, else 4).
bool bitmap_file_header(ByteView dib, std::vector<uint8_t>* file_header, std::string* why) {
    if (dib.size < 12) {
        *why = format_message("%zu bytes cannot hold a bitmap header", dib.size);
        return false;
    }
    pictures::DibHeader h;
    if (!pictures::read_dib_header(dib.data, dib.size, &h) || !h.whole) {
        *why = format_message("its header size %u is no bitmap header's", load_u32le(dib.data));
        return false;
    }
    const uint32_t header = h.info_size;
    uint64_t masks = 0, colours = 0, entry = 4;
    if (header == pictures::bitmap::kCoreInfoSize) {
        colours = h.bits <= 8 ? 1u << h.bits : 0;
        entry = 3;
    } else {
        if (header == 40 && h.compression == pictures::bitmap::kBitFields) masks = 12;            // red, green, blue
        else if (header == 40 && h.compression == pictures::bitmap::kAlphaBitFields) masks = 16;  // and alpha
        colours = h.colours_used != 0 ? h.colours_used : h.bits <= 8 ? 1u << h.bits : 0;
    }
    const uint64_t pixels_at = 14 + uint64_t(header) + masks + colours * entry;
    if (pixels_at > 14 + uint64_t(dib.size)) {
        *why = format_message("its pixels would start at %llu, past its %zu bytes", static_cast<unsigned long long>(pixels_at - 14),
                              dib.size);
        return false;
    }
    ByteWriter w;
    w.u8('B');
    w.u8('M');
    w.u32(static_cast<uint32_t>(14 + dib.size));
    w.u32(0);
    w.u32(static_cast<uint32_t>(pixels_at));
    *file_header = w.take();
    return true;
}

}  // namespace picx::peres
