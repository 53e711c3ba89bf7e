// The picture rules field by field: small files of each format written here,
// each with one field changed at a time, and what the rule then says (0: no
// picture). Offsets are from the mark; each base file's length is pinned.
#include <gtest/gtest.h>

#include "tests/platform/pictures/picture_bytes.h"

namespace picx::pictures::testing {
namespace {

struct Change {
    const char* field;
    size_t at;
    Bytes value;
    size_t expected;
};

// Each change alone on `base`, the bytes exactly as long as the result, so
// that the sanitizers see a read past them.
void expect_changes(Format format, const Bytes& base, const std::vector<Change>& changes) {
    EXPECT_EQ(picture_length(format, base.data(), base.size(), 0), base.size()) << "the base file";
    for (const Change& c : changes) {
        const Bytes bytes = with(base, c.at, c.value);
        EXPECT_EQ(picture_length(format, bytes.data(), bytes.size(), 0), c.expected) << c.field;
    }
}

// Signature, IHDR (13 bytes), IDAT (2 bytes), IEND: 59 bytes.
Bytes png_file(uint32_t width, uint32_t height) {
    return cat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, be({13}, 4), text("IHDR"), be({width, height}, 4),
                {8, 6, 0, 0, 0}, be({0x11111111}, 4), be({2}, 4), text("IDAT"), {0x78, 0x01}, be({0x22222222}, 4),
                be({0}, 4), text("IEND"), be({0xAE426082}, 4)});
}

TEST(FieldChanges, Png) {
    const Bytes png = png_file(20, 10);
    ASSERT_EQ(png.size(), 59u);
    expect_changes(Format::kPng, png,
                   {
                       {"signature's last byte", 7, {'\r'}, 0},
                       {"IHDR's length 14", 8, be({14}, 4), 0},
                       {"IHDR's type IHDr", 12, text("IHDr"), 0},
                       {"width 0: IHDR's data is not looked at", 16, be({0}, 4), 59},
                       {"IHDR's CRC", 29, be({0}, 4), 59},
                       {"IDAT's length 2^31", 33, be({0x80000000}, 4), 0},
                       {"IDAT's length past the limit", 33, be({100}, 4), 0},
                       {"IDAT's type with a digit", 37, text("ID4T"), 0},
                       {"IDAT's type with a space", 37, text("IDA "), 0},
                       {"IDAT's type in lower case", 37, text("idat"), 59},
                       {"IEND's length 1: its CRC runs past the limit", 47, be({1}, 4), 0},
                       {"IEND's type IENd: the chunks run on past the limit", 51, text("IENd"), 0},
                       {"IEND's CRC, the same in every PNG: a cut PNG's tail is none", 55, be({0}, 4), 0},
                   });
    // The picture ends with the first IEND, whatever follows.
    const Bytes two = cat({png, png});
    EXPECT_EQ(picture_length(Format::kPng, two.data(), two.size(), 0), 59u);
}

// File header, 40-byte info header, two rows of three 24-bit pixels: 78 bytes.
Bytes bmp_file() {
    return cat({text("BM"), le({78, 0, 54, 40, 3, 2}, 4), le({1, 24}, 2), le({0, 24, 0, 0, 0, 0}, 4), Bytes(24, 0x80)});
}

TEST(FieldChanges, Bmp) {
    const Bytes bmp = bmp_file();
    ASSERT_EQ(bmp.size(), 78u);
    expect_changes(Format::kBmp, bmp,
                   {
                       {"mark BN", 1, {'N'}, 0},
                       {"file size past the limit", 2, le({79}, 4), 0},
                       {"file size one byte short of the rows", 2, le({77}, 4), 0},
                       {"pixels inside the headers", 10, le({53}, 4), 0},
                       {"info size 20", 14, le({20}, 4), 0},
                       {"info size 16, which has no compression field", 14, le({16}, 4), 78},
                       {"width 0", 18, le({0}, 4), 0},
                       {"negative width", 18, le({uint32_t(-3)}, 4), 0},
                       {"negative height: rows top-down", 22, le({uint32_t(-2)}, 4), 78},
                       {"height 0", 22, le({0}, 4), 0},
                       {"planes 2", 26, le({2}, 2), 0},
                       {"bits 2", 28, le({2}, 2), 0},
                       {"8-bit runs at 24 bits", 30, le({1}, 4), 0},
                       {"bit fields at 24 bits", 30, le({3}, 4), 0},
                       {"compression 5", 30, le({5}, 4), 0},
                   });
}

