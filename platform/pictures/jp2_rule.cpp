// The JPEG 2000 rules (see picture_rules.h): a bare codestream (J2K) from
// SOC to EOC by its marker segments and tile-part lengths, and a JP2 file by
// its boxes, the codestream inside its "jp2c" box held to the J2K rule.
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : uint32_t {
    kSoc = 0x4F, kSiz = 0x51, kCod = 0x52, kQcd = 0x5C, kSot = 0x90, kSod = 0x93, kEoc = 0xD9,
};
enum : size_t {
    kSizAt = 2,         // SIZ's marker, after SOC
    kSizFixed = 38,     // SIZ's length less 3 bytes a component
    kSotSize = 12,      // SOT's marker and its segment of 10 bytes
    kSignatureSize = 12,
};

constexpr char kJp2Signature[] = "\x00\x00\x00\x0CjP  \r\n\x87\n";

bool marker_at(Span b, size_t at, uint32_t marker) { return b.has(at, 2) && b.u8(at) == 0xFF && b.u8(at + 1) == marker; }

// The image and tile sizes of a SIZ segment that holds its components:
// an image area and tiles that are not empty, the first tile touching the
// image, and components that are sampled.
bool siz_holds(Span b) {
    if (!b.has(kSizAt, 4) || !marker_at(b, kSizAt, kSiz)) return false;
    const size_t length = b.be16(kSizAt + 2);
    if (length < kSizFixed + 3 || (length - kSizFixed) % 3 != 0 || !b.has(kSizAt + 2, length)) return false;
    const size_t f = kSizAt + 4;  // Rsiz
    const uint64_t x = b.be32(f + 2), y = b.be32(f + 6), x0 = b.be32(f + 10), y0 = b.be32(f + 14);
    const uint64_t tile_w = b.be32(f + 18), tile_h = b.be32(f + 22), tile_x0 = b.be32(f + 26), tile_y0 = b.be32(f + 30);
    const size_t components = b.be16(f + 34);
    if (components == 0 || components * 3 != length - kSizFixed) return false;
    if (x <= x0 || y <= y0 || tile_w == 0 || tile_h == 0) return false;
    if (tile_x0 > x0 || tile_y0 > y0 || tile_x0 + tile_w <= x0 || tile_y0 + tile_h <= y0) return false;
    for (size_t c = 0; c < components; ++c) {
        const size_t at = f + 36 + 3 * c;
        if ((b.u8(at) & 0x7F) >= 38 || b.u8(at + 1) == 0 || b.u8(at + 2) == 0) return false;
    }
    return true;
}

// Moves *at over the marker segments (FF marker, BE16 length >= 2) up to the
// first of `stop`, which it leaves *at on, inside [0, end); false when a
// marker that starts or ends a codestream, or no marker, comes first. Notes
// COD and QCD in *seen (bit 0, bit 1).
bool segments_to(Span b, size_t* at, size_t end, uint32_t stop, unsigned* seen) {
    for (;;) {
        if (!b.step() || *at > end || end - *at < 2 || b.u8(*at) != 0xFF) return false;
        const uint32_t marker = b.u8(*at + 1);
        if (marker == stop) return true;
        if (marker == kSoc || marker == kSiz || marker == kSot || marker == kSod || marker == kEoc || marker < 0x30) return false;
        if (marker <= 0x3F) {  // markers without a segment
            *at += 2;
            continue;
        }
        if (end - *at < 4) return false;
        const size_t length = b.be16(*at + 2);
        if (length < 2 || length > end - *at - 2) return false;
        if (marker == kCod) *seen |= 1;
        if (marker == kQcd) *seen |= 2;
        *at += 2 + length;
    }
}

// The first EOC at or after `at`, or the size when there is none; one step
// for every 64 bytes looked at.
size_t find_eoc(Span b, size_t at) {
    for (size_t counted = at; at + 1 < b.size; ++at) {
        if (at - counted >= 64) {
            if (!b.step()) return b.size;
            counted = at;
        }
        if (b.u8(at) == 0xFF && b.u8(at + 1) == kEoc) return at;
    }
    return b.size;
}

}  // namespace

