// Whole picture files inside a resource's bytes, and the file header that a
// bitmap resource lacks; see resource_pictures.h. Each format is walked from
// its signature along its own structure (chunks, blocks, segments, image
// directory) to its end, which must be the end of the bytes: a resource that
// merely starts like a picture is no picture.
#include <cstring>

#include "platform/peres/resource_pictures.h"

namespace picx::peres {
namespace {

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

bool starts_with(ByteView b, const char* signature, size_t length) {
    return b.size >= length && std::memcmp(b.data, signature, length) == 0;
}

bool whole_png(ByteView b, WholePicture* found) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (!starts_with(b, kSignature, 8) || b.size < 8 + 12 + 13) return false;
    if (be32(b.data + 8) != 13 || std::memcmp(b.data + 12, "IHDR", 4) != 0) return false;
    found->width = be32(b.data + 16);
    found->height = be32(b.data + 20);
    for (uint64_t at = 8; at + 12 <= b.size;) {
        const uint64_t next = at + 12 + uint64_t(be32(b.data + at));
        if (next > b.size) return false;
        if (std::memcmp(b.data + at + 4, "IEND", 4) == 0) return next == b.size;
        at = next;
    }
    return false;
}

bool whole_bmp(ByteView b, WholePicture* found) {
    if (!starts_with(b, "BM", 2) || b.size < 14 + 12) return false;
    const uint32_t size = load_u32le(b.data + 2);
    const uint32_t pixels_at = load_u32le(b.data + 10);
    const uint32_t header = load_u32le(b.data + 14);
    if (size != b.size || header > b.size - 14 || pixels_at < 14 + header || pixels_at > b.size) return false;
    return dib_size(ByteView(b.data + 14, header), &found->width, &found->height);
}

// GIF data sub-blocks from *at: length-prefixed, ended by a zero length.
bool skip_sub_blocks(ByteView b, uint64_t* at) {
    while (*at < b.size) {
        const uint8_t length = b.data[*at];
        *at += 1 + uint64_t(length);
        if (length == 0) return true;
    }
    return false;
}

bool whole_gif(ByteView b, WholePicture* found) {
    if ((!starts_with(b, "GIF87a", 6) && !starts_with(b, "GIF89a", 6)) || b.size < 14) return false;
    found->width = le16(b.data + 6);
    found->height = le16(b.data + 8);
    const uint8_t flags = b.data[10];
    uint64_t at = 13 + ((flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0u);
    while (at < b.size) {
        const uint8_t block = b.data[at];
        if (block == 0x3B) return at + 1 == b.size;  // the trailer
        if (block == 0x21) {                          // extension: label, sub-blocks
            at += 2;
        } else if (block == 0x2C) {  // image: descriptor, local colours, code size, sub-blocks
            if (at + 10 > b.size) return false;
            const uint8_t image_flags = b.data[at + 9];
            at += 10 + ((image_flags & 0x80) != 0 ? 3u << ((image_flags & 7) + 1) : 0u) + 1;
        } else {
            return false;
        }
        if (!skip_sub_blocks(b, &at)) return false;
    }
    return false;
}

bool whole_jpeg(ByteView b, WholePicture* found) {
    if (b.size < 4 || b.data[0] != 0xFF || b.data[1] != 0xD8) return false;
    uint64_t at = 2;
    while (at + 2 <= b.size) {
        if (b.data[at] != 0xFF) return false;
        const uint8_t marker = b.data[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0xD9) return at == b.size;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (at + 2 > b.size) return false;
        const uint16_t length = be16(b.data + at);
        if (length < 2 || at + length > b.size) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 7 && found->width == 0) {
            found->height = be16(b.data + at + 3);
            found->width = be16(b.data + at + 5);
        }
        at += length;
        if (marker != 0xDA) continue;
        // Entropy-coded data runs to the next marker that is neither a
        // stuffed zero nor a restart.
        while (at + 1 < b.size) {
            if (b.data[at] == 0xFF) {
                const uint8_t next = b.data[at + 1];
                if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
                at += next == 0xFF ? 1 : 2;
            } else {
                ++at;
            }
        }
    }
    return false;
}

// An icon (type 1) or cursor (type 2) file: every image inside, the last
// ending with the bytes.
bool whole_icon_file(ByteView b, WholePicture* found) {
    if (b.size < 6 + 16 || le16(b.data) != 0) return false;
    const uint16_t kind = le16(b.data + 2);
    const uint16_t count = le16(b.data + 4);
    if ((kind != 1 && kind != 2) || count == 0 || 6 + uint64_t(count) * 16 > b.size) return false;
    uint64_t end = 0, largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = b.data + 6 + 16 * i;
        const uint32_t bytes = load_u32le(e + 8), at = load_u32le(e + 12);
        if (at < 6 + uint64_t(count) * 16 || uint64_t(at) + bytes > b.size) return false;
        if (uint64_t(at) + bytes > end) end = uint64_t(at) + bytes;
        const uint32_t w = e[0] == 0 ? 256 : e[0], h = e[1] == 0 ? 256 : e[1];
        if (uint64_t(w) * h > largest) {
            largest = uint64_t(w) * h;
            found->width = w;
            found->height = h;
        }
    }
    found->format = kind == 1 ? "ico" : "cur";
    return end == b.size;
}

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

bool whole_picture(ByteView bytes, WholePicture* found) {
    WholePicture p;
    if (whole_png(bytes, &p)) p.format = "png";
    else if ((p = WholePicture(), whole_bmp(bytes, &p))) p.format = "bmp";
    else if ((p = WholePicture(), whole_gif(bytes, &p))) p.format = "gif";
    else if ((p = WholePicture(), whole_jpeg(bytes, &p))) p.format = "jpg";
    else if (!(p = WholePicture(), whole_icon_file(bytes, &p))) return false;
    *found = p;
    return true;
}

// The pixels follow the info header, then the colour masks that a 40-byte
// header with bit-field compression leaves outside it, then the colour
// table: the used-colour count, or 2^bits up to 8 bits (3 bytes an entry
// after a core header, else 4).
bool bitmap_file(ByteView dib, std::vector<uint8_t>* file, std::string* why) {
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
    w.raw(dib);
    *file = w.take();
    return true;
}

}  // namespace picx::peres