// Screen 4x3 with 2 colours, a graphic control extension, one image with a
// sub-block of LZW codes, the trailer: 43 bytes.
Bytes gif_file() {
    return cat({text("GIF89a"), le({4, 3}, 2), {0x80, 0, 0}, Bytes(6, 0x11), {0x21, 0xF9, 4, 1, 0, 0, 0, 0},
                {0x2C}, le({0, 0, 4, 3}, 2), {0}, {2, 2, 0x4C, 0x01, 0}, {0x3B}});
}

TEST(FieldChanges, Gif) {
    const Bytes gif = gif_file();
    ASSERT_EQ(gif.size(), 43u);
    expect_changes(Format::kGif, gif,
                   {
                       {"version 87a", 3, text("87a"), 43},
                       {"version 88a", 3, text("88a"), 0},
                       {"screen width 0", 6, le({0}, 2), 0},
                       {"screen height 0", 8, le({0}, 2), 0},
                       {"no global colour table: its bytes become a block", 10, {0x00}, 0},
                       {"a global colour table of 4 colours runs into the extension", 10, {0x81}, 0},
                       {"extension's sub-block runs past the limit", 21, {0xFF}, 0},
                       {"block introducer 0x2D", 27, {0x2D}, 0},
                       {"image width 0: an image's place is not checked", 32, le({0}, 2), 43},
                       {"a local colour table that takes the rest", 36, {0x80}, 0},
                       {"LZW minimum code size 1", 37, {1}, 0},
                       {"LZW minimum code size 11", 37, {11}, 43},
                       {"LZW minimum code size 12", 37, {12}, 0},
                       {"trailer 0x00", 42, {0x00}, 0},
                   });
    // A trailer with no image before it ends no picture.
    const Bytes no_image = cat({Bytes(gif.begin(), gif.begin() + 27), {0x3B}});
    EXPECT_EQ(picture_length(Format::kGif, no_image.data(), no_image.size(), 0), 0u);
    // A mark inside an extension's data is data.
    const Bytes comment = cat({Bytes(gif.begin(), gif.begin() + 19), {0x21, 0xFE, 6}, text("GIF89a"), {0},
                               Bytes(gif.begin() + 19, gif.end())});
    EXPECT_EQ(picture_length(Format::kGif, comment.data(), comment.size(), 0), comment.size());
}

// SOI, APP0, a baseline frame of 9x6 with one component, a scan whose data
// holds a stuffed zero and a restart marker, EOI: 40 bytes.
Bytes jpeg_file() {
    return {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xC0, 0, 11, 8, 0, 6, 0, 9, 1, 1, 0x11, 0,
            0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9};
}