size_t j2k_length(Span b) {
    if (!marker_at(b, 0, kSoc) || !siz_holds(b)) return 0;
    size_t at = kSizAt + 2 + b.be16(kSizAt + 2);
    unsigned seen = 0;
    if (!segments_to(b, &at, b.size, kSot, &seen) || seen != 3) return 0;
    // The tile-parts, each SOT, its segments to SOD, its data; then EOC.
    while (marker_at(b, at, kSot)) {
        if (!b.step() || !b.has(at, kSotSize) || b.be16(at + 2) != 10) return 0;
        const size_t part = b.be32(at + 6);
        const size_t end = part == 0 ? b.size : at + part;
        if (part != 0 && (part < kSotSize + 2 || !b.has(at, part))) return 0;
        size_t sod = at + kSotSize;
        unsigned ignored = 0;
        if (!segments_to(b, &sod, end, kSod, &ignored)) return 0;
        if (part == 0) {  // the last tile-part runs to EOC
            const size_t eoc = find_eoc(b, sod + 2);
            return eoc < b.size ? eoc + 2 : 0;
        }
        at = end;
    }
    return marker_at(b, at, kEoc) && !b.spent() ? at + 2 : 0;
}

size_t jp2_length(Span b) {
    if (!b.equals(0, kJp2Signature, kSignatureSize)) return 0;
    Box ftyp;
    if (!read_box(b, kSignatureSize, b.size, &ftyp) || !ftyp.is(b, "ftyp") || ftyp.to_the_end) return 0;
    const size_t brands = ftyp.end - ftyp.data;
    if (brands < 8 || brands % 4 != 0) return 0;
    bool jp2 = b.equals(ftyp.data, "jp2 ", 4);
    for (size_t at = ftyp.data + 8; at < ftyp.end && !jp2; at += 4) jp2 = b.equals(at, "jp2 ", 4);
    if (!jp2) return 0;
    bool header = false, codestream = false, broken = false;
    const size_t end = walk_top_boxes(b, ftyp.end, [&](const Box& box) {
        if (box.is(b, "jp2h")) {
            Box ihdr;  // the image header comes first
            header = header || (read_box(b, box.data, box.end, &ihdr) && ihdr.is(b, "ihdr") && ihdr.end - ihdr.data >= 14);
        } else if (box.is(b, "jp2c")) {
            const Span data = b.from(box.data, box.end - box.data);
            const size_t length = header ? j2k_length(data) : 0;
            // A box that runs to the end ends the bytes with its EOC.
            broken = length == 0 || (box.to_the_end && length != data.size);
            codestream = true;
        } else {
            broken = box.to_the_end;
        }
        return !broken;
    });
    return codestream && !broken && !b.spent() ? end : 0;
}

PictureSize j2k_size(Span b) {
    const size_t f = kSizAt + 4;
    if (!marker_at(b, 0, kSoc) || !marker_at(b, kSizAt, kSiz) || !b.has(f, 18)) return {};
    const uint32_t x = b.be32(f + 2), y = b.be32(f + 6), x0 = b.be32(f + 10), y0 = b.be32(f + 14);
    if (x <= x0 || y <= y0) return {};
    return {x - x0, y - y0};
}

PictureSize jp2_size(Span b) {
    Box ftyp;
    if (!b.equals(0, kJp2Signature, kSignatureSize) || !read_box(b, kSignatureSize, b.size, &ftyp)) return {};
    PictureSize size;
    walk_top_boxes(b, ftyp.end, [&](const Box& box) {
        if (!box.is(b, "jp2h")) return true;
        Box ihdr;
        if (read_box(b, box.data, box.end, &ihdr) && ihdr.is(b, "ihdr") && ihdr.end - ihdr.data >= 8) {
            size = {b.be32(ihdr.data + 4), b.be32(ihdr.data)};
        }
        return false;
    });
    return size;
}

}  // namespace picx::pictures::rules
