// The rule by which picx takes a PNG signature for the start of a whole PNG
// file: the signature with the IHDR chunk's header (the mark), then chunks
// that chain up to and including the first IEND chunk. Nothing inside a chunk
// is checked, CRCs included: the rule finds where a picture ends, it does not
// decode it. Only integers and inline code (no tables, no static data, no
// string literals, no 64-bit division), since freestanding image code
// includes it, as it does format/bitmap_header.h.
//
// A PNG file, offsets from the signature's first byte, every field big-endian:
//    0  89 50 4E 47 0D 0A 1A 0A              the signature
//    8  u32 13, "IHDR"                       the IHDR chunk's header (the mark ends here)
//   16  u32 width, 20 u32 height, ...        IHDR's data, then its CRC
//   then chunks: u32 length (below 2^31), four ASCII letters, the data, u32 CRC,
//   up to and including the first "IEND" chunk's CRC. IEND holds no data, so
//   its CRC is always AE 42 60 82: that one CRC is checked, so that a PNG cut
//   within its last bytes, with another file's bytes behind, is none.
#pragma once

#include <stdint.h>

namespace picx::png {

enum : uint32_t {
    kSignatureHigh = 0x89504E47u,  // "\x89PNG"
    kSignatureLow = 0x0D0A1A0Au,   // "\r\n\x1a\n"
    kIhdrType = 0x49484452u,       // "IHDR"
    kIendType = 0x49454E44u,       // "IEND"
    kIendCrc = 0xAE426082u,        // IEND's CRC, the same in every PNG
    kIhdrAt = 8,
    kIhdrDataSize = 13,
    kMarkSize = 16,
    kWidthAt = 16,
    kHeightAt = 20,
    kChunkOverhead = 12,  // length, type, CRC
    kLargestChunkData = 0x7FFFFFFFu,
};

#define PICX_PNG_INLINE static inline __attribute__((always_inline))

PICX_PNG_INLINE bool is_letter(uint32_t c) { return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A); }

PICX_PNG_INLINE bool letters_type(uint32_t type) {
    return is_letter(type >> 24) && is_letter((type >> 16) & 0xFF) && is_letter((type >> 8) & 0xFF) &&
           is_letter(type & 0xFF);
}

// Whether the 16 bytes of the mark stand at offset 0.
template <typename Read>
PICX_PNG_INLINE bool starts_png(const Read& read, uint32_t room) {
    if (room < kMarkSize) return false;
    return read(0, 4) == kSignatureHigh && read(4, 4) == kSignatureLow && read(kIhdrAt, 4) == kIhdrDataSize &&
           read(kIhdrAt + 4, 4) == kIhdrType;
}

// The length of the PNG file whose signature stands at offset 0, to the last
// byte of its first IEND chunk's CRC, or 0 when the bytes there are no mark or
// the chunks do not chain to an IEND within `room` bytes. `read(offset, size)`
// gives the unsigned big-endian value of the `size` (1 to 4) bytes at
// `offset`; nothing is read at or past `room`. Every step adds at least the
// 12 bytes of a chunk, so the walk ends after at most room / 12 chunks.
// `step()` is asked before each chunk, and the walk gives 0 once it says
// false: the runtime counts chunks against the bound of its walks (a PNG
// inside an icon can be walked once for each of the icon's entries).
struct EveryStep {
    bool operator()() const { return true; }
};
template <typename Read, typename Step = EveryStep>
PICX_PNG_INLINE uint32_t png_length(const Read& read, uint32_t room, const Step& step = Step()) {
    if (!starts_png(read, room)) return 0;
    uint32_t at = kIhdrAt;
    for (;;) {
        // Invariant: at <= room, so room - at does not wrap.
        if (!step() || room - at < kChunkOverhead) return 0;
        const uint32_t length = read(at, 4);
        if (length > kLargestChunkData || length > room - at - kChunkOverhead) return 0;
        const uint32_t type = read(at + 4, 4);
        if (!letters_type(type)) return 0;
        if (type == kIendType) return length == 0 && read(at + 8, 4) == kIendCrc ? at + kChunkOverhead : 0;
        at += kChunkOverhead + length;
    }
}

// IHDR's width and height, for a picture that png_length took (its IHDR lies
// inside it).
template <typename Read>
PICX_PNG_INLINE uint32_t png_width(const Read& read) {
    return read(kWidthAt, 4);
}
template <typename Read>
PICX_PNG_INLINE uint32_t png_height(const Read& read) {
    return read(kHeightAt, 4);
}

#undef PICX_PNG_INLINE

}  // namespace picx::png