TEST(FieldChanges, Jpeg) {
    const Bytes jpeg = jpeg_file();
    ASSERT_EQ(jpeg.size(), 40u);
    expect_changes(Format::kJpeg, jpeg,
                   {
                       {"mark FF D8 FE", 2, {0xFE}, 0},
                       {"SOI again between segments", 3, {0xD8}, 0},
                       {"APP0's length 1", 4, be({1}, 2), 0},
                       {"APP0's length past the limit", 4, be({0x100}, 2), 0},
                       {"FF 00 between segments", 9, {0x00}, 0},
                       {"SOF2, progressive", 9, {0xC2}, 40},
                       {"SOF15", 9, {0xCF}, 40},
                       {"DHT in the frame's place: a scan with no frame", 9, {0xC4}, 0},
                       {"JPG in the frame's place", 9, {0xC8}, 0},
                       {"DAC in the frame's place", 9, {0xCC}, 0},
                       {"frame length 10, short of its component", 11, {10}, 0},
                       {"precision 12", 12, {12}, 40},
                       {"precision 16", 12, {16}, 40},
                       {"precision 10", 12, {10}, 0},
                       {"lines 0: a DNL segment would give them", 13, be({0}, 2), 40},
                       {"samples per line 0", 15, be({0}, 2), 0},
                       {"components 0", 17, {0}, 0},
                       {"components 2 in a frame sized for 1", 17, {2}, 0},
                       {"components 5", 17, {5}, 0},
                       {"a stuffed zero made an SOI", 33, {0xD8}, 0},
                       {"restart marker 7", 36, {0xD7}, 40},
                       {"EOI made an SOI", 39, {0xD8}, 0},
                       {"EOI made a fill byte", 39, {0xFF}, 0},
                   });
    // Fill bytes before a marker are part of the picture.
    const Bytes filled =
        cat({Bytes(jpeg.begin(), jpeg.begin() + 8), {0xFF, 0xFF}, Bytes(jpeg.begin() + 8, jpeg.end())});
    EXPECT_EQ(picture_length(Format::kJpeg, filled.data(), filled.size(), 0), 42u);
    // An EOI before any scan: tables alone are no picture.
    const Bytes tables = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xD9};
    EXPECT_EQ(picture_length(Format::kJpeg, tables.data(), tables.size(), 0), 0u);
}

// A 16x16 1-bit image as an icon stores it: info header (height 32, counting
// the mask), 2 colours, 16 rows of pixels and 16 of mask, 4 bytes each.
Bytes icon_bitmap(uint32_t width = 16, uint32_t height = 32) {
    return cat({le({40, width, height}, 4), le({1, 1}, 2), le({0, 128, 0, 0, 0, 0}, 4), Bytes(8 + 64 + 64, 0x55)});
}

// Directory of two images: a 20x10 PNG (59 bytes at 38), a bitmap (176 bytes
// at 97); 273 bytes. The directory says 256x256 for the PNG (0 means 256).
Bytes icon_file(uint16_t type) {
    return cat({le({0, type, 2}, 2), {0, 0, 0, 0}, le({1, 32}, 2), le({59, 38}, 4), {16, 16, 2, 0}, le({1, 1}, 2),
                le({176, 97}, 4), png_file(20, 10), icon_bitmap()});
}

