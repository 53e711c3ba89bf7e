// The WMF rule (see picture_rules.h): a placeable header whose checksum
// holds, the standard header, then records of a size in 16-bit words up to
// the end record; the standard header's file size must say where the records
// end, counted either from the standard header or from the placeable one,
// since writers disagree.
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : size_t { kPlaceable = 22, kStandard = 18, kRecordLeast = 6 };

bool read_headers(Span b) {
    if (!b.has(0, kPlaceable + kStandard) || b.le32(0) != 0x9AC6CDD7u) return false;
    uint32_t sum = 0;
    for (size_t i = 0; i < 10; ++i) sum ^= b.le16(2 * i);
    if (sum != b.le16(20)) return false;
    const size_t s = kPlaceable;
    const uint32_t type = b.le16(s), version = b.le16(s + 4);
    return (type == 1 || type == 2) && b.le16(s + 2) == 9 && (version == 0x0100 || version == 0x0300) && b.le16(s + 16) == 0;
}

}  // namespace

size_t wmf_length(Span b) {
    if (!read_headers(b)) return 0;
    const uint64_t words = b.le32(kPlaceable + 6);
    size_t at = kPlaceable + kStandard;
    for (;;) {
        if (!b.step() || !b.has(at, kRecordLeast)) return 0;
        const uint64_t size = b.le32(at);
        const uint32_t function = b.le16(at + 4);
        if (size < 3 || size > (b.size - at) / 2) return 0;
        at += size_t(size) * 2;
        if (function == 0) {
            if (size != 3) return 0;
            break;
        }
    }
    return words * 2 == at - kPlaceable || words * 2 == at ? at : 0;
}

// The bounding box in the file's units, at `inch` units to the inch, as
// pixels at 96 to the inch.
PictureSize wmf_size(Span b) {
    if (!read_headers(b)) return {};
    const int32_t left = int16_t(b.le16(6)), top = int16_t(b.le16(8)), right = int16_t(b.le16(10)), bottom = int16_t(b.le16(12));
    const uint32_t inch = b.le16(14);
    const int32_t dx = right - left, dy = bottom - top;
    if (inch == 0 || dx == 0 || dy == 0) return {};
    const auto pixels = [inch](int32_t d) { return uint32_t((uint64_t(d < 0 ? -d : d) * 96 + inch / 2) / inch); };
    const PictureSize size{pixels(dx), pixels(dy)};
    return size.width > 0 && size.height > 0 ? size : PictureSize{};
}

}  // namespace picx::pictures::rules
