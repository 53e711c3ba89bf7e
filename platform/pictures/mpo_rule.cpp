// The MPO rule (see picture_rules.h): a multi-picture file, as 3D and phone
// cameras write it, is a JPEG followed by further JPEGs, and its first image
// says where they are: an APP2 segment "MPF\0", then a TIFF-structured index
// (a byte order mark, 42, the offset of the MP Index IFD) whose MP Entry tag
// (0xB002) gives 16 bytes an image (attributes, size, offset, two dependent
// image entries), the offsets counted from the index's own header, the
// first image's 0.
//
// How the JPEG and MPO rows divide the work, under the one nesting rule: the
// MPO row shares the JPEG mark and takes the whole file, from the first
// image's SOI to the end of the image that ends last; the JPEG rule refuses a
// JPEG that starts an MPO, and the JPEG pass yields to the MPO row (its
// yields_to): at a mark where the MPO rule takes a picture it writes nothing,
// and its marks inside that picture start none. So an MPO is written once,
// as .mpo, and none of its JPEGs (nor a thumbnail inside one) again.
//
// Decisions where the format leaves a choice:
// - An index of fewer than two images is no MPO: its JPEG is a JPEG.
// - The index lies inside its segment. Each further image starts after the
//   first image's EOI and is a whole JPEG (the JPEG walk, quantization
//   tables included) that ends inside the size its entry gives; bytes after
//   its EOI within that size are the MPO's. The first image's own entry is
//   not checked beyond its offset 0 (writers differ in what its size counts).
// - The size is the first image's.
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : uint32_t { kMpEntry = 0xB002, kUndefined = 7, kEntrySize = 16 };

// The MP Index IFD's MP Entry field inside the index: where its entries
// start and how many images they list; false when the index holds none.
bool mp_entries(Span index, size_t* entries_at, size_t* images) {
    if (!index.has(0, 8)) return false;
    bool big_endian;
    if (index.equals(0, "II*\0", 4)) {
        big_endian = false;
    } else if (index.equals(0, "MM\0*", 4)) {
        big_endian = true;
    } else {
        return false;
    }
    const auto u16 = [&](size_t at) { return big_endian ? index.be16(at) : index.le16(at); };
    const auto u32 = [&](size_t at) { return big_endian ? index.be32(at) : index.le32(at); };
    const size_t ifd = u32(4);
    if (ifd < 8 || !index.has(ifd, 2)) return false;
    const size_t count = u16(ifd);
    if (!index.has(ifd + 2, 12 * count)) return false;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = ifd + 2 + 12 * i;
        if (!index.step()) return false;
        if (u16(at) != kMpEntry) continue;
        const size_t bytes = u32(at + 4), offset = u32(at + 8);
        if (u16(at + 2) != kUndefined || bytes % kEntrySize != 0 || bytes < 2 * kEntrySize || !index.has(offset, bytes)) {
            return false;
        }
        *entries_at = offset;
        *images = bytes / kEntrySize;
        return true;
    }
    return false;
}

}  // namespace

size_t mpo_length(Span b) {
    // The headers first: most JPEGs have no MPF segment, and are done with
    // before their entropy-coded data is walked.
    JpegSegment mpf;
    if (!jpeg_headers(b, &mpf) || mpf.size < 4) return 0;
    const size_t base = mpf.at + 4;  // the index's header, which its offsets count from
    const Span index = b.from(base, mpf.size - 4);
    size_t entries_at = 0, images = 0;
    if (!mp_entries(index, &entries_at, &images)) return 0;
    const bool big_endian = index.u8(0) == 'M';
    const auto u32 = [&](size_t at) { return big_endian ? index.be32(at) : index.le32(at); };
    if (u32(entries_at + 8) != 0) return 0;  // the first image is the one the index is in
    const size_t first = jpeg_stream(b, nullptr);
    if (first == 0) return 0;
    size_t end = first;
    for (size_t i = 1; i < images; ++i) {
        if (!b.step()) return 0;
        const size_t entry = entries_at + kEntrySize * i;
        const size_t size = u32(entry + 4), offset = u32(entry + 8);
        if (offset == 0 || offset > b.size - base || base + offset < first || !b.has(base + offset, size)) return 0;
        if (jpeg_stream(b.from(base + offset, size), nullptr) == 0) return 0;
        if (base + offset + size > end) end = base + offset + size;
    }
    return end;
}

PictureSize mpo_size(Span b) { return jpeg_size(b); }

}  // namespace picx::pictures::rules