TEST(FieldChanges, IcoAndCur) {
    const Bytes ico = icon_file(1);
    ASSERT_EQ(ico.size(), 273u);
    expect_changes(Format::kIco, ico,
                   {
                       {"reserved 1", 0, le({1}, 2), 0},
                       {"type 2: a cursor's", 2, le({2}, 2), 0},
                       {"count 0", 4, le({0}, 2), 0},
                       {"count 3: the directory runs into the images", 4, le({3}, 2), 0},
                       {"count 1: the picture ends with the PNG", 4, le({1}, 2), 97},
                       {"directory's sizes, colours, planes and bits", 6, Bytes(8, 0x77), 273},
                       {"first image's size 0", 14, le({0}, 4), 0},
                       {"first image's size 58: its PNG cut short of IEND's CRC", 14, le({58}, 4), 0},
                       {"first image's size 60: a byte after its PNG's IEND", 14, le({60}, 4), 273},
                       {"first image's size 32: short of its IHDR chunk", 14, le({32}, 4), 0},
                       {"PNG image's IEND renamed: its chunks run past its size", 38 + 51, text("IENd"), 0},
                       {"first image inside the directory", 18, le({37}, 4), 0},
                       {"second image's size past the limit", 30, le({177}, 4), 0},
                       {"second image's offset past the limit", 34, le({274}, 4), 0},
                       {"PNG image's signature", 39, {'Q'}, 0},
                       {"bitmap's info size 20", 97, le({20}, 4), 0},
                       {"bitmap's info size 108: its rows no longer fit", 97, le({108}, 4), 0},
                       {"bitmap's width 0", 101, le({0}, 4), 0},
                       {"bitmap's width 64: its rows no longer fit", 101, le({64}, 4), 0},
                       {"bitmap's height 16, mask included", 105, le({16}, 4), 273},
                       {"bitmap's height negative", 105, le({uint32_t(-32)}, 4), 273},
                       {"bitmap's planes 2", 109, le({2}, 2), 0},
                       {"bitmap's bits 3", 111, le({3}, 2), 0},
                       {"bitmap's bits 4: its rows no longer fit", 111, le({4}, 2), 0},
                       {"bitmap's 8-bit runs at 1 bit", 113, le({1}, 4), 0},
                   });
    // The images may come in any order: the picture ends with the farthest.
    const Bytes swapped = with(with(ico, 18, le({214}, 4)), 34, le({38}, 4));
    const Bytes reordered = cat({Bytes(swapped.begin(), swapped.begin() + 38), icon_bitmap(), png_file(20, 10)});
    EXPECT_EQ(picture_length(Format::kIco, reordered.data(), reordered.size(), 0), 273u);

    // A 2x2 32-bit image whose writer left the mask out (alpha stands for
    // it): 16 bytes of colour rows after the info header; 78 bytes.
    const Bytes maskless = cat({le({0, 1, 1}, 2), {2, 2, 0, 0}, le({1, 32}, 2), le({56, 22, 40, 2, 4}, 4), le({1, 32}, 2),
                                le({0, 16, 0, 0, 0, 0}, 4), Bytes(16, 0x80)});
    ASSERT_EQ(maskless.size(), 78u);
    expect_changes(Format::kIco, maskless,
                   {
                       {"24 bits: the mask rows are missing", 36, le({24}, 2), 0},
                       {"size one byte short of the colour rows", 14, le({55}, 4), 0},
                   });

    const Bytes cur = icon_file(2);
    expect_changes(Format::kCur, cur,
                   {
                       {"type 1: an icon's", 2, le({1}, 2), 0},
                       {"hot spots where an icon has planes and bits", 10, le({0xFFFF, 0xFFFF}, 2), 273},
                   });
}

// The icon rows' first look, which the mark index takes at millions of
// chance marks, tests the first four directory entries without a look at any
// image: each must name one of at least 12 bytes after the directory and
// inside the bytes. What it refuses the rule refuses too; what it lets
// through the rule judges by the images.
TEST(FirstLooks, IconsLookAtTheDirectoryEntriesTheirBytesHold) {
    const Bytes ico = icon_file(1);
    const struct {
        const char* what;
        Bytes bytes;
        bool passes;
    } cases[] = {
        {"a real icon", ico, true},
        {"second image inside the directory", with(ico, 34, le({20}, 4)), false},
        {"second image of 11 bytes", with(ico, 30, le({11}, 4)), false},
        {"first image of 11 bytes", with(ico, 14, le({11}, 4)), false},
        {"second image past the bytes", with(ico, 30, le({177}, 4)), false},
        {"second image's bytes no picture", with(ico, 97, le({20}, 4)), true},
        // Four entries that fit and a fifth that does not: only four are looked at.
        {"five entries", cat({le({0, 1, 5}, 2), cat({Bytes(8, 0), le({12, 86}, 4)}), cat({Bytes(8, 0), le({12, 86}, 4)}),
                              cat({Bytes(8, 0), le({12, 86}, 4)}), cat({Bytes(8, 0), le({12, 86}, 4)}),
                              cat({Bytes(8, 0), le({0, 0}, 4)}), Bytes(12, 0x33)}),
         true},
    };
    for (const auto& c : cases) {
        for (const Format format : {Format::kIco, Format::kCur}) {
            const Bytes bytes = format == Format::kCur ? with(c.bytes, 2, le({2}, 2)) : c.bytes;
            EXPECT_EQ(passes_first_look(format, bytes.data(), bytes.size(), 0), c.passes) << c.what;
            if (!c.passes) EXPECT_EQ(picture_length(format, bytes.data(), bytes.size(), 0), 0u) << c.what;
        }
    }
}

