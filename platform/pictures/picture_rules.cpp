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
// The ISO box formats' marks follow their first box's 4-byte size.
constexpr uint8_t kJp2Mark[] = {'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kJ2kMark[] = {0xFF, 0x4F, 0xFF, 0x51};
constexpr uint8_t kFtypMark[] = {'f', 't', 'y', 'p'};
constexpr uint8_t kJxlMark[] = {'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kBoxMarkOffset = 4;
constexpr uint8_t kTiffLittleMark[] = {'I', 'I', 42, 0};
constexpr uint8_t kTiffBigMark[] = {'M', 'M', 0, 42};
constexpr uint8_t kBigTiffLittleMark[] = {'I', 'I', 43, 0};
constexpr uint8_t kBigTiffBigMark[] = {'M', 'M', 0, 43};
constexpr uint8_t kPsdMark[] = {'8', 'B', 'P', 'S'};
// An EMF's mark is its header record's signature, 40 bytes in.
constexpr uint8_t kEmfMark[] = {' ', 'E', 'M', 'F'};
constexpr uint8_t kEmfMarkOffset = 40;
// A WMF's placeable header's key, or a bare standard header's first six
// bytes: its type (1 in memory, 2 on disk), its 9 header words and its
// version (0x0300, or 0x0100 of the oldest writers).
constexpr uint8_t kWmfMark[] = {0xD7, 0xCD, 0xC6, 0x9A};
constexpr uint8_t kWmfMemory3Mark[] = {0x01, 0x00, 0x09, 0x00, 0x00, 0x03};
constexpr uint8_t kWmfDisk3Mark[] = {0x02, 0x00, 0x09, 0x00, 0x00, 0x03};
constexpr uint8_t kWmfMemory1Mark[] = {0x01, 0x00, 0x09, 0x00, 0x00, 0x01};
constexpr uint8_t kWmfDisk1Mark[] = {0x02, 0x00, 0x09, 0x00, 0x00, 0x01};
// An SVG starts with its XML declaration, its root, a comment or its
// doctype, or a byte order mark before any of them.
constexpr uint8_t kXmlMark[] = {'<', '?', 'x', 'm', 'l'};
constexpr uint8_t kCommentMark[] = {'<', '!', '-', '-'};
constexpr uint8_t kDoctypeMark[] = {'<', '!', 'D', 'O', 'C', 'T', 'Y', 'P', 'E'};
constexpr uint8_t kSvgMark[] = {'<', 's', 'v', 'g'};
constexpr uint8_t kBomMark[] = {0xEF, 0xBB, 0xBF, '<'};

constexpr Mark kPngMarks[] = {{rules::kPngMark, sizeof rules::kPngMark}};
constexpr Mark kBmpMarks[] = {{kBmpMark, sizeof kBmpMark}};
constexpr Mark kGifMarks[] = {{kGif87Mark, sizeof kGif87Mark}, {kGif89Mark, sizeof kGif89Mark}};
constexpr Mark kJpegMarks[] = {{kJpegMark, sizeof kJpegMark}};
constexpr Mark kIcoMarks[] = {{kIcoMark, sizeof kIcoMark}};
constexpr Mark kCurMarks[] = {{kCurMark, sizeof kCurMark}};
constexpr Mark kRiffMarks[] = {{kRiffMark, sizeof kRiffMark}};
constexpr Mark kIcnsMarks[] = {{kIcnsMark, sizeof kIcnsMark}};
constexpr Mark kJp2Marks[] = {{kJp2Mark, sizeof kJp2Mark}};
constexpr Mark kJ2kMarks[] = {{kJ2kMark, sizeof kJ2kMark}};
constexpr Mark kFtypMarks[] = {{kFtypMark, sizeof kFtypMark}};
constexpr Mark kJxlMarks[] = {{kJxlMark, sizeof kJxlMark}};
constexpr Mark kTiffMarks[] = {{kTiffLittleMark, sizeof kTiffLittleMark},
                               {kTiffBigMark, sizeof kTiffBigMark},
                               {kBigTiffLittleMark, sizeof kBigTiffLittleMark},
                               {kBigTiffBigMark, sizeof kBigTiffBigMark}};
constexpr Mark kPsdMarks[] = {{kPsdMark, sizeof kPsdMark}};
constexpr Mark kEmfMarks[] = {{kEmfMark, sizeof kEmfMark}};
constexpr Mark kWmfMarks[] = {{kWmfMark, sizeof kWmfMark},
                              {kWmfMemory3Mark, sizeof kWmfMemory3Mark},
                              {kWmfDisk3Mark, sizeof kWmfDisk3Mark},
                              {kWmfMemory1Mark, sizeof kWmfMemory1Mark},
                              {kWmfDisk1Mark, sizeof kWmfDisk1Mark}};
constexpr Mark kSvgMarks[] = {{kXmlMark, sizeof kXmlMark}, {kSvgMark, sizeof kSvgMark}, {kBomMark, sizeof kBomMark},
                                {kCommentMark, sizeof kCommentMark}, {kDoctypeMark, sizeof kDoctypeMark}};

template <size_t N>
constexpr Marks marks_of(const Mark (&marks)[N]) {
    return {marks, N};
}

// The first looks (FormatInfo::may_start): each tests only what its rule
// tests first and fails on, so that it never refuses a picture the rule
// takes. Each is given the picture's start (the mark stands mark_offset bytes
// in), and `room` is at least the row's least_size.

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

// A signature box of 12 bytes, then the "ftyp" box.
bool signature_box_may_start(const uint8_t* picture, size_t) {
    return load_u32be(picture) == 12 && std::memcmp(picture + 16, "ftyp", 4) == 0;
}
bool jxl_may_start(const uint8_t* picture, size_t room) {
    return signature_box_may_start(picture, room) && std::memcmp(picture + 20, "jxl ", 4) == 0;
}

// SIZ's length holds its fixed fields and whole components.
bool j2k_may_start(const uint8_t* picture, size_t) {
    const uint32_t length = load_u16be(picture + 4);
    return length >= 41 && (length - 38) % 3 == 0;
}

// The "ftyp" box holds its major brand and minor version, in whole brands,
// inside the bytes.
bool ftyp_may_start(const uint8_t* picture, size_t room) {
    const uint32_t size = load_u32be(picture);
    return size >= 16 && size % 4 == 0 && size <= room;
}

// Version 1 or 2, then six reserved zero bytes.
bool psd_may_start(const uint8_t* mark, size_t) {
    return mark[4] == 0 && (mark[5] == 1 || mark[5] == 2) && load_u32be(mark + 6) == 0 && load_u16be(mark + 10) == 0;
}

// The header record's type and a size that holds its fixed fields, and a
// file size inside the bytes.
bool emf_may_start(const uint8_t* picture, size_t room) {
    const uint32_t size = load_u32le(picture + 4), bytes = load_u32le(picture + 48);
    return load_u32le(picture) == 1 && size >= 88 && bytes >= size && bytes <= room;
}

// The placeable header's checksum: the XOR of its first ten words; or a
// bare standard header's file size, which holds it and an end record inside
// the bytes, its largest record, which fits in the records, and its zero
// parameters.
bool wmf_may_start(const uint8_t* picture, size_t room) {
    if (load_u32le(picture) == 0x9AC6CDD7u) {
        uint32_t sum = 0;
        for (size_t i = 0; i < 10; ++i) sum ^= load_u16le(picture + 2 * i);
        return sum == load_u16le(picture + 20);
    }
    const uint32_t words = load_u32le(picture + 6), largest = load_u32le(picture + 12);
    return (words >= 9 + 3) & (words <= room / 2) & (largest >= 3) & (largest <= words - 9) & (load_u16le(picture + 16) == 0);
}

constexpr uint32_t kHoldsPng = format_bit(Format::kPng);
constexpr uint32_t kNone = 0;

// The fewest bytes of the box formats: a J2K's SOC, SIZ of one component,
// COD and QCD of no data, one tile-part of SOT and SOD, EOC; a JP2's
// signature, ftyp, jp2h holding ihdr, and jp2c holding that codestream; a
// HEIF's ftyp and a meta box of its version, an hdlr and an iloc of no
// items; a JPEG XL's signature, ftyp, and a jxlc of FF 0A.
constexpr uint8_t kJ2kLeast = 2 + 43 + 4 + 4 + 14 + 2;
constexpr uint8_t kJp2Least = 12 + 16 + 30 + 8 + kJ2kLeast;
constexpr uint8_t kStillLeast = 16 + 12 + 20 + 16;
constexpr uint8_t kJxlLeast = 12 + 16 + 10;

// One row per format, in the passes' order. Adding a format is adding its
// row here and its rule file (and a number before kPictureResources).
constexpr FormatInfo kTable[kFormatCount] = {
    {Format::kPng, kPicturePng, "png", "png", "PNG", marks_of(kPngMarks), 0, 45, nullptr, rules::png_length,
     rules::png_size, kHoldsPng, true, kNone, kNone},
    {Format::kBmp, kPictureBmp, "bmp", "bmp", "BMP", marks_of(kBmpMarks), 0, 26, bmp_may_start, rules::bmp_length,
     rules::bmp_size, 0, true, kNone, kNone},
    {Format::kGif, kPictureGif, "gif", "gif", "GIF", marks_of(kGifMarks), 0, 14, nullptr, rules::gif_length,
     rules::gif_size, 0, true, kNone, kNone},
    {Format::kJpeg, kPictureJpeg, "jpeg", "jpg", "JPEG", marks_of(kJpegMarks), 0, 4, nullptr, rules::jpeg_length,
     rules::jpeg_size, format_bit(Format::kJpeg) | kHoldsPng, true, kNone, format_bit(Format::kMpo)},
    {Format::kIco, kPictureIco, "ico", "ico", "ICO", marks_of(kIcoMarks), 0, 22 + 12, icon_may_start, rules::ico_length,
     rules::icon_size, kHoldsPng, true, kNone, kNone},
    {Format::kCur, kPictureCur, "cur", "cur", "CUR", marks_of(kCurMarks), 0, 22 + 12, icon_may_start, rules::cur_length,
     rules::icon_size, kHoldsPng, true, kNone, kNone},
    {Format::kWebp, kPictureWebp, "webp", "webp", "WebP", marks_of(kRiffMarks), 0, 20, webp_may_start, rules::webp_length,
     rules::webp_size, 0, true, kNone, kNone},
    {Format::kAni, kPictureAni, "ani", "ani", "ANI", marks_of(kRiffMarks), 0, 20, ani_may_start, rules::ani_length,
     rules::ani_size, format_bit(Format::kIco) | format_bit(Format::kCur) | kHoldsPng | format_bit(Format::kBmp), true,
     kNone, kNone},
    {Format::kIcns, kPictureIcns, "icns", "icns", "ICNS", marks_of(kIcnsMarks), 0, 16, icns_may_start, rules::icns_length,
     rules::icns_size, kHoldsPng, true, kNone, kNone},
    {Format::kJp2, kPictureJp2, "jp2", "jp2", "JP2", marks_of(kJp2Marks), kBoxMarkOffset, kJp2Least, signature_box_may_start,
     rules::jp2_length, rules::jp2_size, 0, true, kNone, kNone},
    {Format::kJ2k, kPictureJ2k, "j2k", "j2k", "J2K", marks_of(kJ2kMarks), 0, kJ2kLeast, j2k_may_start, rules::j2k_length,
     rules::j2k_size, 0, true, format_bit(Format::kJp2), kNone},
    {Format::kHeic, kPictureHeic, "heic", "heic", "HEIF", marks_of(kFtypMarks), kBoxMarkOffset, kStillLeast, ftyp_may_start,
     rules::heic_length, rules::isobmff_size, format_bit(Format::kJpeg), true, kNone, kNone},
    {Format::kAvif, kPictureAvif, "avif", "avif", "AVIF", marks_of(kFtypMarks), kBoxMarkOffset, kStillLeast, ftyp_may_start,
     rules::avif_length, rules::isobmff_size, 0, true, kNone, kNone},
    {Format::kJxl, kPictureJxl, "jxl", "jxl", "JPEG XL", marks_of(kJxlMarks), kBoxMarkOffset, kJxlLeast, jxl_may_start,
     rules::jxl_length, rules::jxl_size, 0, true, kNone, kNone},
    // A TIFF's strips and tiles are its own; a whole JPEG inside one (an old-style
    // JPEG stream, a preview with its own tables) is the JPEG pass's.
    {Format::kTiff, kPictureTiff, "tiff", "tif", "TIFF", marks_of(kTiffMarks), 0, 8 + 2 + 4 * 12 + 4, rules::tiff_may_start,
     rules::tiff_length, rules::tiff_size, format_bit(Format::kJpeg), true, kNone, kNone},
    // The JPEGs of an MPO are its own (see mpo_rule.cpp): the JPEG row yields to it.
    {Format::kMpo, kPictureMpo, "mpo", "mpo", "MPO", marks_of(kJpegMarks), 0, 4, nullptr, rules::mpo_length,
     rules::mpo_size, kHoldsPng, true, kNone, kNone},
    // The header, three empty sections and the compression field.
    {Format::kPsd, kPicturePsd, "psd", "psd", "PSD", marks_of(kPsdMarks), 0, 26 + 4 + 4 + 4 + 2, psd_may_start,
     rules::psd_length, rules::psd_size, 0, true, kNone, kNone},
    // The header record and an end-of-file record; EMF+ image objects may
    // hold PNG and JPEG files whole.
    {Format::kEmf, kPictureEmf, "emf", "emf", "EMF", marks_of(kEmfMarks), kEmfMarkOffset, 88 + 8, emf_may_start,
     rules::emf_length, rules::emf_size, kHoldsPng | format_bit(Format::kJpeg), true, kNone, kNone},
    // The standard header and the end record (a placeable header before them
    // is 22 bytes more).
    {Format::kWmf, kPictureWmf, "wmf", "wmf", "WMF", marks_of(kWmfMarks), 0, 18 + 6, wmf_may_start, rules::wmf_length,
     rules::wmf_size, 0, true, kNone, kNone},
    // Eleven bytes at the least ("<svg></svg>"), room for every mark whole.
    {Format::kSvg, kPictureSvg, "svg", "svg", "SVG", marks_of(kSvgMarks), 0, 11, nullptr, rules::svg_length, rules::svg_size,
     0, true, kNone, kNone, rules::svg_starts_clean},
};

// The image's kind numbers and the table agree row by row, and resources
// come right after the formats.
constexpr bool rows_in_order() {
    for (size_t k = 0; k < kFormatCount; ++k) {
        if (kTable[k].format != Format(k) || kTable[k].kind != int32_t(k) || kFormats[k] != Format(k)) return false;
        if (kTable[k].marks.count > kMostMarks) return false;
        for (const Mark& mark : kTable[k].marks) {
            if (kTable[k].mark_offset + mark.size > kTable[k].least_size) return false;  // the first look may read the whole mark
        }
        for (size_t outer = k; outer < kFormatCount; ++outer) {
            if ((kTable[k].part_of & format_bit(Format(outer))) != 0) return false;  // its pass runs before this one
        }
        for (size_t other = 0; other < kFormatCount; ++other) {
            // yielded_length asks the other row at this row's picture start.
            if ((kTable[k].yields_to & format_bit(Format(other))) != 0 && kTable[other].mark_offset != kTable[k].mark_offset)
                return false;
        }
    }
    return true;
}
static_assert(rows_in_order(), "the table of formats is in the order and numbers of picx::PictureKind");

// The marks of all rows, each byte string counted once (WebP's and ANI's
// "RIFF" is one), as the mark index gathers them.
constexpr size_t distinct_marks() {
    size_t count = 0;
    for (size_t k = 0; k < kFormatCount; ++k) {
        for (size_t n = 0; n < kTable[k].marks.count; ++n) {
            const Mark& mark = kTable[k].marks.items[n];
            bool seen = false;
            for (size_t earlier = 0; earlier <= k && !seen; ++earlier) {
                for (size_t m = 0; m < (earlier == k ? n : kTable[earlier].marks.count) && !seen; ++m) {
                    const Mark& other = kTable[earlier].marks.items[m];
                    bool same = other.size == mark.size;
                    for (size_t i = 0; same && i < mark.size; ++i) same = other.bytes[i] == mark.bytes[i];
                    seen = same;
                }
            }
            if (!seen) ++count;
        }
    }
    return count;
}
static_assert(distinct_marks() <= kMostTableMarks, "the mark index finds every mark of the table in one search");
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
    if (row.starts_clean != nullptr && !row.starts_clean(bytes, at)) return 0;
    const rules::Span b{bytes + at, limit - at, work};
    if (!b.step()) return 0;
    return row.length(b);
}

bool whole_but_its_end(Format format, const uint8_t* bytes, size_t size, WalkBound* work) {
    if (format != Format::kPng || !passes_first_look(format, bytes, size, 0)) return false;
    return rules::png_whole_but_its_end(rules::Span{bytes, size, work});
}

size_t yielded_length(Format format, const uint8_t* bytes, size_t limit, size_t at, WalkBound* work) {
    if (size_t(format) >= kFormatCount) return 0;
    for (uint32_t others = kTable[size_t(format)].yields_to; others != 0; others &= others - 1) {
        if (const size_t length = picture_length(Format(__builtin_ctz(others)), bytes, limit, at, work)) return length;
    }
    return 0;
}

PictureSize picture_size(Format format, const uint8_t* picture, size_t length) {
    if (picture == nullptr || size_t(format) >= kFormatCount) return {};
    return kTable[size_t(format)].size(rules::Span{picture, length});
}

}  // namespace picx::pictures
