// A device-independent bitmap's info header: the one reader of its fields and
// the one test that they describe a bitmap, for the BMP rule (after the
// 14-byte file header), the ICO and CUR rule (whose images are bare info
// headers, their height counting a mask), the resource step (bitmap
// resources, cursor images) and the sizes a listing shows.
//
// The info header, offsets from its first byte, every field little-endian:
//    0  u32 its size: 12 (the core header), 16, 40, 52, 56, 64, 108, 124
//   the core header        4 u16 width, 6 u16 height, 8 u16 planes, 10 u16 bits per pixel
//   every longer header    4 s32 width, 8 s32 height (negative: rows top-down),
//                          12 u16 planes, 14 u16 bits per pixel,
//                          16 u32 compression, 32 u32 colours used (from 40 bytes on;
//                          the 16-byte header has neither)
#pragma once

#include <cstddef>
#include <cstdint>

namespace picx::pictures {

namespace bitmap {

// A bitmap file: "BM", u32 file size, 4 reserved bytes, u32 offset of the
// pixel rows, then the info header.
enum : uint32_t {
    kFileHeaderSize = 14,
    kFileSizeAt = 2,
    kPixelsAt = 10,
    kInfoSizeAt = 14,
    kCoreInfoSize = 12,
    kShortInfoSize = 16,  // the shortest header with 32-bit sizes; no compression field
};

enum Compression : uint32_t {
    kUncompressed = 0,
    kRunLength8 = 1,
    kRunLength4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

inline bool known_info_size(uint32_t size) {
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
           size == 124;
}

}  // namespace bitmap

struct DibHeader {
    uint32_t info_size = 0;
    uint32_t width = 0;   // the core header's u16, else the stored s32 as it is
    uint32_t height = 0;  // the magnitude: a top-down height's sign is in top_down
    bool top_down = false;
    uint32_t planes = 0, bits = 0;
    uint32_t compression = bitmap::kUncompressed;
    uint32_t colours_used = 0;
    bool whole = false;  // the info header lies whole inside the bytes read
};

// The fields of the info header at bytes[0, size); false when its size is
// none of the known ones or the bytes do not hold its width and height (a
// size to show needs no more). A field past them that the bytes do not hold
// reads as 0, and `whole` says whether the header lies whole inside. Nothing
// outside bytes[0, size) is read.
bool read_dib_header(const uint8_t* bytes, size_t size, DibHeader* header);

// Whether the fields, of a whole header, are a real bitmap's (width, height, planes, bit count,
// compression for that bit count) with rows that fit in `rows_room` bytes.
// With `with_mask` the height counts a 1-bit mask below the colour rows, as
// the images of icon and cursor files store it: the colour rows are the
// upper half (rounded up), the mask rows the rest.
bool dib_describes_bitmap(const DibHeader& header, uint32_t rows_room, bool with_mask);

// The width a size shows: the magnitude of a negative stored one.
inline uint32_t dib_shown_width(const DibHeader& h) {
    return h.info_size != bitmap::kCoreInfoSize && int32_t(h.width) < 0 ? 0u - h.width : h.width;
}

// The bytes of one row of `width` pixels of `bits` each, padded to whole
// 32-bit words.
uint64_t dib_row_bytes(uint32_t width, uint32_t bits);

}  // namespace picx::pictures
