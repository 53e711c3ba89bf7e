// The WMF rule (see picture_rules.h): the standard header, behind a
// placeable header whose checksum holds or alone, then records of a size in
// 16-bit words up to the end record; the standard header's file size must
// say where the records end. Behind a placeable header it may count from
// the standard header or from the placeable one, since writers disagree. A
// bare standard header has no key of its own (its first six bytes are the
// mark), so more of it must hold: no record larger than the largest the
// header gives, and the file size exact.
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : size_t { kPlaceable = 22, kStandard = 18, kRecordLeast = 6, kHeaderWords = 9, kEndWords = 3 };

bool placeable(Span b) {
    if (!b.has(0, kPlaceable) || b.le32(0) != 0x9AC6CDD7u) return false;
    uint32_t sum = 0;
    for (size_t i = 0; i < 10; ++i) sum ^= b.le16(2 * i);
    return sum == b.le16(20);
}

// The standard header at `s`: type, header words, version, no parameters.
bool standard(Span b, size_t s) {
    if (!b.has(s, kStandard)) return false;
    const uint32_t type = b.le16(s), version = b.le16(s + 4);
    return (type == 1 || type == 2) && b.le16(s + 2) == kHeaderWords && (version == 0x0100 || version == 0x0300) &&
           b.le16(s + 16) == 0;
}

// The records after the standard header at `s`, up to and including the end
// record; 0 where they do not chain to one inside the bytes, or where one is
// larger than `largest` words.
size_t records_end(Span b, size_t s, uint64_t largest) {
    size_t at = s + kStandard;
    for (;;) {
        if (!b.step() || !b.has(at, kRecordLeast)) return 0;
        const uint64_t size = b.le32(at);
        const uint32_t function = b.le16(at + 4);
        if (size < kEndWords || size > largest || size > (b.size - at) / 2) return 0;
        at += size_t(size) * 2;
        if (function == 0) return size == kEndWords ? at : 0;
    }
}

}  // namespace

size_t wmf_length(Span b) {
    if (placeable(b)) {
        if (!standard(b, kPlaceable)) return 0;
        const uint64_t words = b.le32(kPlaceable + 6);
        const size_t at = records_end(b, kPlaceable, ~uint64_t(0));
        return at != 0 && (words * 2 == at - kPlaceable || words * 2 == at) ? at : 0;
    }
    if (!standard(b, 0)) return 0;
    const uint64_t words = b.le32(6), largest = b.le32(12);
    if (words < kHeaderWords + kEndWords || words > b.size / 2 || largest < kEndWords || largest > words - kHeaderWords) return 0;
    const size_t at = records_end(b.from(0, size_t(words) * 2), 0, largest);
    return at == words * 2 ? at : 0;
}

// The bounding box in the file's units, at `inch` units to the inch, as
// pixels at 96 to the inch. A bare standard header gives no size.
PictureSize wmf_size(Span b) {
    if (!placeable(b) || !standard(b, kPlaceable)) return {};
    const int32_t left = int16_t(b.le16(6)), top = int16_t(b.le16(8)), right = int16_t(b.le16(10)), bottom = int16_t(b.le16(12));
    const uint32_t inch = b.le16(14);
    const int32_t dx = right - left, dy = bottom - top;
    if (inch == 0 || dx == 0 || dy == 0) return {};
    const auto pixels = [inch](int32_t d) { return uint32_t((uint64_t(d < 0 ? -d : d) * 96 + inch / 2) / inch); };
    const PictureSize size{pixels(dx), pixels(dy)};
    return size.width > 0 && size.height > 0 ? size : PictureSize{};
}

}  // namespace picx::pictures::rules
