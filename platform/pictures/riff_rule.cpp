// The WebP and ANI rule (see picture_rules.h): a RIFF form whose top-level
// chunks chain to its size. The two differ in the form type, in what the
// first chunk of a WebP must be, and in what an animated cursor's lists must
// hold; a WebP's chunk contents are not checked.
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : size_t {
    kRiffHeader = 12,  // "RIFF", size, form type
    kChunkHeader = 8,  // id, size
    kSizeAt = 4,
    kFormAt = 8,
};

const char* form_of(Format format) { return format == Format::kWebp ? "WEBP" : "ACON"; }


// Calls visit(at, data_size) for each chunk from `at` to `end`, a chunk's
// data padded to an even size; whether they chain exactly to `end` (the last
// chunk's pad may be missing when `odd_end` says its place is the RIFF's own
// pad). Stops early, with false, when visit returns false.
template <typename Visit>
bool walk_chunks(Span b, size_t at, size_t end, bool odd_end, const Visit& visit) {
    while (at < end) {
        if (!b.step() || end - at < kChunkHeader || !b.printable_id(at)) return false;
        const size_t size = b.le32(at + 4);
        if (size > end - at - kChunkHeader) return false;
        if (!visit(at, size)) return false;
        const size_t data_end = at + kChunkHeader + size;
        if ((size & 1) != 0) {
            if (data_end == end) return odd_end;
            at = data_end + 1;
        } else {
            at = data_end;
        }
    }
    return at == end;
}

bool fourcc(Span b, size_t at, const char* id) { return b.equals(at, id, 4); }

// An animated cursor's LIST chunks (its INFO texts, its "fram" of frames)
// hold chunks that chain to the list's end, and a frame that starts as an
// icon or a cursor is one whole within its chunk: the only ends inside the
// form that tell a file cut short from one whole.
bool ani_chunk(Span b, size_t at, size_t size) {
    if (!fourcc(b, at, "LIST")) return true;
    if (size < 4) return false;
    const size_t data = at + kChunkHeader;
    return walk_chunks(b, data + 4, data + size, (size & 1) != 0, [b](size_t sub, size_t sub_size) {
        if (!fourcc(b, sub, "icon") || sub_size < 4) return true;
        const Span frame = b.from(sub + kChunkHeader, sub_size);
        if (frame.le16(0) != 0 || (frame.le16(2) != 1 && frame.le16(2) != 2)) return true;
        return icon_length(frame, frame.le16(2) == 2 ? Format::kCur : Format::kIco) != 0;
    });
}

// Whether the form's chunks chain from its header to `end`.
bool form_chains(Span b, Format format, size_t end, bool odd_end) {
    if (format == Format::kWebp) return walk_chunks(b, kRiffHeader, end, odd_end, [](size_t, size_t) { return true; });
    return walk_chunks(b, kRiffHeader, end, odd_end, [b](size_t at, size_t size) { return ani_chunk(b, at, size); });
}

}  // namespace

size_t riff_length(Span b, Format format) {
    if (!b.has(0, kRiffHeader) || !fourcc(b, 0, "RIFF") || !fourcc(b, kFormAt, form_of(format))) return 0;
    const uint64_t size = b.le32(kSizeAt);
    if (size < 4 + kChunkHeader) return 0;  // the form type and at least one chunk
    if (format == Format::kWebp &&
        !(fourcc(b, kRiffHeader, "VP8 ") || fourcc(b, kRiffHeader, "VP8L") || fourcc(b, kRiffHeader, "VP8X"))) {
        return 0;
    }
    const bool odd = (size & 1) != 0;
    const uint64_t length = 8 + size + (size & 1);
    if (length <= b.size && form_chains(b, format, size_t(8 + size), odd)) return size_t(length);
    // Some writers of animated cursors count the RIFF header in its size, so
    // that the size is the file's length and the chunks end 8 bytes before
    // the standard end. Taken only where the standard end fails: the bytes
    // after such a file are no chunk of it.
    if (format == Format::kAni && !b.spent() && size >= kRiffHeader + kChunkHeader && size <= b.size &&
        form_chains(b, format, size_t(size), odd)) {
        return size_t(size);
    }
    return 0;
}

// The first chunk's frame header: VP8X's canvas, VP8L's image, or the VP8
// key frame's, each stored as its own bit fields.
PictureSize webp_size(Span b) {
    if (!b.has(0, kRiffHeader + kChunkHeader)) return {};
    const size_t data = kRiffHeader + kChunkHeader;
    const size_t room = b.size - data, stored = b.le32(kRiffHeader + 4);
    const Span d = b.from(data, stored < room ? stored : room);
    if (fourcc(b, kRiffHeader, "VP8X") && d.has(0, 10)) return {d.le24(4) + 1, d.le24(7) + 1};
    if (fourcc(b, kRiffHeader, "VP8L") && d.has(0, 5) && d.u8(0) == 0x2F) {
        const uint32_t bits = d.le32(1);
        return {(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (fourcc(b, kRiffHeader, "VP8 ") && d.has(0, 10) && d.u8(3) == 0x9D && d.u8(4) == 0x01 && d.u8(5) == 0x2A) {
        return {d.le16(6) & 0x3FFF, d.le16(8) & 0x3FFF};
    }
    return {};
}

// The anih chunk's width and height when it gives both (a cursor of bitmap
// frames); else the first frame's, an icon or cursor file in the first
// "icon" chunk of the LIST "fram".
PictureSize ani_size(Span b) {
    if (!b.has(0, kRiffHeader)) return {};
    const size_t size = b.le32(kSizeAt);
    const size_t end = size < b.size - 8 ? 8 + size : b.size;
    PictureSize header, frame;
    bool framed = false;
    walk_chunks(b, kRiffHeader, end, true, [&](size_t at, size_t chunk_size) {
        const Span data = b.from(at + kChunkHeader, chunk_size);
        if (fourcc(b, at, "anih") && data.has(12, 8)) header = {data.le32(12), data.le32(16)};
        if (!framed && fourcc(b, at, "LIST") && fourcc(data, 0, "fram")) {
            framed = true;
            walk_chunks(data, 4, chunk_size, true, [&](size_t frame_at, size_t frame_size) {
                if (fourcc(data, frame_at, "icon")) frame = icon_size(data.from(frame_at + kChunkHeader, frame_size));
                return false;  // the first frame only
            });
        }
        return true;
    });
    return header.width != 0 && header.height != 0 ? header : frame;
}

size_t webp_length(Span b) { return riff_length(b, Format::kWebp); }
size_t ani_length(Span b) { return riff_length(b, Format::kAni); }

}  // namespace picx::pictures::rules
