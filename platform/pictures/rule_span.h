// What the format rules share: the bytes from a mark to
// the limit, read only after has() says the field lies inside them, the
// bound that counts the steps a walk takes (one per chunk, segment, block or
// entry; every loop of a rule takes one, and gives up when it is refused),
// and one length function and one size function per format family.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/bytes.h"
#include "platform/pictures/picture_rules.h"

namespace picx::pictures::rules {

// The PNG mark: the signature and the IHDR chunk's header.
inline constexpr uint8_t kPngMark[16] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                         0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52};

struct Span {
    const uint8_t* data;
    size_t size;
    WalkBound* work = nullptr;  // counts the walk's steps when given

    // Counts `n` steps; false once the bound is spent, and the walk then
    // fails at once (picture_length's caller asks the bound why).
    bool step(uint64_t n = 1) const { return work == nullptr || work->take(n); }
    bool spent() const { return work != nullptr && work->spent(); }

    // Whether [at, at + count) lies inside the bytes; never overflows.
    bool has(size_t at, size_t count) const { return at <= size && count <= size - at; }
    // Moves *at over `count` bytes when they lie inside.
    bool skip(size_t* at, size_t count) const {
        if (!has(*at, count)) return false;
        *at += count;
        return true;
    }
    Span from(size_t at, size_t count) const { return Span{data + at, count, work}; }

    // Unchecked: the caller has made sure of has(at, width).
    uint8_t u8(size_t at) const { return data[at]; }
    uint32_t le16(size_t at) const { return load_u16le(data + at); }
    uint32_t le24(size_t at) const { return load_u24le(data + at); }
    uint32_t le32(size_t at) const { return load_u32le(data + at); }
    uint32_t be16(size_t at) const { return load_u16be(data + at); }
    uint32_t be32(size_t at) const { return load_u32be(data + at); }
    // Whether the 4 bytes at `at` (inside) are printable ASCII, as the ids
    // of RIFF and ICNS chunks are; zeros or other data after a file cut
    // short are mostly not.
    bool printable_id(size_t at) const {
        for (size_t i = 0; i < 4; ++i) {
            if (data[at + i] < 0x20 || data[at + i] > 0x7E) return false;
        }
        return true;
    }
    bool equals(size_t at, const char* text, size_t count) const {
        if (!has(at, count)) return false;
        for (size_t i = 0; i < count; ++i) {
            if (data[at + i] != uint8_t(text[i])) return false;
        }
        return true;
    }
};

// Where a segment's data lies, from the picture's start; size 0: no such segment.
struct JpegSegment {
    size_t at = 0, size = 0;
};

// Each takes the bytes from the picture's start on and checks the mark itself.
bool starts_png(Span b);  // the PNG mark stands at b's first byte
size_t png_length(Span b);
// A PNG whose chunks, their CRCs right and an IDAT among them, run exactly to
// the end of the bytes with no IEND: what some writers leave, whole but for
// its end, which decoders read.
bool png_whole_but_its_end(Span b);
size_t bmp_length(Span b);
size_t gif_length(Span b);
// The JPEG walk, an MPO's first image or not: the stream's length (0: none),
// noting in *mpf (when given) the data of its first APP2 "MPF" segment
// before its first scan.
size_t jpeg_stream(Span b, JpegSegment* mpf);
// The same walk up to the first scan only: whether the headers before it hold.
bool jpeg_headers(Span b, JpegSegment* mpf);
size_t jpeg_length(Span b);  // a JPEG that starts no MPO
size_t mpo_length(Span b);
size_t icon_length(Span b, Format format);  // kIco or kCur
size_t ico_length(Span b);
size_t cur_length(Span b);
size_t riff_length(Span b, Format format);  // kWebp or kAni
size_t webp_length(Span b);
size_t ani_length(Span b);
size_t icns_length(Span b);
size_t jp2_length(Span b);
size_t j2k_length(Span b);
size_t heic_length(Span b);
size_t avif_length(Span b);
size_t jxl_length(Span b);
bool tiff_may_start(const uint8_t* mark, size_t room);  // the row's first look
size_t tiff_length(Span b);
size_t psd_length(Span b);
size_t emf_length(Span b);
size_t wmf_length(Span b);
size_t svg_length(Span b);
bool svg_starts_clean(const uint8_t* bytes, size_t at);

// Each reads only inside `b`, whatever it holds.
PictureSize png_size(Span b);
PictureSize bmp_size(Span b);
PictureSize gif_size(Span b);
PictureSize jpeg_size(Span b);
PictureSize icon_size(Span b);
PictureSize webp_size(Span b);
PictureSize ani_size(Span b);
PictureSize icns_size(Span b);
PictureSize jp2_size(Span b);
PictureSize j2k_size(Span b);
PictureSize isobmff_size(Span b);  // HEIF and AVIF
PictureSize jxl_size(Span b);
PictureSize psd_size(Span b);
PictureSize emf_size(Span b);
PictureSize wmf_size(Span b);
PictureSize svg_size(Span b);

// The end of the zlib stream at `at` (after its Adler-32, which must hold),
// 0 where none ends inside the bytes or it stands for more than `most`
// bytes; *out: the bytes it stands for (zlib_stream.cpp, by zlib's inflate).
// Takes a step for every 32 KiB it stands for.
size_t zlib_stream_end(Span b, size_t at, uint64_t most, uint64_t* out);

// The ISO boxes that JP2, HEIF, AVIF and JPEG XL are made of (iso_box.cpp).
struct Box {
    size_t at = 0;          // where the box starts
    size_t data = 0;        // where its data starts, after the size, type (and BE64 size)
    size_t end = 0;         // where it ends
    bool to_the_end = false;  // size 0: it runs to the end of the bytes
    bool is(Span b, const char* type) const { return b.equals(at + 4, type, 4); }
};
// The box at `at` when one lies whole inside [at, end): printable type, a
// size that fits. Takes a step.
bool read_box(Span b, size_t at, size_t end, Box* box);
// The top-level walk from `at` (after the boxes a rule read itself): calls
// visit(box) for each box that belongs, in order, and stops at the first box
// that is none, at a signature box or "ftyp" (another file's start), after a
// box that runs to the end, or when visit returns false. The end of the last
// box that belongs (`at` when none does).
template <typename Visit>
size_t walk_top_boxes(Span b, size_t at, const Visit& visit) {
    Box box;
    while (read_box(b, at, b.size, &box)) {
        if (box.is(b, "ftyp") || box.is(b, "jP  ") || box.is(b, "JXL ")) break;
        if (!visit(box)) break;
        at = box.end;
        if (box.to_the_end) break;
    }
    return at;
}
PictureSize tiff_size(Span b);
PictureSize mpo_size(Span b);

}  // namespace picx::pictures::rules
