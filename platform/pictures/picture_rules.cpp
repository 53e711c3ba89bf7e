// The table of formats, the one row per format that every list of them comes
// from (see picture_rules.h), and the dispatch to each format's rule.
#include "platform/pictures/picture_rules.h"

#include <cstring>

#include "format/bytes.h"
#include "format/value_model.h"
#include "platform/pictures/dib_header.h"
#include "platform/pictures/rule_span.h"

namespace picx::pictures {
namespace {

constexpr uint8_t kBmpMark[] = {'B', 'M'};
constexpr uint8_t kGif87Mark[] = {'G', 'I', 'F', '8', '7', 'a'};
constexpr uint8_t kGif89Mark[] = {'G', 'I', 'F', '8', '9', 'a'};
constexpr uint8_t kJpegMark[] = {0xFF, 0xD8, 0xFF};
constexpr uint8_t kIcoMark[] = {0x00, 0x00, 0x01, 0x00};
constexpr uint8_t kCurMark[] = {0x00, 0x00, 0x02, 0x00};
constexpr uint8_t kRiffMark[] = {'R', 'I', 'F', 'F'};
constexpr uint8_t kIcnsMark[] = {'i', 'c', 'n', 's'};

constexpr Mark kPngMarks[] = {{rules::kPngMark, sizeof rules::kPngMark}};
constexpr Mark kBmpMarks[] = {{kBmpMark, sizeof kBmpMark}};
constexpr Mark kGifMarks[] = {{kGif87Mark, sizeof kGif87Mark}, {kGif89Mark, sizeof kGif89Mark}};
constexpr Mark kJpegMarks[] = {{kJpegMark, sizeof kJpegMark}};
constexpr Mark kIcoMarks[] = {{kIcoMark, sizeof kIcoMark}};
constexpr Mark kCurMarks[] = {{kCurMark, sizeof kCurMark}};
constexpr Mark kRiffMarks[] = {{kRiffMark, sizeof kRiffMark}};
constexpr Mark kIcnsMarks[] = {{kIcnsMark, sizeof kIcnsMark}};

template <size_t N>
constexpr Marks marks_of(const Mark (&marks)[N]) {
    return {marks, N};
}

// The first looks (FormatInfo::may_start): each tests only what its rule
// tests first and fails on, so that it never refuses a picture the rule
// takes. `room` is at least the row's least_size.

// The info header size's high bytes: every known size is below 256.
bool bmp_may_start(const uint8_t* mark, size_t) {
    return mark[15] == 0 && mark[16] == 0 && mark[17] == 0 && bitmap::known_info_size(mark[14]);
}

// A directory of at least one entry, whose first entries (the few that the
// bytes after the mark hold) each name an image that lies after the
// directory and inside the bytes, at least as large as the smallest image the
// rule takes (a bitmap's core info header; a PNG is larger). Chance marks in
// code and data nearly always fail one of these without a look at any image.
bool icon_may_start(const uint8_t* mark, size_t room) {
    constexpr size_t kEntriesLooked = 4, kSmallestImage = bitmap::kCoreInfoSize;
    const size_t count = load_u16le(mark + 4);
    const size_t directory_end = 6 + 16 * count;
    const auto entry_fits = [mark, room, directory_end](size_t e) {
        const size_t size = load_u32le(mark + 6 + 16 * e + 8), offset = load_u32le(mark + 6 + 16 * e + 12);
        return (size >= kSmallestImage) & (offset >= directory_end) & (offset <= room) & (size <= room - offset);
    };
    // The first entry (which least_size holds) is tested without branches:
    // each test's outcome at a chance mark is as good as random, their
    // conjunction nearly always false.
    if (!((count != 0) & (directory_end <= room) & entry_fits(0))) return false;
    for (size_t e = 1; e < count && e < kEntriesLooked; ++e) {
        if (!entry_fits(e)) return false;
    }
    return true;
}

// The RIFF size holds the form type and a chunk, and the form is the row's.
bool webp_may_start(const uint8_t* mark, size_t) { return std::memcmp(mark + 8, "WEBP", 4) == 0 && load_u32le(mark + 4) >= 12; }
bool ani_may_start(const uint8_t* mark, size_t) { return std::memcmp(mark + 8, "ACON", 4) == 0 && load_u32le(mark + 4) >= 12; }

// The length holds the header and a chunk, inside the bytes.
bool icns_may_start(const uint8_t* mark, size_t room) {
    const uint32_t length = load_u32be(mark + 4);
    return length >= 16 && length <= room;
}

constexpr uint32_t kHoldsPng = format_bit(Format::kPng);

// One row per format, in the passes' order. Adding a format is adding its
// row here and its rule file (and a number before kPictureResources).
constexpr FormatInfo kTable[kFormatCount] = {
    {Format::kPng, kPicturePng, "png", "png", "PNG", marks_of(kPngMarks), 45, nullptr, rules::png_length,
     rules::png_size, kHoldsPng, true},
    {Format::kBmp, kPictureBmp, "bmp", "bmp", "BMP", marks_of(kBmpMarks), 26, bmp_may_start, rules::bmp_length,
     rules::bmp_size, 0, true},
    {Format::kGif, kPictureGif, "gif", "gif", "GIF", marks_of(kGifMarks), 14, nullptr, rules::gif_length,
     rules::gif_size, 0, true},
    {Format::kJpeg, kPictureJpeg, "jpeg", "jpg", "JPEG", marks_of(kJpegMarks), 4, nullptr, rules::jpeg_length,
     rules::jpeg_size, format_bit(Format::kJpeg) | kHoldsPng, true},
    {Format::kIco, kPictureIco, "ico", "ico", "ICO", marks_of(kIcoMarks), 22 + 12, icon_may_start, rules::ico_length,
     rules::icon_size, kHoldsPng, true},
    {Format::kCur, kPictureCur, "cur", "cur", "CUR", marks_of(kCurMarks), 22 + 12, icon_may_start, rules::cur_length,
     rules::icon_size, kHoldsPng, true},
    {Format::kWebp, kPictureWebp, "webp", "webp", "WebP", marks_of(kRiffMarks), 20, webp_may_start, rules::webp_length,
     rules::webp_size, 0, true},
    {Format::kAni, kPictureAni, "ani", "ani", "ANI", marks_of(kRiffMarks), 20, ani_may_start, rules::ani_length,
     rules::ani_size, format_bit(Format::kIco) | format_bit(Format::kCur) | kHoldsPng | format_bit(Format::kBmp), true},
    {Format::kIcns, kPictureIcns, "icns", "icns", "ICNS", marks_of(kIcnsMarks), 16, icns_may_start, rules::icns_length,
     rules::icns_size, kHoldsPng, true},
};

// The image's kind numbers and the table agree row by row, and resources
// come right after the formats.
constexpr bool rows_in_order() {
    for (size_t k = 0; k < kFormatCount; ++k) {
        if (kTable[k].format != Format(k) || kTable[k].kind != int32_t(k) || kFormats[k] != Format(k)) return false;
        for (const Mark& mark : kTable[k].marks) {
            if (mark.size > kTable[k].least_size) return false;  // the first look may read the whole mark
        }
    }
    return true;
}
static_assert(rows_in_order(), "the table of formats is in the order and numbers of picx::PictureKind");
static_assert(kPictureResources == int32_t(kFormatCount), "resources come after the formats");

}  // namespace

const FormatInfo& format_info(Format format) { return kTable[size_t(format) < kFormatCount ? size_t(format) : 0]; }

bool format_from_name(const std::string& name, Format* format) {
    for (const FormatInfo& info : kTable) {
        if (name == info.name || name == info.extension) {
            *format = info.format;
            return true;
        }
    }
    return false;
}

bool format_of_kind(int32_t kind, Format* format) {
    if (kind < 0 || kind >= int32_t(kFormatCount)) return false;
    *format = kTable[kind].format;
    return true;
}

Marks format_marks(Format format) { return format_info(format).marks; }

bool passes_first_look(Format format, const uint8_t* bytes, size_t limit, size_t at) {
    if (bytes == nullptr || at >= limit || size_t(format) >= kFormatCount) return false;
    const FormatInfo& row = kTable[size_t(format)];
    const size_t room = limit - at;
    return room >= row.least_size && (row.may_start == nullptr || row.may_start(bytes + at, room));
}

size_t picture_length(Format format, const uint8_t* bytes, size_t limit, size_t at, WalkBound* work) {
    if (!passes_first_look(format, bytes, limit, at)) return 0;
    const FormatInfo& row = kTable[size_t(format)];
    const rules::Span b{bytes + at, limit - at, work};
    if (!b.step()) return 0;
    return row.length(b);
}

PictureSize picture_size(Format format, const uint8_t* picture, size_t length) {
    if (picture == nullptr || size_t(format) >= kFormatCount) return {};
    return kTable[size_t(format)].size(rules::Span{picture, length});
}

}  // namespace picx::pictures
