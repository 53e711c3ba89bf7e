// The format and size a picture's own header gives; see picture_entry.h.
#include "platform/runtime/picture_entry.h"

#include <cstring>

#include "format/bitmap_header.h"

namespace rtlib {

namespace {

uint32_t big_endian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t little_endian32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t little_endian16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A height of a top-down bitmap is negative; its size is the magnitude.
uint32_t magnitude(uint32_t stored) { return (stored & 0x80000000u) != 0 ? 0u - stored : stored; }

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

void read_picture_header(const uint8_t* bytes, size_t length, PictureEntry* entry) {
    // Signature, IHDR's length and type, then width and height.
    if (length >= sizeof kPngSignature && std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0) {
        entry->format = "png";
        if (length >= 24) {
            entry->width = big_endian32(bytes + 16);
            entry->height = big_endian32(bytes + 20);
        }
        return;
    }
    // The file header, then the info header: its size tells the fields' widths.
    // A "BM" with no bitmap's header size behind it has no size to show.
    using namespace picx::bitmap;
    if (length >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        entry->format = "bmp";
        if (length < kInfoSizeAt + 4) return;
        const uint32_t info_size = little_endian32(bytes + kInfoSizeAt);
        if (info_size == kCoreInfoSize && length >= kCoreHeightAt + 2) {
            entry->width = little_endian16(bytes + kWidthAt);
            entry->height = little_endian16(bytes + kCoreHeightAt);
        } else if (info_size != kCoreInfoSize && known_info_size(info_size) && length >= kHeightAt + 4) {
            entry->width = magnitude(little_endian32(bytes + kWidthAt));
            entry->height = magnitude(little_endian32(bytes + kHeightAt));
        }
    }
}

}  // namespace rtlib
