// The PSD rule (see picture_rules.h): a fixed header, three sections each
// led by its length, then the merged image, whose length follows from the
// header and its compression. The image resources are blocks of their own
// that must add up exactly to their section, the one check inside a section
// that a file cut short and followed by other bytes fails; the layers are
// taken by their section's length alone.
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : size_t { kHeader = 26 };

struct Header {
    bool large = false;  // version 2 (PSB): wider lengths and sizes
    uint32_t channels = 0, height = 0, width = 0, depth = 0;
};

bool read_header(Span b, Header* h) {
    if (!b.has(0, kHeader) || !b.equals(0, "8BPS", 4)) return false;
    const uint32_t version = b.be16(4);
    if (version != 1 && version != 2) return false;
    for (size_t i = 6; i < 12; ++i) {
        if (b.u8(i) != 0) return false;
    }
    h->large = version == 2;
    h->channels = b.be16(12);
    h->height = b.be32(14);
    h->width = b.be32(18);
    h->depth = b.be16(22);
    const uint32_t most = h->large ? 300000 : 30000;
    return h->channels >= 1 && h->channels <= 56 && h->height >= 1 && h->height <= most && h->width >= 1 &&
           h->width <= most && (h->depth == 1 || h->depth == 8 || h->depth == 16 || h->depth == 32) && b.be16(24) <= 9;
}

// A section of a BE32 (or, `wide`, BE64) length and its data; moves *at past it.
bool skip_section(Span b, size_t* at, bool wide) {
    const size_t field = wide ? 8 : 4;
    if (!b.has(*at, field)) return false;
    uint64_t length = b.be32(*at);
    if (wide) length = length << 32 | b.be32(*at + 4);
    *at += field;
    return length <= b.size - *at && b.skip(at, size_t(length));
}

// The image resources: blocks of a 4-character signature, BE16 id, a Pascal
// name padded to an even length, BE32 size and the data padded to even,
// chained exactly to the section's end.
bool image_resources(Span b, size_t* at) {
    if (!b.has(*at, 4)) return false;
    const size_t length = b.be32(*at);
    size_t block = *at + 4;
    if (!b.has(block, length)) return false;
    const size_t end = block + length;
    while (block < end) {
        if (!b.step() || end - block < 4 + 2 + 2 + 4 || !b.printable_id(block)) return false;
        const size_t name = b.u8(block + 6);
        const size_t size_at = block + 6 + ((name + 2) & ~size_t(1));
        if (size_at + 4 > end) return false;
        const size_t size = b.be32(size_at);
        const size_t data_end = size_at + 4;
        if (size > end - data_end) return false;
        block = data_end + size + (size & 1);
        if (block > end) {
            // The last block's pad byte may be missing from the section.
            if (block != end + 1) return false;
            block = end;
        }
    }
    *at = end;
    return true;
}

// The merged image: BE16 compression, then raw rows (0), PackBits rows (1)
// after their byte counts, one per row of each channel, or zip data (2, or
// 3 of rows stored as differences): no length of its own, so it ends where
// its zlib streams (one for the whole image, or one a channel, back to
// back) end once they stand for every row's bytes.
bool image_data(Span b, const Header& h, size_t* at) {
    if (!b.has(*at, 2)) return false;
    const uint32_t compression = b.be16(*at);
    *at += 2;
    const uint64_t rows = uint64_t(h.channels) * h.height;
    const uint64_t row_bytes = (uint64_t(h.width) * h.depth + 7) / 8;
    if (compression == 0) {
        const uint64_t length = rows * row_bytes;
        return length <= b.size - *at && b.skip(at, size_t(length));
    }
    if (compression == 2 || compression == 3) {
        const uint64_t image = rows * row_bytes;
        for (uint64_t unpacked = 0; unpacked < image;) {
            uint64_t out = 0;
            const size_t end = zlib_stream_end(b, *at, image - unpacked, &out);
            if (end == 0 || out == 0) return false;
            unpacked += out;
            *at = end;
        }
        return true;
    }
    if (compression != 1) return false;
    const size_t count_width = h.large ? 4 : 2;
    if (rows > (b.size - *at) / count_width) return false;
    const size_t counts = *at;
    *at += size_t(rows) * count_width;
    uint64_t data = 0;
    for (uint64_t r = 0; r < rows; ++r) {
        if (r % 64 == 0 && !b.step()) return false;
        const size_t c = counts + size_t(r) * count_width;
        data += h.large ? b.be32(c) : b.be16(c);
    }
    return data <= b.size - *at && b.skip(at, size_t(data));
}

}  // namespace

size_t psd_length(Span b) {
    Header h;
    if (!read_header(b, &h)) return 0;
    size_t at = kHeader;
    if (!skip_section(b, &at, false) || !image_resources(b, &at) || !skip_section(b, &at, h.large) || !image_data(b, h, &at)) {
        return 0;
    }
    return at;
}

PictureSize psd_size(Span b) {
    Header h;
    if (!read_header(b, &h)) return {};
    return {h.width, h.height};
}

}  // namespace picx::pictures::rules
