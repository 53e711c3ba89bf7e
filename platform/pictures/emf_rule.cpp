// The EMF rule (see picture_rules.h): the header record gives the file's
// size and its count of records; the records chain from the header to an
// end-of-file record that ends exactly at that size, and their count is the
// header's. Nothing inside a record is looked at (EMF+ records ride inside
// comment records and are records like the others).
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : size_t { kHeaderLeast = 88, kRecordLeast = 8 };
enum : uint32_t { kHeaderType = 1, kEofType = 14, kLastType = 122 };

struct Header {
    size_t size = 0, bytes = 0;
    uint32_t records = 0;
};

bool read_header(Span b, Header* h) {
    if (!b.has(0, kHeaderLeast) || b.le32(0) != kHeaderType || !b.equals(40, " EMF", 4)) return false;
    h->size = b.le32(4);
    h->bytes = b.le32(48);
    h->records = b.le32(52);
    if (h->size < kHeaderLeast || h->size % 4 != 0 || h->bytes < h->size || h->records < 2) return false;
    // The description (UTF-16 characters) lies inside the header.
    const size_t characters = b.le32(60), offset = b.le32(64);
    return characters == 0 || (offset >= kHeaderLeast && offset <= h->size && characters <= (h->size - offset) / 2);
}

}  // namespace

size_t emf_length(Span b) {
    Header h;
    if (!read_header(b, &h) || h.bytes > b.size) return 0;
    size_t at = h.size;
    uint32_t records = 1, type = kHeaderType;
    while (type != kEofType) {
        if (!b.step() || h.bytes - at < kRecordLeast) return 0;
        type = b.le32(at);
        const size_t size = b.le32(at + 4);
        if (type <= kHeaderType || type > kLastType || size < kRecordLeast || size % 4 != 0 || size > h.bytes - at) return 0;
        at += size;
        ++records;
    }
    return at == h.bytes && records == h.records ? at : 0;
}

// The bounds, in device pixels, both edges inside; where they are empty (a
// writer that kept none), the frame in 0.01 mm by the reference device's
// pixels per millimetre.
PictureSize emf_size(Span b) {
    Header h;
    if (!read_header(b, &h)) return {};
    const auto extent = [b](size_t low, size_t high) {
        const int64_t d = int64_t(int32_t(b.le32(high))) - int32_t(b.le32(low));
        return d >= 0 && d < 0x7FFFFFFF ? uint32_t(d + 1) : 0u;
    };
    PictureSize size{extent(8, 16), extent(12, 20)};
    if (size.width > 0 && size.height > 0) return size;
    const uint32_t device_x = b.le32(72), device_y = b.le32(76), mm_x = b.le32(80), mm_y = b.le32(84);
    const int64_t frame_x = int64_t(int32_t(b.le32(32))) - int32_t(b.le32(24));
    const int64_t frame_y = int64_t(int32_t(b.le32(36))) - int32_t(b.le32(28));
    if (mm_x == 0 || mm_y == 0 || frame_x <= 0 || frame_y <= 0) return {};
    const uint64_t w = (uint64_t(frame_x) * device_x + 50 * uint64_t(mm_x)) / (100 * uint64_t(mm_x));
    const uint64_t ht = (uint64_t(frame_y) * device_y + 50 * uint64_t(mm_y)) / (100 * uint64_t(mm_y));
    if (w == 0 || ht == 0 || w > 0xFFFFFFFFu || ht > 0xFFFFFFFFu) return {};
    return {uint32_t(w), uint32_t(ht)};
}

}  // namespace picx::pictures::rules
