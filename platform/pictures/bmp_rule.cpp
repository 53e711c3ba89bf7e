// The BMP rule (see picture_rules.h): a "BM" starts a bitmap only when the
// bytes behind it are the headers of a real bitmap (file size inside the
// bytes, pixel offset, and an info header that dib_header.h takes, its rows
// fitting between the pixel offset and the file size); the picture is then
// the file size field's bytes. Most "BM"s in other data fail on the info
// header size, the first field read. A field past the end of the bytes means
// no bitmap. The bit count alone would take chance marks in code and data
// and refuse 1-, 4- and 32-bit bitmaps and the core header.
#include "platform/pictures/dib_header.h"
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {

size_t bmp_length(Span b) {
    if (!b.has(0, bitmap::kInfoSizeAt + 4) || !b.equals(0, "BM", 2)) return 0;
    const uint32_t info_size = b.le32(bitmap::kInfoSizeAt);
    if (!bitmap::known_info_size(info_size)) return 0;
    const uint64_t headers = bitmap::kFileHeaderSize + info_size;
    const uint32_t file_size = b.le32(bitmap::kFileSizeAt);
    if (file_size < headers || file_size > b.size) return 0;
    // From here on every field read lies inside the headers, and so in the bytes.
    const uint32_t pixels_at = b.le32(bitmap::kPixelsAt);
    if (pixels_at < headers || pixels_at > file_size) return 0;
    DibHeader dib;
    if (!read_dib_header(b.data + bitmap::kInfoSizeAt, file_size - bitmap::kInfoSizeAt, &dib)) return 0;
    return dib_describes_bitmap(dib, file_size - pixels_at, false) ? file_size : 0;
}

// The magnitude of a top-down height.
PictureSize bmp_size(Span b) {
    DibHeader dib;
    if (!b.has(0, bitmap::kInfoSizeAt) || !read_dib_header(b.data + bitmap::kInfoSizeAt, b.size - bitmap::kInfoSizeAt, &dib)) {
        return {};
    }
    return {dib_shown_width(dib), dib.height};
}

}  // namespace picx::pictures::rules