// A lossless WebP: one VP8L chunk of 5 bytes and its pad byte; 26 bytes.
Bytes webp_file() {
    return cat({text("RIFF"), le({18}, 4), text("WEBP"), riff_chunk("VP8L", {0x2F, 0x13, 0x40, 0x02, 0x00})});
}

TEST(FieldChanges, WebpAndAni) {
    const Bytes webp = webp_file();
    ASSERT_EQ(webp.size(), 26u);
    expect_changes(Format::kWebp, webp,
                   {
                       {"mark RIFX", 3, {'X'}, 0},
                       {"form WEBQ", 11, {'Q'}, 0},
                       {"first chunk VP8Y", 15, {'Y'}, 0},
                       {"first chunk VP8X", 15, {'X'}, 26},
                       {"first chunk VP8 ", 15, {' '}, 26},
                       {"RIFF size 17: the chunk's pad is the RIFF's", 4, le({17}, 4), 26},
                       {"RIFF size 16: the chunk runs past it", 4, le({16}, 4), 0},
                       {"RIFF size 20: past the limit", 4, le({20}, 4), 0},
                       {"RIFF size 4: no chunk", 4, le({4}, 4), 0},
                       {"chunk size 6: the pad becomes data", 16, le({6}, 4), 26},
                       {"chunk size 7: past the RIFF size", 16, le({7}, 4), 0},
                       {"chunk size 4: the rest is no chunk", 16, le({4}, 4), 0},
                       {"chunk size 0: the rest is data, not a chunk id", 16, le({0}, 4), 0},
                       {"RIFF size 26, counting its header: an animated cursor's way only", 4, le({26}, 4), 0},
                   });

    const Bytes cursor = icon_file(2);  // 273 bytes: its chunk has a pad byte
    const Bytes ani = animated_cursor({cursor});
    ASSERT_EQ(ani.size(), 12 + 8 + 36 + 8 + 4 + 8 + 274);
    expect_changes(Format::kAni, ani,
                   {
                       {"form ACOM", 11, {'M'}, 0},
                       {"anih renamed: any chunks will do", 12, text("anix"), ani.size()},
                       {"anih's size past the RIFF size", 16, le({0x10000}, 4), 0},
                       {"LIST's size one byte more", 60, le({4 + 8 + 274 + 1}, 4), 0},
                       {"anih's id with a zero byte, as after a file cut short", 15, {0}, 0},
                       {"RIFF size 350, counting its header as some writers do", 4, le({350}, 4), 350},
                       {"RIFF size 348: neither end the chunks reach", 4, le({348}, 4), 0},
                       {"frame size 0: the cursor's bytes become a chunk id", 72, le({0}, 4), 0},
                       {"frame's cursor of 0 images", 80, le({0}, 2), 0},
                       {"frame's cursor whose first image runs past the frame", 90, le({274}, 4), 0},
                       {"a frame that starts as no icon (type 3): not looked at", 78, le({3}, 2), ani.size()},
                   });
}

// Two chunks: a 16x16 icon (4 bytes here) and a 256x256 PNG-holding one; 36 bytes.
Bytes icns_file() {
    return cat({text("icns"), be({36}, 4), text("is32"), be({12}, 4), text("xxxx"), text("ic08"), be({16}, 4), Bytes(8, 0)});
}

