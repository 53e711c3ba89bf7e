// The test by which picx takes a "BM" for the start of a bitmap file: the
// headers that every real bitmap has, checked field by field. Shared by the
// BMP pass (image code, which reads each field through the runtime's
// commands) and the sample maker, whose screening must find exactly what the
// pass finds; its info-header part also serves the picture rules
// (platform/pictures), whose icon and cursor images are bare info headers.
// Only integers and inline code, since freestanding image code includes it.
//
// A bitmap file, offsets from the "B", every field little-endian:
//    0  "BM"
//    2  u32 file size, the "BM" included
//   10  u32 offset of the pixel rows
//   14  u32 info header size: 12 (the core header), 16, 40, 52, 56, 64, 108, 124
//   the core header        18 u16 width, 20 u16 height, 22 u16 planes, 24 u16 bits per pixel
//   every longer header    18 s32 width, 22 s32 height (negative: rows top-down),
//                          26 u16 planes, 28 u16 bits per pixel,
//                          30 u32 compression (from 40 bytes on; the 16-byte header has none)
#pragma once

#include <stdint.h>

namespace picx::bitmap {

enum : uint32_t {
    kFileHeaderSize = 14,
    kFileSizeAt = 2,
    kPixelsAt = 10,
    kInfoSizeAt = 14,
    kCoreInfoSize = 12,
    kShortInfoSize = 16,  // the shortest header with 32-bit sizes; no compression field
    kWidthAt = 18,
    kCoreHeightAt = 20,
    kCorePlanesAt = 22,
    kCoreBitsAt = 24,
    kHeightAt = 22,
    kPlanesAt = 26,
    kBitsAt = 28,
    kCompressionAt = 30,
};

enum Compression : uint32_t {
    kUncompressed = 0,
    kRunLength8 = 1,
    kRunLength4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

#define PICX_BITMAP_INLINE static inline __attribute__((always_inline))

PICX_BITMAP_INLINE bool known_info_size(uint32_t size) {
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
           size == 124;
}

// The bytes of one row of `width` pixels of `bits` each, padded to whole
// 32-bit words. In 32 bits up to the last step and with no 64-bit division
// (the image linker refuses its helpers): width is below 2^31 and bits at
// most 64, so the words of a row stay below 2^32.
PICX_BITMAP_INLINE uint64_t row_bytes(uint32_t width, uint32_t bits) {
    const uint32_t words = (width >> 5) * bits + (((width & 31) * bits + 31) >> 5);
    return uint64_t(words) * 4;
}

// Whether `height` such rows fit in `room` bytes.
PICX_BITMAP_INLINE bool rows_fit(uint32_t width, uint32_t bits, uint32_t height, uint32_t room) {
    const uint64_t bytes = row_bytes(width, bits);
    if (bytes > room) return false;
    return bytes * height <= room;  // below 2^63: bytes at most 2^32, height at most 2^31
}

// Whether the info header whose size field stands at `at` (from where the
// reader counts) and holds `info_size`, a known size, is a bitmap's: its
// fields, and rows that fit in the `rows_room` bytes the pixels may take.
// With `with_mask` the height counts a 1-bit mask below the colour rows, as
// the images of icon and cursor files store it: the colour rows are the
// upper half (rounded up), the mask rows the rest. Every field read lies
// inside the info header, which the caller must have made sure of.
template <typename Read>
PICX_BITMAP_INLINE bool accepts_info_header(const Read& read, uint32_t at, uint32_t info_size, uint32_t rows_room,
                                            bool with_mask) {
    uint32_t width, height, planes, bits, compression = kUncompressed;
    if (info_size == kCoreInfoSize) {
        width = read(at + (kWidthAt - kInfoSizeAt), 2);
        height = read(at + (kCoreHeightAt - kInfoSizeAt), 2);
        planes = read(at + (kCorePlanesAt - kInfoSizeAt), 2);
        bits = read(at + (kCoreBitsAt - kInfoSizeAt), 2);
        if (width == 0 || height == 0 || planes != 1) return false;
        if (!(bits == 1 || bits == 4 || bits == 8 || bits == 24)) return false;
    } else {
        width = read(at + (kWidthAt - kInfoSizeAt), 4);
        height = read(at + (kHeightAt - kInfoSizeAt), 4);
        planes = read(at + (kPlanesAt - kInfoSizeAt), 2);
        bits = read(at + (kBitsAt - kInfoSizeAt), 2);
        if (int32_t(width) <= 0 || height == 0 || planes != 1) return false;
        if (!(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 48 ||
              bits == 64)) {
            return false;
        }
        if (info_size != kShortInfoSize) compression = read(at + (kCompressionAt - kInfoSizeAt), 4);
        if (int32_t(height) < 0) height = 0u - height;  // top-down rows; 2^31 stays 2^31
    }
    switch (compression) {
    case kUncompressed: break;
    case kRunLength8: return bits == 8;  // runs have no fixed length to check
    case kRunLength4: return bits == 4;
    case kBitFields:
    case kAlphaBitFields:
        if (bits != 16 && bits != 32) return false;
        break;
    default: return false;
    }
    if (!with_mask) return rows_fit(width, bits, height, rows_room);
    const uint32_t mask_rows = height >> 1, colour_rows = height - mask_rows;
    if (!rows_fit(width, bits, colour_rows, rows_room)) return false;
    if (mask_rows == 0) return true;
    // The colour rows fit, so their bytes are at most rows_room.
    const uint32_t colour_bytes = uint32_t(row_bytes(width, bits) * colour_rows);
    return rows_fit(width, 1, mask_rows, rows_room - colour_bytes);
}

// Whether the bytes behind a "BM" are a bitmap's headers. `read(offset, size)`
// gives the unsigned value of the `size` (2 or 4) bytes at `offset` from the
// "B"; `room` is the number of bytes from the "B" to the end of the file, and
// nothing is read outside it. Most marks in other data fail on the info header
// size, the first field read.
template <typename Read>
PICX_BITMAP_INLINE bool starts_bitmap(const Read& read, uint32_t room) {
    if (room < kInfoSizeAt + 4) return false;
    const uint32_t info_size = read(kInfoSizeAt, 4);
    if (!known_info_size(info_size)) return false;
    const uint32_t headers = kFileHeaderSize + info_size;
    const uint32_t file_size = read(kFileSizeAt, 4);
    if (file_size < headers || file_size > room) return false;
    // From here on every field read lies inside the headers, and so in the file.
    const uint32_t pixels_at = read(kPixelsAt, 4);
    if (pixels_at < headers || pixels_at > file_size) return false;
    return accepts_info_header(read, kInfoSizeAt, info_size, file_size - pixels_at, false);
}

#undef PICX_BITMAP_INLINE

}  // namespace picx::bitmap
