// The info header's reader and test; see dib_header.h.
#include "platform/pictures/dib_header.h"

#include "format/bytes.h"

namespace picx::pictures {

bool read_dib_header(const uint8_t* bytes, size_t size, DibHeader* h) {
    if (bytes == nullptr || size < 4) return false;
    const uint32_t info_size = load_u32le(bytes);
    const bool core = info_size == bitmap::kCoreInfoSize;
    if (!bitmap::known_info_size(info_size) || size < (core ? 8u : 12u)) return false;
    *h = DibHeader();
    h->info_size = info_size;
    h->whole = info_size <= size;
    // Past the width and height, a field the bytes do not hold reads as 0.
    const auto u16 = [bytes, size](size_t at) { return at + 2 <= size ? load_u16le(bytes + at) : 0u; };
    const auto u32 = [bytes, size](size_t at) { return at + 4 <= size ? load_u32le(bytes + at) : 0u; };
    if (core) {
        h->width = load_u16le(bytes + 4);
        h->height = load_u16le(bytes + 6);
        h->planes = u16(8);
        h->bits = u16(10);
        return true;
    }
    h->width = load_u32le(bytes + 4);
    const uint32_t height = load_u32le(bytes + 8);
    h->top_down = int32_t(height) < 0;
    h->height = h->top_down ? 0u - height : height;  // 2^31 stays 2^31
    h->planes = u16(12);
    h->bits = u16(14);
    if (info_size != bitmap::kShortInfoSize) {
        h->compression = u32(16);
        h->colours_used = u32(32);
    }
    return true;
}

// In 32 bits up to the last step: width is below 2^31 (or 2^16) and bits at
// most 64, so the words of a row stay below 2^32.
uint64_t dib_row_bytes(uint32_t width, uint32_t bits) {
    const uint32_t words = (width >> 5) * bits + (((width & 31) * bits + 31) >> 5);
    return uint64_t(words) * 4;
}

namespace {

// Whether `height` such rows fit in `room` bytes.
bool rows_fit(uint32_t width, uint32_t bits, uint32_t height, uint32_t room) {
    const uint64_t bytes = dib_row_bytes(width, bits);
    if (bytes > room) return false;
    return bytes * height <= room;  // below 2^63: bytes at most 2^32, height at most 2^31
}

}  // namespace

bool dib_describes_bitmap(const DibHeader& h, uint32_t rows_room, bool with_mask) {
    if (!h.whole) return false;
    const uint32_t bits = h.bits;
    if (h.info_size == bitmap::kCoreInfoSize) {
        if (h.width == 0 || h.height == 0 || h.planes != 1) return false;
        if (!(bits == 1 || bits == 4 || bits == 8 || bits == 24)) return false;
    } else {
        if (int32_t(h.width) <= 0 || h.height == 0 || h.planes != 1) return false;
        if (!(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 48 ||
              bits == 64)) {
            return false;
        }
    }
    switch (h.compression) {
    case bitmap::kUncompressed: break;
    case bitmap::kRunLength8: return bits == 8;  // runs have no fixed length to check
    case bitmap::kRunLength4: return bits == 4;
    case bitmap::kBitFields:
    case bitmap::kAlphaBitFields:
        if (bits != 16 && bits != 32) return false;
        break;
    default: return false;
    }
    if (!with_mask) return rows_fit(h.width, bits, h.height, rows_room);
    const uint32_t mask_rows = h.height >> 1, colour_rows = h.height - mask_rows;
    if (!rows_fit(h.width, bits, colour_rows, rows_room)) return false;
    if (mask_rows == 0) return true;
    // The colour rows fit, so their bytes are at most rows_room.
    const uint32_t colour_bytes = uint32_t(dib_row_bytes(h.width, bits) * colour_rows);
    return rows_fit(h.width, 1, mask_rows, rows_room - colour_bytes);
}

}  // namespace picx::pictures