TEST(FieldChanges, Icns) {
    const Bytes icns = icns_file();
    ASSERT_EQ(icns.size(), 36u);
    expect_changes(Format::kIcns, icns,
                   {
                       {"mark icnS", 3, {'S'}, 0},
                       {"length 7", 4, be({7}, 4), 0},
                       {"length 8: no chunk", 4, be({8}, 4), 0},
                       {"length 20: ends after the first chunk", 4, be({20}, 4), 20},
                       {"length 35: the last chunk runs past it", 4, be({35}, 4), 0},
                       {"length 37: past the limit", 4, be({37}, 4), 0},
                       {"first chunk's length 7", 12, be({7}, 4), 0},
                       {"first chunk's length 8: its data is read as a chunk", 12, be({8}, 4), 0},
                       {"last chunk's length 17", 24, be({17}, 4), 0},
                       {"any printable chunk type will do", 8, text("ab #"), 36},
                       {"a chunk type with a zero byte, as after a file cut short", 23, {0}, 0},
                   });

    // A 256x256 chunk holding a PNG (59 bytes): the PNG must end in it; 75 bytes.
    const Bytes with_png = cat({text("icns"), be({75}, 4), text("ic08"), be({67}, 4), png_file(20, 10)});
    expect_changes(Format::kIcns, with_png,
                   {
                       {"the PNG's IEND renamed: its chunks run past the chunk", 16 + 51, text("IENd"), 0},
                       {"the PNG's signature's last byte: a damaged PNG", 16 + 7, {'\r'}, 0},
                       {"data that starts as no PNG: not looked at", 16, {'Q'}, 75},
                   });
}

// The sizes each picture's own header gives, where the header and a
// directory could disagree.
TEST(PictureSizes, ComeFromThePicturesOwnHeaders) {
    const Bytes top_down = with(bmp_file(), 22, le({uint32_t(-2)}, 4));
    const Bytes core_bmp = cat({text("BM"), le({50, 0, 26, 12}, 4), le({3, 2, 1, 24}, 2), Bytes(24, 0)});
    const Bytes vp8x =
        cat({text("RIFF"), le({22}, 4), text("WEBP"), riff_chunk("VP8X", cat({le({0}, 4), le({639, 479}, 3)}))});
    const Bytes vp8_frame = cat({{0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A}, le({0x4000 | 40, 0xC000 | 30}, 2)});
    const Bytes vp8 = cat({text("RIFF"), le({22}, 4), text("WEBP"), riff_chunk("VP8 ", vp8_frame)});
    const Bytes only_masks = cat({text("icns"), be({16}, 4), text("s8mk"), be({8}, 4)});
    const Bytes largest_icon = with(icns_file(), 20, text("ic10"));
    const struct {
        const char* what;
        Format format;
        Bytes bytes;
        uint32_t width, height;
    } cases[] = {
        {"png", Format::kPng, png_file(20, 10), 20, 10},
        {"bmp, top-down: the height's magnitude", Format::kBmp, top_down, 3, 2},
        {"bmp with the core header's 16-bit fields", Format::kBmp, core_bmp, 3, 2},
        {"gif's logical screen", Format::kGif, gif_file(), 4, 3},
        {"jpeg's frame header", Format::kJpeg, jpeg_file(), 9, 6},
        {"ico: the largest image by its own header, not the directory's 256", Format::kIco, icon_file(1), 16, 16},
        {"cur", Format::kCur, icon_file(2), 16, 16},
        {"webp, VP8L", Format::kWebp, webp_file(), 20, 10},
        {"webp, VP8X's canvas", Format::kWebp, vp8x, 640, 480},
        {"webp, VP8 without its scale bits", Format::kWebp, vp8, 40, 30},
        {"ani whose anih gives no size: its first frame's", Format::kAni, animated_cursor({icon_file(2)}), 16, 16},
        {"ani whose anih gives a size", Format::kAni, animated_cursor({icon_file(2)}, 64, 48), 64, 48},
        {"icns: the largest icon type", Format::kIcns, icns_file(), 256, 256},
        {"icns of 1024x1024", Format::kIcns, largest_icon, 1024, 1024},
        {"icns of masks alone", Format::kIcns, only_masks, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(picture_length(c.format, c.bytes.data(), c.bytes.size(), 0), c.bytes.size());
        const PictureSize size = picture_size(c.format, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

}  // namespace
}  // namespace picx::pictures::testing
