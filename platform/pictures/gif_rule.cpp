// The GIF rule (see picture_rules.h): the logical screen, the global colour
// table, then images and extensions, each ending with an empty sub-block, up
// to the trailer. The sub-blocks' data (LZW codes, extension contents) is
// passed over, not decoded.
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : size_t {
    kScreenSize = 13,  // signature, width, height, flags, background, aspect
    kFlagsAt = 10,
    kDescriptorSize = 10,  // 0x2C, left, top, width, height, flags
    kDescriptorFlagsAt = 9,
};
enum : uint8_t { kImage = 0x2C, kExtension = 0x21, kTrailer = 0x3B };

// A colour table's bytes by the flags that announce it: 3 x 2^(n + 1).
size_t colour_table(uint8_t flags) { return (flags & 0x80) != 0 ? size_t(3) << ((flags & 7) + 1) : 0; }

bool skip_sub_blocks(Span b, size_t* at) {
    for (;;) {
        if (!b.step() || !b.has(*at, 1)) return false;
        const uint8_t length = b.u8(*at);
        *at += 1;
        if (length == 0) return true;
        if (!b.skip(at, length)) return false;
    }
}

}  // namespace

size_t gif_length(Span b) {
    if (!b.has(0, kScreenSize) || !(b.equals(0, "GIF87a", 6) || b.equals(0, "GIF89a", 6))) return 0;
    if (b.le16(6) == 0 || b.le16(8) == 0) return 0;
    size_t at = kScreenSize;
    if (!b.skip(&at, colour_table(b.u8(kFlagsAt)))) return 0;
    bool image = false;
    for (;;) {
        if (!b.step() || !b.has(at, 1)) return 0;
        switch (b.u8(at)) {
        case kTrailer: return image ? at + 1 : 0;
        case kExtension:
            if (!b.skip(&at, 2)) return 0;  // introducer, label
            break;
        case kImage: {
            if (!b.has(at, kDescriptorSize)) return 0;
            const uint8_t flags = b.u8(at + kDescriptorFlagsAt);
            at += kDescriptorSize;
            if (!b.skip(&at, colour_table(flags)) || !b.has(at, 1)) return 0;
            const uint8_t code_size = b.u8(at);
            if (code_size < 2 || code_size > 11) return 0;
            at += 1;
            image = true;
            break;
        }
        default: return 0;
        }
        if (!skip_sub_blocks(b, &at)) return 0;
    }
}

PictureSize gif_size(Span b) {
    if (!b.has(0, 10)) return {};
    return {b.le16(6), b.le16(8)};
}

}  // namespace picx::pictures::rules
