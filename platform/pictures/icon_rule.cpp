// The ICO and CUR rule (see picture_rules.h): the directory, then every image
// it names, each a PNG or a bitmap without its file header. The two formats
// differ only in the type field (1 or 2) and in what a cursor's entry keeps
// where an icon's has its planes and bits (the hot spot): neither is checked.
#include "platform/pictures/dib_header.h"
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : size_t {
    kDirectoryHeader = 6,  // reserved 0, type, count
    kEntrySize = 16,       // width, height, colours, reserved, 2 x u16, u32 size, u32 offset
    kImageSizeAt = 8,
    kImageOffsetAt = 12,
};

bool png_image(Span image) { return starts_png(image); }

// A bitmap image: an info header the BMP rule takes, its height counting the
// mask, its rows fitting in the bytes after it. A 32-bit image's alpha makes
// its mask redundant, and some writers leave the mask rows out (the size then
// covers the colour rows alone): for 32 bits the colour rows suffice.
bool bitmap_image(Span image) {
    DibHeader dib;
    if (!read_dib_header(image.data, image.size, &dib) || !dib.whole) return false;
    const size_t room = image.size - dib.info_size;
    const uint32_t rows_room = room > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(room);
    if (dib_describes_bitmap(dib, rows_room, true)) return true;
    if (dib.info_size == bitmap::kCoreInfoSize || dib.bits != 32) return false;
    DibHeader colour_rows = dib;
    colour_rows.height = dib.height - dib.height / 2;
    return dib_describes_bitmap(colour_rows, rows_room, false);
}

// An image's size from its own header: IHDR's, or the info header's with the
// mask rows taken off the height. 0x0 for anything else.
PictureSize image_size(Span image) {
    if (png_image(image)) return png_size(image);
    DibHeader dib;
    if (!read_dib_header(image.data, image.size, &dib)) return {};
    return {dib_shown_width(dib), dib.height - dib.height / 2};
}

}  // namespace

size_t icon_length(Span b, Format format) {
    const uint32_t type = format == Format::kCur ? 2 : 1;
    if (!b.has(0, kDirectoryHeader) || b.le16(0) != 0 || b.le16(2) != type) return 0;
    const size_t count = b.le16(4);
    const size_t directory_end = kDirectoryHeader + kEntrySize * count;
    if (count == 0 || !b.has(0, directory_end)) return 0;
    size_t end = 0;
    for (size_t entry = kDirectoryHeader; entry < directory_end; entry += kEntrySize) {
        if (!b.step()) return 0;
        const size_t size = b.le32(entry + kImageSizeAt), offset = b.le32(entry + kImageOffsetAt);
        if (size == 0 || offset < directory_end || !b.has(offset, size)) return 0;
        const Span image = b.from(offset, size);
        // A PNG image ends where its IEND does, inside the size the entry
        // gives: an icon cut short, and bytes of something else behind it,
        // fail there.
        if (png_image(image) ? png_length(image) == 0 : !bitmap_image(image)) return 0;
        if (offset + size > end) end = offset + size;
    }
    return end;
}

size_t ico_length(Span b) { return icon_length(b, Format::kIco); }
size_t cur_length(Span b) { return icon_length(b, Format::kCur); }

// The largest image by width x height, the first of equals; entries whose
// image lies outside the bytes are passed over.
PictureSize icon_size(Span b) {
    if (!b.has(0, kDirectoryHeader)) return {};
    const size_t count = b.le16(4);
    PictureSize largest;
    uint64_t largest_area = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = kDirectoryHeader + kEntrySize * i;
        if (!b.has(entry, kEntrySize)) break;
        const size_t size = b.le32(entry + kImageSizeAt), offset = b.le32(entry + kImageOffsetAt);
        if (!b.has(offset, size)) continue;
        const PictureSize s = image_size(b.from(offset, size));
        const uint64_t area = uint64_t(s.width) * s.height;
        if (area > largest_area) {
            largest_area = area;
            largest = s;
        }
    }
    return largest;
}

}  // namespace picx::pictures::rules
