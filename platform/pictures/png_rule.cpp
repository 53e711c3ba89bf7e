// The PNG rule (see picture_rules.h): the signature with the IHDR chunk's
// header (the mark), then chunks that chain up to and including the first
// IEND chunk, each critical chunk (IHDR, PLTE, IDAT, IEND) with the CRC-32
// of its type and data, as a decoder checks it. A chunk's contents are not
// looked at: the rule finds where a picture ends, it does not decode it.
// The CRCs are what tells a PNG whose bytes other data split (a stored
// deflate block's header inside an IDAT, a file's pieces interleaved with
// another's) from a whole one: the lengths alone may still chain to an IEND.
// Ancillary chunks' CRCs are not checked, as decoders only warn of them.
//
// A PNG file, offsets from the signature's first byte, every field big-endian:
//    0  89 50 4E 47 0D 0A 1A 0A              the signature
//    8  u32 13, "IHDR"                       the IHDR chunk's header (the mark ends here)
//   16  u32 width, 20 u32 height, ...        IHDR's data, then its CRC
//   then chunks: u32 length (below 2^31), four ASCII letters, the data, u32 CRC,
//   up to and including the first "IEND" chunk's CRC. IEND holds no data, so
//   its CRC is always AE 42 60 82.
#include <zlib.h>

#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : uint32_t {
    kIhdrType = 0x49484452u,  // "IHDR"
    kIendType = 0x49454E44u,  // "IEND"
    kIendCrc = 0xAE426082u,   // IEND's CRC, the same in every PNG
    kIhdrAt = 8,
    kWidthAt = 16,
    kHeightAt = 20,
    kChunkOverhead = 12,  // length, type, CRC
    kLargestChunkData = 0x7FFFFFFFu,
};

// A chunk's CRC-32 (over its type and data), by zlib's.
uint32_t chunk_crc(const uint8_t* p, size_t size) {
    return uint32_t(::crc32(::crc32(0L, Z_NULL, 0), p, uInt(size)));
}

enum : uint32_t {
    kPlteType = 0x504C5445u,  // "PLTE"
    kIdatType = 0x49444154u,  // "IDAT"
};

bool is_letter(uint32_t c) { return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A); }

bool letters_type(uint32_t type) {
    return is_letter(type >> 24) && is_letter((type >> 16) & 0xFF) && is_letter((type >> 8) & 0xFF) &&
           is_letter(type & 0xFF);
}

}  // namespace

bool starts_png(Span b) { return b.equals(0, reinterpret_cast<const char*>(kPngMark), sizeof kPngMark); }

// The walk of a PNG's chunks from IHDR: the length up to and including the
// first IEND, or, with `to_the_end`, true only when the chunks, with an IDAT
// among them, chain exactly to the end of the bytes and no IEND comes (*end
// is then b.size). Every step adds at least the 12 bytes of a chunk, so the
// walk ends after at most size / 12 chunks; each counts against the bound,
// since a PNG's walk runs to the end of the bytes it is given (the file, for
// the PNG pass; an icon's image; an ICNS chunk).
namespace {

size_t walk_chunks(Span b, bool to_the_end) {
    if (!starts_png(b)) return 0;
    size_t at = kIhdrAt;
    bool idat = false;
    for (;;) {
        // Invariant: at <= b.size, so b.size - at does not wrap.
        if (to_the_end && at == b.size) return idat ? at : 0;
        if (!b.step() || b.size - at < kChunkOverhead) return 0;
        const uint32_t length = b.be32(at);
        if (length > kLargestChunkData || length > b.size - at - kChunkOverhead) return 0;
        const uint32_t type = b.be32(at + 4);
        if (!letters_type(type)) return 0;
        if (type == kIendType) {
            if (to_the_end) return 0;
            return length == 0 && b.be32(at + 8) == kIendCrc ? at + kChunkOverhead : 0;
        }
        if (type == kIhdrType || type == kPlteType || type == kIdatType) {
            // The CRC's time is the chunk's bytes: one step for every 64 of them, as for a JPEG's data.
            if (!b.step(length / 64) || chunk_crc(b.data + at + 4, 4 + size_t(length)) != b.be32(at + 8 + length)) return 0;
        }
        idat = idat || type == kIdatType;
        at += kChunkOverhead + length;
    }
}

}  // namespace

size_t png_length(Span b) { return walk_chunks(b, false); }

bool png_whole_but_its_end(Span b) { return walk_chunks(b, true) == b.size && b.size != 0; }

PictureSize png_size(Span b) {
    if (!b.has(0, kHeightAt + 4) || b.be32(kIhdrAt + 4) != kIhdrType) return {};
    return {b.be32(kWidthAt), b.be32(kHeightAt)};
}

}  // namespace picx::pictures::rules
