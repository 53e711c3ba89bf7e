// The ICO and CUR rule (see picture_rules.h): the directory, then every image
// it names, each a PNG or a bitmap without its file header. The two formats
// differ only in the type field (1 or 2) and in what a cursor's entry keeps
// where an icon's has its planes and bits (the hot spot): neither is checked.
#include "format/bitmap_header.h"
#include "format/png_chunks.h"
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : size_t {
    kDirectoryHeader = 6,  // reserved 0, type, count
    kEntrySize = 16,       // width, height, colours, reserved, 2 x u16, u32 size, u32 offset
    kImageSizeAt = 8,
    kImageOffsetAt = 12,
    // An image's info header fields, from its start.
    kHeightAt = bitmap::kHeightAt - bitmap::kInfoSizeAt,
    kBitsAt = bitmap::kBitsAt - bitmap::kInfoSizeAt,
};

bool png_image(Span image) {
    if (!image.has(0, png::kMarkSize)) return false;
    const auto read = [image](uint32_t at, uint32_t) { return image.be32(at); };  // 4-byte fields only
    return png::starts_png(read, png::kMarkSize);
}

// A bitmap image: an info header the BMP rule takes, its height counting the
// mask, its rows fitting in the bytes after it. A 32-bit image's alpha makes
// its mask redundant, and some writers leave the mask rows out (the size then
// covers the colour rows alone): for 32 bits the colour rows suffice.
bool bitmap_image(Span image) {
    if (!image.has(0, 4)) return false;
    const uint32_t info_size = image.le32(0);
    if (!bitmap::known_info_size(info_size) || !image.has(0, info_size)) return false;
    const auto read = [image](uint32_t at, uint32_t width) { return width == 2 ? image.le16(at) : image.le32(at); };
    const size_t room = image.size - info_size;
    const uint32_t rows_room = room > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(room);
    if (bitmap::accepts_info_header(read, 0, info_size, rows_room, true)) return true;
    if (info_size == bitmap::kCoreInfoSize || image.le16(kBitsAt) != 32) return false;
    const auto colour_rows = [&read](uint32_t at, uint32_t width) {
        if (at != kHeightAt) return read(at, width);
        const uint32_t h = read(at, 4), magnitude = int32_t(h) < 0 ? 0u - h : h;
        return magnitude - magnitude / 2;
    };
    return bitmap::accepts_info_header(colour_rows, 0, info_size, rows_room, false);
}

// An image's size from its own header: IHDR's, or the info header's with the
// mask rows taken off the height. 0x0 for anything else.
PictureSize image_size(Span image) {
    if (png_image(image)) {
        if (!image.has(0, png::kHeightAt + 4)) return {};
        return {image.be32(png::kWidthAt), image.be32(png::kHeightAt)};
    }
    if (!image.has(0, 4)) return {};
    const uint32_t info_size = image.le32(0);
    uint32_t width, height;
    if (info_size == bitmap::kCoreInfoSize && image.has(0, 8)) {
        width = image.le16(4);
        height = image.le16(6);
    } else if (bitmap::known_info_size(info_size) && image.has(0, 12)) {
        width = image.le32(4);
        height = image.le32(8);
        if (int32_t(width) < 0) width = 0u - width;
        if (int32_t(height) < 0) height = 0u - height;
    } else {
        return {};
    }
    return {width, height - height / 2};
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
