// The JPEG XL rule (see picture_rules.h): the container's signature box,
// "ftyp" with the brand "jxl ", then top-level boxes that hold the
// codestream whole, in one "jxlc" box or in "jxlp" parts numbered from 0 up
// to the one flagged last; the picture ends after the last box that belongs.
// The codestream itself is not walked: it has no end of its own to find.
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : size_t { kSignatureSize = 12 };
constexpr char kJxlSignature[] = "\x00\x00\x00\x0CJXL \r\n\x87\n";
constexpr uint32_t kLastPart = 0x80000000u;

// The "ftyp" box after the signature, with the brand "jxl ".
bool jxl_type(Span b, Box* ftyp) {
    return b.equals(0, kJxlSignature, kSignatureSize) && read_box(b, kSignatureSize, b.size, ftyp) && ftyp->is(b, "ftyp") &&
           !ftyp->to_the_end && ftyp->end - ftyp->data >= 8 && b.equals(ftyp->data, "jxl ", 4);
}

// Bits of the codestream, the lowest of each byte first.
struct Bits {
    Span b;
    size_t at;
    size_t bit = 0;
    bool ok = true;
    uint32_t take(unsigned count) {
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++bit) {
            if (!b.has(at + bit / 8, 1)) {
                ok = false;
                return 0;
            }
            value |= uint32_t((b.u8(at + bit / 8) >> (bit % 8)) & 1) << i;
        }
        return value;
    }
    // A side of the size header when it is not a multiple of 8.
    uint32_t side() {
        static constexpr unsigned kWidths[] = {9, 13, 18, 30};
        return take(kWidths[take(2)]) + 1;
    }
};

}  // namespace

size_t jxl_length(Span b) {
    Box ftyp;
    if (!jxl_type(b, &ftyp)) return 0;
    bool whole = false, broken = false;
    uint32_t next_part = 0;
    const size_t end = walk_top_boxes(b, ftyp.end, [&](const Box& box) {
        if (box.is(b, "jxlc")) {
            broken = whole || next_part != 0 || !b.equals(box.data, "\xFF\x0A", 2) || box.end - box.data < 2;
            whole = true;
        } else if (box.is(b, "jxlp")) {
            const bool numbered = box.end - box.data >= 4;
            const uint32_t number = numbered ? b.be32(box.data) : 0;
            broken = whole || !numbered || (number & ~kLastPart) != next_part ||
                     (next_part == 0 && !(box.end - box.data >= 6 && b.equals(box.data + 4, "\xFF\x0A", 2)));
            ++next_part;
            whole = (number & kLastPart) != 0;
        }
        return !broken;
    });
    return whole && !broken && !b.spent() ? end : 0;
}

// The codestream's size header, after its FF 0A: a height, then a width of
// its own or one of seven ratios to the height.
PictureSize jxl_size(Span b) {
    Box ftyp;
    if (!jxl_type(b, &ftyp)) return {};
    size_t codestream = 0;
    walk_top_boxes(b, ftyp.end, [&](const Box& box) {
        if (box.is(b, "jxlc")) codestream = box.data;
        if (box.is(b, "jxlp") && box.end - box.data >= 4) codestream = box.data + 4;
        return codestream == 0;
    });
    if (codestream == 0 || !b.equals(codestream, "\xFF\x0A", 2)) return {};
    Bits bits{b, codestream + 2};
    const bool eighths = bits.take(1) != 0;
    const uint32_t height = eighths ? (bits.take(5) + 1) * 8 : bits.side();
    const uint32_t ratio = bits.take(3);
    uint64_t width = 0;
    switch (ratio) {
        case 0: width = eighths ? (bits.take(5) + 1) * 8 : bits.side(); break;
        case 1: width = height; break;
        case 2: width = uint64_t(height) * 12 / 10; break;
        case 3: width = uint64_t(height) * 4 / 3; break;
        case 4: width = uint64_t(height) * 3 / 2; break;
        case 5: width = uint64_t(height) * 16 / 9; break;
        case 6: width = uint64_t(height) * 5 / 4; break;
        default: width = uint64_t(height) * 2; break;
    }
    if (!bits.ok || width > 0xFFFFFFFFu) return {};
    return {uint32_t(width), height};
}

}  // namespace picx::pictures::rules
