// The JPEG rule (see picture_rules.h): marker segments from the SOI on, a
// frame header and quantization tables before the first scan, each scan's
// entropy-coded data passed over to the next marker, up to the EOI.
// Segments' contents other than the frame header's are not looked at, so an
// EXIF thumbnail (a whole JPEG inside an APP1 segment) is part of its photo.
//
// A stream with no DQT segment before its first scan keeps its tables
// elsewhere: the strips and tiles of a TIFF (their tables in the TIFF's
// JPEGTables), the frames of a motion JPEG container. It is part of another
// file, not a whole JPEG, wherever it stands. NOTE: a lossless JPEG (SOF3,
// SOF7, SOF11, SOF15) needs no quantization tables, so a lossless JPEG file
// of its own is refused too; DNG's tiles are such streams, and lossless
// JPEG files of their own are rare.
//
// A JPEG whose APP2 "MPF" index lists further images is the first image of
// an MPO (mpo_rule.cpp): the MPO rule takes it, with its other images, and
// the JPEG rule refuses it. The JPEG pass yields to the MPO row (the table's
// yields_to): marks inside an MPO start no JPEG, so neither its first image,
// nor the others, nor a thumbnail inside one is written as a JPEG.
#include <cstring>

#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : uint8_t {
    kTem = 0x01,
    kRst0 = 0xD0,
    kRst7 = 0xD7,
    kSoi = 0xD8,
    kEoi = 0xD9,
    kSos = 0xDA,
    kDqt = 0xDB,
    kApp2 = 0xE2,
};

// SOF0-3, 5-7, 9-11, 13-15: C0-CF less DHT (C4), JPG (C8) and DAC (CC).
bool is_frame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}
bool is_restart(uint8_t marker) { return marker >= kRst0 && marker <= kRst7; }

// A frame header at `at` (its length field) of `length` bytes: precision,
// lines, samples per line, components, then 3 bytes a component.
bool frame_holds(Span b, size_t at, uint32_t length) {
    if (length < 8) return false;
    const uint8_t precision = b.u8(at + 2);
    const uint32_t samples_per_line = b.be16(at + 5);
    const uint8_t components = b.u8(at + 7);
    if (precision != 8 && precision != 12 && precision != 16) return false;
    if (samples_per_line == 0 || components < 1 || components > 4) return false;
    return length >= 8 + 3 * uint32_t(components);
}

// Where the entropy-coded data from `at` ends: the first FF followed by
// neither a stuffed 00 nor a restart marker. 0 when it runs out first.
size_t entropy_end(Span b, size_t at) {
    while (at < b.size) {
        const void* found = std::memchr(b.data + at, 0xFF, b.size - at);
        const size_t ff = found == nullptr ? b.size : size_t(static_cast<const uint8_t*>(found) - b.data);
        if (!b.step(1 + (ff - at) / 64) || found == nullptr) return 0;
        if (ff + 1 >= b.size) return 0;
        const uint8_t next = b.u8(ff + 1);
        if (next != 0x00 && !is_restart(next)) return ff;
        at = ff + 2;
    }
    return 0;
}

// The segment walk behind the length and the size: calls
// `frame(at, length)` for each frame header, and notes the data of the first
// APP2 "MPF" segment before the first scan in *mpf. With `headers_only` it
// stops at the first scan, giving 1 when the headers hold, and 0 when not;
// else the picture's length, or 0.
template <typename OnFrame>
size_t walk_segments(Span b, const OnFrame& frame, JpegSegment* mpf, bool headers_only = false) {
    if (!b.has(0, 3) || b.u8(0) != 0xFF || b.u8(1) != kSoi || b.u8(2) != 0xFF) return 0;
    size_t at = 2;
    bool framed = false, tabled = false, scanned = false;
    for (;;) {
        if (!b.step() || !b.has(at, 1) || b.u8(at) != 0xFF) return 0;
        const size_t fill_from = at;
        while (b.has(at, 1) && b.u8(at) == 0xFF) ++at;  // the marker's FF and any fill bytes
        if (!b.step((at - fill_from) / 64) || !b.has(at, 1)) return 0;
        const uint8_t marker = b.u8(at++);
        if (marker == kEoi) return scanned ? at : 0;
        if (marker == kTem || is_restart(marker)) continue;
        if (marker == 0x00 || marker == kSoi) return 0;
        if (!b.has(at, 2)) return 0;
        const uint32_t length = b.be16(at);
        if (length < 2 || !b.has(at, length)) return 0;
        if (is_frame(marker)) {
            if (!frame_holds(b, at, length)) return 0;
            frame(at, length);
            framed = true;
        }
        if (marker == kDqt) tabled = true;
        if (marker == kApp2 && !scanned && mpf != nullptr && mpf->size == 0 && b.equals(at + 2, "MPF", 4)) {
            *mpf = {at + 2, length - 2};
        }
        at += length;
        if (marker == kSos) {
            if (!framed || (!scanned && !tabled)) return 0;
            if (headers_only) return 1;
            scanned = true;
            at = entropy_end(b, at);
            if (at == 0) return 0;
        }
    }
}

}  // namespace

size_t jpeg_stream(Span b, JpegSegment* mpf) {
    return walk_segments(b, [](size_t, uint32_t) {}, mpf);
}

bool jpeg_headers(Span b, JpegSegment* mpf) { return walk_segments(b, [](size_t, uint32_t) {}, mpf, true) != 0; }

size_t jpeg_length(Span b) {
    JpegSegment mpf;
    const size_t length = jpeg_stream(b, &mpf);
    if (length == 0 || (mpf.size != 0 && mpo_length(b) != 0)) return 0;  // the first image of an MPO
    return length;
}

// The first frame header's; the picture need not be whole for it.
PictureSize jpeg_size(Span b) {
    PictureSize size;
    bool found = false;
    walk_segments(
        b,
        [&](size_t at, uint32_t) {
            if (found) return;
            found = true;
            size = {b.be16(at + 5), b.be16(at + 3)};
        },
        nullptr);
    return size;
}

}  // namespace picx::pictures::rules
