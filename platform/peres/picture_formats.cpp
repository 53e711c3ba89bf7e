// Whole picture files inside a resource's bytes, and the file header that a
// bitmap resource lacks; see resource_pictures.h. A resource is a whole
// picture of a format when that format's rule (platform/pictures), applied at
// its first byte, ends exactly at its last: a resource that merely starts
// like a picture is no picture.
#include "platform/peres/resource_pictures.h"
#include "platform/pictures/picture_rules.h"

namespace picx::peres {
namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

bool dib_size(ByteView b, uint32_t* width, uint32_t* height) {
    if (b.size < 12) return false;
    const uint32_t header = load_u32le(b.data);
    if (header == 12) {
        *width = le16(b.data + 4);
        *height = le16(b.data + 6);
        return true;
    }
    if (header < 40 || b.size < 40) return false;
    const int32_t w = static_cast<int32_t>(load_u32le(b.data + 4));
    const int32_t h = static_cast<int32_t>(load_u32le(b.data + 8));
    *width = w < 0 ? 0u - uint32_t(w) : uint32_t(w);
    *height = h < 0 ? 0u - uint32_t(h) : uint32_t(h);  // negative: rows stored top down
    return true;
}

// Every format the passes know, from their one table: a format added there
// is a resource's format too.
bool whole_picture(ByteView bytes, WholePicture* found, pictures::WalkBound* work) {
    using namespace picx::pictures;
    for (const Format format : kFormats) {
        if (work != nullptr && work->spent()) return false;
        if (bytes.size == 0 || picture_length(format, bytes.data, bytes.size, 0, work) != bytes.size) continue;
        const PictureSize size = picture_size(format, bytes.data, bytes.size);
        found->format = format_info(format).extension;
        found->width = size.width;
        found->height = size.height;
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
    const uint32_t header = load_u32le(dib.data);
    uint64_t masks = 0, colours = 0, entry = 4;
    if (header == 12) {
        const uint16_t bits = le16(dib.data + 10);
        colours = bits <= 8 ? 1u << bits : 0;
        entry = 3;
    } else if (header >= 40 && header <= dib.size) {
        const uint16_t bits = le16(dib.data + 14);
        const uint32_t compression = load_u32le(dib.data + 16);
        const uint32_t used = load_u32le(dib.data + 32);
        if (header == 40 && compression == 3) masks = 12;       // red, green, blue
        else if (header == 40 && compression == 6) masks = 16;  // and alpha
        colours = used != 0 ? used : bits <= 8 ? 1u << bits : 0;
    } else {
        *why = format_message("its header size %u is no bitmap header's", header);
        return false;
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
