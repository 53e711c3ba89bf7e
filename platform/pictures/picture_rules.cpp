// The formats' names and marks, the dispatch to each format's rule, and the
// PNG and BMP rules, which live in format/ because image code shares them.
#include "platform/pictures/picture_rules.h"

#include "format/bitmap_header.h"
#include "format/png_chunks.h"
#include "platform/pictures/rule_span.h"

namespace picx::pictures {
namespace {

constexpr FormatInfo kInfo[kFormatCount] = {
    {Format::kPng, "png", "png"},    {Format::kBmp, "bmp", "bmp"},    {Format::kGif, "gif", "gif"},
    {Format::kJpeg, "jpeg", "jpg"},  {Format::kIco, "ico", "ico"},    {Format::kCur, "cur", "cur"},
    {Format::kWebp, "webp", "webp"}, {Format::kAni, "ani", "ani"},    {Format::kIcns, "icns", "icns"},
};

constexpr uint8_t kPngMark[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52};
constexpr uint8_t kBmpMark[] = {'B', 'M'};
constexpr uint8_t kGif87Mark[] = {'G', 'I', 'F', '8', '7', 'a'};
constexpr uint8_t kGif89Mark[] = {'G', 'I', 'F', '8', '9', 'a'};
constexpr uint8_t kJpegMark[] = {0xFF, 0xD8, 0xFF};
constexpr uint8_t kIcoMark[] = {0x00, 0x00, 0x01, 0x00};
constexpr uint8_t kCurMark[] = {0x00, 0x00, 0x02, 0x00};
constexpr uint8_t kRiffMark[] = {'R', 'I', 'F', 'F'};
constexpr uint8_t kIcnsMark[] = {'i', 'c', 'n', 's'};

constexpr Mark kPngMarks[] = {{kPngMark, sizeof kPngMark}};
constexpr Mark kBmpMarks[] = {{kBmpMark, sizeof kBmpMark}};
constexpr Mark kGifMarks[] = {{kGif87Mark, sizeof kGif87Mark}, {kGif89Mark, sizeof kGif89Mark}};
constexpr Mark kJpegMarks[] = {{kJpegMark, sizeof kJpegMark}};
constexpr Mark kIcoMarks[] = {{kIcoMark, sizeof kIcoMark}};
constexpr Mark kCurMarks[] = {{kCurMark, sizeof kCurMark}};
constexpr Mark kRiffMarks[] = {{kRiffMark, sizeof kRiffMark}};
constexpr Mark kIcnsMarks[] = {{kIcnsMark, sizeof kIcnsMark}};

}  // namespace

const FormatInfo& format_info(Format format) { return kInfo[size_t(format) < kFormatCount ? size_t(format) : 0]; }

bool format_from_name(const std::string& name, Format* format) {
    for (const FormatInfo& info : kInfo) {
        if (name == info.name || name == info.extension) {
            *format = info.format;
            return true;
        }
    }
    return false;
}

Marks format_marks(Format format) {
    switch (format) {
    case Format::kPng: return {kPngMarks, 1};
    case Format::kBmp: return {kBmpMarks, 1};
    case Format::kGif: return {kGifMarks, 2};
    case Format::kJpeg: return {kJpegMarks, 1};
    case Format::kIco: return {kIcoMarks, 1};
    case Format::kCur: return {kCurMarks, 1};
    case Format::kWebp:
    case Format::kAni: return {kRiffMarks, 1};
    case Format::kIcns: return {kIcnsMarks, 1};
    }
    return {nullptr, 0};
}

size_t picture_length(Format format, const uint8_t* bytes, size_t limit, size_t at, WalkBound* work) {
    if (bytes == nullptr || at >= limit) return 0;
    const rules::Span b{bytes + at, limit - at, work};
    if (!b.step()) return 0;
    switch (format) {
    case Format::kPng: return rules::png_length(b);
    case Format::kBmp: return rules::bmp_length(b);
    case Format::kGif: return rules::gif_length(b);
    case Format::kJpeg: return rules::jpeg_length(b);
    case Format::kIco:
    case Format::kCur: return rules::icon_length(b, format);
    case Format::kWebp:
    case Format::kAni: return rules::riff_length(b, format);
    case Format::kIcns: return rules::icns_length(b);
    }
    return 0;
}

PictureSize picture_size(Format format, const uint8_t* picture, size_t length) {
    if (picture == nullptr) return {};
    const rules::Span b{picture, length};
    switch (format) {
    case Format::kPng: return rules::png_size(b);
    case Format::kBmp: return rules::bmp_size(b);
    case Format::kGif: return rules::gif_size(b);
    case Format::kJpeg: return rules::jpeg_size(b);
    case Format::kIco:
    case Format::kCur: return rules::icon_size(b);
    case Format::kWebp:
    case Format::kAni: return rules::riff_size(b, format);
    case Format::kIcns: return rules::icns_size(b);
    }
    return {};
}

namespace rules {
namespace {

// The shared rules take a 32-bit room; a picture cannot be longer than that.
uint32_t room32(Span b) { return b.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(b.size); }

}  // namespace

size_t png_length(Span b) {
    const auto read = [b](uint32_t at, uint32_t width) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < width; ++i) v = v << 8 | b.data[at + i];
        return v;
    };
    return png::png_length(read, room32(b), [b] { return b.step(); });
}

PictureSize png_size(Span b) {
    if (!b.has(0, png::kHeightAt + 4) || b.be32(png::kIhdrAt + 4) != png::kIhdrType) return {};
    return {b.be32(png::kWidthAt), b.be32(png::kHeightAt)};
}

size_t bmp_length(Span b) {
    if (!b.equals(0, "BM", 2)) return 0;
    const auto read = [b](uint32_t at, uint32_t width) { return width == 2 ? b.le16(at) : b.le32(at); };
    if (!bitmap::starts_bitmap(read, room32(b))) return 0;
    return b.le32(bitmap::kFileSizeAt);
}

// 16-bit fields in the core header; the magnitude of a top-down height.
PictureSize bmp_size(Span b) {
    if (!b.has(0, bitmap::kInfoSizeAt + 4)) return {};
    const uint32_t info_size = b.le32(bitmap::kInfoSizeAt);
    if (info_size == bitmap::kCoreInfoSize) {
        if (!b.has(0, bitmap::kCoreHeightAt + 2)) return {};
        return {b.le16(bitmap::kWidthAt), b.le16(bitmap::kCoreHeightAt)};
    }
    if (!bitmap::known_info_size(info_size) || !b.has(0, bitmap::kHeightAt + 4)) return {};
    const uint32_t width = b.le32(bitmap::kWidthAt), height = b.le32(bitmap::kHeightAt);
    return {int32_t(width) < 0 ? 0u - width : width, int32_t(height) < 0 ? 0u - height : height};
}

}  // namespace rules
}  // namespace picx::pictures
