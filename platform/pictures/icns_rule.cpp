// The ICNS rule (see picture_rules.h): a length, then chunks of a type and a
// length each that add up exactly to it. Of what the chunks hold (RLE pixels,
// masks, PNG or JPEG 2000 data) only a PNG is looked at, since it has an end
// of its own to tell a file cut short by; the size comes from the types, each
// of which stands for one icon size.
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : size_t { kHeader = 8, kChunkHeader = 8 };

struct IconType {
    char type[5];
    uint32_t width, height;
};

// The icon types of known size; masks (s8mk, l8mk, h8mk, t8mk) and the table
// of contents, version and other data chunks are not icons.
constexpr IconType kIconTypes[] = {
    {"ICON", 32, 32},   {"ICN#", 32, 32},   {"icm#", 16, 12},   {"icm4", 16, 12},   {"icm8", 16, 12},
    {"ics#", 16, 16},   {"ics4", 16, 16},   {"ics8", 16, 16},   {"is32", 16, 16},   {"icl4", 32, 32},
    {"icl8", 32, 32},   {"il32", 32, 32},   {"ich#", 48, 48},   {"ich4", 48, 48},   {"ich8", 48, 48},
    {"ih32", 48, 48},   {"it32", 128, 128}, {"icp4", 16, 16},   {"icp5", 32, 32},   {"icp6", 64, 64},
    {"ic07", 128, 128}, {"ic08", 256, 256}, {"ic09", 512, 512}, {"ic10", 1024, 1024},
    {"ic11", 32, 32},   {"ic12", 64, 64},   {"ic13", 256, 256}, {"ic14", 512, 512}, {"ic04", 16, 16},
    {"ic05", 32, 32},
};

// Calls visit(at, length) for each chunk; whether they chain exactly to
// `end`. Stops early, with false, when visit returns false.
template <typename Visit>
bool walk_chunks(Span b, size_t end, const Visit& visit) {
    size_t at = kHeader;
    while (at < end) {
        if (!b.step() || end - at < kChunkHeader || !b.printable_id(at)) return false;
        const size_t length = b.be32(at + 4);
        if (length < kChunkHeader || length > end - at) return false;
        if (!visit(at, length)) return false;
        at += length;
    }
    return true;
}

// A chunk whose data starts as a PNG holds the PNG whole.
bool whole_png(Span b, size_t at, size_t length) {
    const Span data = b.from(at + kChunkHeader, length - kChunkHeader);
    return !data.equals(0, "\x89PNG", 4) || png_length(data) != 0;
}

}  // namespace

size_t icns_length(Span b) {
    if (!b.has(0, kHeader) || !b.equals(0, "icns", 4)) return 0;
    const size_t length = b.be32(4);
    if (length < kHeader + kChunkHeader || length > b.size) return 0;  // at least one chunk
    return walk_chunks(b, length, [b](size_t at, size_t chunk) { return whole_png(b, at, chunk); }) ? length : 0;
}

PictureSize icns_size(Span b) {
    if (!b.has(0, kHeader)) return {};
    const size_t length = b.be32(4);
    PictureSize largest;
    walk_chunks(b, length < b.size ? length : b.size, [&](size_t at, size_t) {
        for (const IconType& t : kIconTypes) {
            if (b.equals(at, t.type, 4) && uint64_t(t.width) * t.height > uint64_t(largest.width) * largest.height) {
                largest = {t.width, t.height};
            }
        }
        return true;
    });
    return largest;
}

}  // namespace picx::pictures::rules
