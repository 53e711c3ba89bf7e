// Resources made into picture files: the file layouts byte for byte on tiny
// inputs, the damaged groups, the bitmap header's pixel offset for each
// header kind, what counts as a whole picture, and the file names.
#include <gtest/gtest.h>

#include "platform/peres/resource_pictures.h"
#include "tests/platform/peres/collected_pictures.h"

namespace picx::peres {
namespace {

using testing::collect_pictures;
using testing::CollectedPictures;
using testing::joined;

// Writes each value little-endian in `width` bytes, cutting off higher bits: le({1, 4}, 2) is 01
// 00 04 00. Widths other than 1 and 2 give four bytes.
std::vector<uint8_t> le(std::initializer_list<uint32_t> words, size_t width) {
    ByteWriter w;
    for (uint32_t v : words) {
        if (width == 1) w.u8(uint8_t(v));
        else if (width == 2) w.u16(uint16_t(v));
        else w.u32(v);
    }
    return w.take();
}
// A braced part such as {0} is a vector of that one byte, which is how the builders below add
// single bytes between longer parts.
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Adds no closing zero, and a literal stops at its first zero byte, so formats that need one
// append {0} themselves.
std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A 40-byte info header and `payload` bytes after it.
std::vector<uint8_t> dib(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t used, size_t payload) {
    ByteWriter w;
    w.u32(40);
    w.i32(width);
    w.i32(height);
    w.u16(1);
    w.u16(bits);
    w.u32(compression);
    // The image size and the two resolution fields, left at zero.
    w.zeros(12);
    // The number of palette colours, at offset 32; 0 stands for the full table of the bit depth.
    w.u32(used);
    w.u32(0);
    w.zeros(payload);
    return w.take();
}

// The resource only views `bytes`, so the vector must outlive the table. A temporary passed here
// would leave the view dangling, which is why the tests keep their images in named variables.
Resource resource(uint16_t type, ResourceId name, uint16_t language, const std::vector<uint8_t>& bytes, uint64_t at = 0) {
    return Resource{ResourceId::of(type), std::move(name), language, at, ByteView(bytes)};
}

// One string for all lines, so a single comparison checks their text, number and order, and a
// failure prints them together.
std::string all(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// Group entries in the group's order, each image byte for byte after the
// 16-byte entries; images without a header leave the size to the group.
TEST(ResourcePictures, IconGroupBecomesAnIconFile) {
    const std::vector<uint8_t> image_a = text("AAAAA"), image_b = text("BBB");
    // A group entry has 14 bytes and ends in a 2-byte image number; the icon file's entry has 16
    // and ends in a 4-byte offset instead.
    const std::vector<uint8_t> group = cat({le({0, 1, 2}, 2),
                                            le({32, 32, 16, 0}, 1), le({1, 4}, 2), le({5}, 4), le({9}, 2),
                                            le({0, 0, 0, 0}, 1), le({1, 32}, 2), le({3}, 4), le({4}, 2)});
    const std::vector<uint8_t> ours = text("not this language");
    ResourceTable table;
    // Image 9 exists in two languages, the wrong one first. The group's language is 0x0409, so
    // taking the first image with the right number would write the bytes of `ours`. Image 4 comes
    // before 9 here but after it in the group, whose order must win.
    table.resources = {resource(kIconImage, ResourceId::of(4), 0x0409, image_b),
                       resource(kIconImage, ResourceId::of(9), 0x0407, ours),
                       resource(kIconImage, ResourceId::of(9), 0x0409, image_a),
                       resource(kIconGroup, ResourceId::of(1), 0x0409, group, 1234)};
    const CollectedPictures out = collect_pictures(table);
    EXPECT_EQ(all(out.problems), "");
    ASSERT_EQ(out.pictures.size(), 1u);
    const ResourcePicture& p = out.pictures[0];
    EXPECT_EQ(p.file_name, "Icon_1.ico");
    EXPECT_EQ(p.format, "ico");
    EXPECT_EQ(p.file_offset, 1234u);
    EXPECT_EQ(p.width, 256u);  // 0 in a directory means 256
    EXPECT_EQ(p.height, 256u);
    // The images start after the directory at 6 + 2 * 16 = 38, and the second follows the first's
    // 5 bytes at 43.
    const std::vector<uint8_t> expected = cat({le({0, 1, 2}, 2),
                                               le({32, 32, 16, 0}, 1), le({1, 4}, 2), le({5, 38}, 4),
                                               le({0, 0, 0, 0}, 1), le({1, 32}, 2), le({3, 43}, 4),
                                               image_a, image_b});
    EXPECT_EQ(joined(p), expected);
}

// Hot spots from the images' first four bytes; sizes and the height from
// the image itself (a 40-byte header's height counts the mask too).
TEST(ResourcePictures, CursorGroupBecomesACursorFile) {
    // The hot spot 3,5 takes the first four bytes and the DIB follows. Its height of 48 is 24
    // colour rows and 24 mask rows.
    const std::vector<uint8_t> image = cat({le({3, 5}, 2), dib(24, 48, 1, 0, 0, 2)});
    // Cursor groups store width and height as 2-byte words, where icon groups use single bytes.
    const std::vector<uint8_t> group = cat({le({0, 2, 1}, 2), le({24, 24, 1, 1}, 2), le({uint32_t(image.size())}, 4), le({6}, 2)});
    ResourceTable table;
    table.resources = {resource(kCursorImage, ResourceId::of(6), 0, image), resource(kCursorGroup, ResourceId::of("ARROW"), 0, group)};
    const CollectedPictures out = collect_pictures(table);
    EXPECT_EQ(all(out.problems), "");
    ASSERT_EQ(out.pictures.size(), 1u);
    const ResourcePicture& p = out.pictures[0];
    EXPECT_EQ(p.file_name, "Cursor_ARROW.cur");
    EXPECT_EQ(p.width, 24u);
    EXPECT_EQ(p.height, 24u);
    // In a cursor file the hot spot stands where an icon has its planes and bits. The image is 46
    // bytes as a resource and 42 in the file, since its first four bytes have moved into the
    // directory entry at 22 - 16 = 6.
    const std::vector<uint8_t> expected = cat({le({0, 2, 1}, 2), le({24, 24, 0, 0}, 1), le({3, 5}, 2), le({uint32_t(image.size() - 4), 22}, 4),
                                               std::vector<uint8_t>(image.begin() + 4, image.end())});
    EXPECT_EQ(joined(p), expected);
}

// A group's problems make one line; the images that groups name and that are
// not there make one line for all groups of a kind, since one damaged
// directory of images leaves every group without them.
TEST(ResourcePictures, DamagedGroupsWriteWhatTheyCan) {
    // Two bytes are fewer than the four of a hot spot, so cursor image 5 exists but cannot be
    // used.
    const std::vector<uint8_t> image = text("IMG"), tiny_cursor = text("ab");
    // Names images 1 (there) and 2 (missing), and claims a third entry.
    const std::vector<uint8_t> group = cat({le({0, 1, 3}, 2), le({16, 16, 0, 0}, 1), le({1, 8}, 2), le({3}, 4), le({1}, 2),
                                            le({16, 16, 0, 0}, 1), le({1, 8}, 2), le({3}, 4), le({2}, 2)});
    // Its only image, 77, is missing, so group 11 gets no line of its own. It shows up in the
    // shared last line, both as the "1 more" named and as the group with nothing to write.
    const std::vector<uint8_t> lost = cat({le({0, 1, 1}, 2), le({16, 16, 0, 0}, 1), le({1, 8}, 2), le({3}, 4), le({77}, 2)});
    const std::vector<uint8_t> cursors = cat({le({0, 2, 1}, 2), le({16, 16, 1, 1}, 2), le({2}, 4), le({5}, 2)});
    // Shorter than the 6-byte directory header, so not even the count of entries can be read.
    const std::vector<uint8_t> short_group = text("abc");
    ResourceTable table;
    table.problems = {"a problem of the table"};
    table.resources = {resource(kIconImage, ResourceId::of(1), 0, image), resource(kCursorImage, ResourceId::of(5), 0, tiny_cursor),
                       resource(kIconGroup, ResourceId::of(10), 0, group), resource(kIconGroup, ResourceId::of(11), 0, lost),
                       resource(kCursorGroup, ResourceId::of(12), 0, cursors), resource(kIconGroup, ResourceId::of(13), 0, short_group)};
    const CollectedPictures out = collect_pictures(table);
    // Group 10 has 34 bytes: 6 for its header and 2 * 14 for entries, so the claimed third does
    // not fit. The line about missing images comes after all groups, because it sums up over them.
    EXPECT_EQ(all(out.problems),
              "a problem of the table\n"
              "icon group 10, language 0000: claims 3 images but only 2 fit in its 34 bytes\n"
              "cursor group 12, language 0000: cursor image 5 has no hot spot; left out; no image to write; skipped\n"
              "icon group 13, language 0000: 3 bytes cannot hold a group directory; skipped\n"
              "icon images not there: icon group 10, language 0000 names icon image 2, and 1 more are named; left out; 1 group "
              "with no image to write skipped\n");
    ASSERT_EQ(out.pictures.size(), 1u);
    // The count is rewritten to the one image that is there, not the three claimed, and its offset
    // follows from that: 6 + 16 = 22.
    EXPECT_EQ(joined(out.pictures[0]), cat({le({0, 1, 1}, 2), le({16, 16, 0, 0}, 1), le({1, 8}, 2), le({3, 22}, 4), image}));
}

// Groups naming one large image again and again would make pictures far
// larger than the file: each group takes an image once, and all pictures
// together stay within a bound of the file's size.
TEST(ResourcePictures, ASmallFileCannotAskForHugePictures) {
    // 614,400 bytes, so one picture of it (614,422 with its directory) fits the bound and a second
    // does not.
    const std::vector<uint8_t> image(600 * 1024, 0x5A);
    // Names image 1 three times: the first use is kept, the second is reported and the third only
    // counted as "1 more".
    const std::vector<uint8_t> group = cat({le({0, 1, 3}, 2),
                                            le({16, 16, 0, 0}, 1), le({1, 8}, 2), le({1}, 4), le({1}, 2),
                                            le({16, 16, 0, 0}, 1), le({1, 8}, 2), le({1}, 4), le({1}, 2),
                                            le({16, 16, 0, 0}, 1), le({1, 8}, 2), le({1}, 4), le({1}, 2)});
    ResourceTable table;
    // Set by hand to make the bound small: 8 * 1000 + 1,048,576 = 1,056,576 bytes. The table need
    // not match a real file for this test.
    table.file_size = 1000;
    table.resources = {resource(kIconImage, ResourceId::of(1), 0, image)};
    for (uint16_t id = 10; id < 14; ++id) table.resources.push_back(resource(kIconGroup, ResourceId::of(id), 0, group));
    const CollectedPictures out = collect_pictures(table);
    ASSERT_EQ(out.pictures.size(), 1u);
    EXPECT_EQ(out.pictures[0].size(), 6 + 16 + image.size());
    ASSERT_EQ(out.pictures[0].body.size(), 1u);
    EXPECT_EQ(out.pictures[0].body[0].data, image.data());  // the image itself, not a copy
    // Group 11 is the first past the bound and gets its own line; groups 12 and 13 are counted
    // together at the end. The repeated images are still reported for every group, whether its
    // picture is written or not.
    EXPECT_EQ(all(out.problems),
              "icon group 10, language 0000: names icon image 1 again; left out; 1 more image left out\n"
              "icon group 11, language 0000: names icon image 1 again; left out; 1 more image left out\n"
              "icon group 11, language 0000: the pictures would exceed 1056576 bytes in all (8 times the file's size); skipped\n"
              "icon group 12, language 0000: names icon image 1 again; left out; 1 more image left out\n"
              "icon group 13, language 0000: names icon image 1 again; left out; 1 more image left out\n"
              "2 more pictures skipped: they would exceed the same limit\n");
}

// Each picture goes to the sink as soon as it is made, after the table's
// problems and between the problems met before and after it.
TEST(ResourcePictures, EachPictureIsHandedOutAsItIsMade) {
    // Both callbacks write to one list, because the order between pictures and problems is what is
    // tested; two separate lists would lose it.
    struct Log : ResourcePictureSink {
        std::vector<std::string> events;
        void picture(const ResourcePicture& p) override { events.push_back(p.file_name); }
        void problem(const std::string& line) override { events.push_back(line); }
    };
    const std::vector<uint8_t> good = dib(1, 1, 24, 0, 0, 4), bad = text("tiny");
    ResourceTable table;
    table.problems = {"a problem of the table"};
    // The broken bitmap stands between two good ones, so its line must come between their names
    // and must not stop the third.
    table.resources = {resource(kBitmap, ResourceId::of(1), 0, good), resource(kBitmap, ResourceId::of(2), 0, bad),
                       resource(kBitmap, ResourceId::of(3), 0, good)};
    Log log;
    make_resource_pictures(table, log);
    const std::vector<std::string> expected = {"a problem of the table", "Bitmap_1.bmp",
                                               "bitmap 2, language 0000: 4 bytes cannot hold a bitmap header; skipped", "Bitmap_3.bmp"};
    EXPECT_EQ(log.events, expected);
}

// The file header's pixel offset: 14 + the header + masks outside it + the
// colour table, for each kind of header.
TEST(ResourcePictures, BitmapFileHeaderFindsThePixels) {
    // The old 12-byte header has 16-bit sizes and 3-byte colours. At 4 bits its table is 16 * 3 =
    // 48 bytes, so the pixels start at 14 + 12 + 48 = 74.
    ByteWriter core;
    core.u32(12);
    core.u16(3);
    core.u16(2);
    core.u16(1);
    core.u16(4);
    core.zeros(16 * 3 + 4);
    ByteWriter v5;
    v5.u32(124);
    // A negative height means rows stored from the top down; the size reported must still be 2.
    v5.i32(2);
    v5.i32(-2);
    v5.u16(1);
    v5.u16(32);
    // Compression 3 means bit fields. After a 40-byte header they add 12 bytes of masks; this
    // header already contains them, so nothing may be added.
    v5.u32(3);
    // The rest of the header after the 20 bytes written so far, then 2 * 2 pixels of 4 bytes.
    v5.zeros(124 - 20 + 16);
    const struct {
        const char* what;
        std::vector<uint8_t> dib;
        uint32_t pixels_at;
        uint32_t width, height;
    } cases[] = {
        {"8 bits, full table", dib(5, 3, 8, 0, 0, 256 * 4 + 24), 14 + 40 + 1024, 5, 3},
        {"4 bits, 3 colours used", dib(2, 2, 4, 0, 3, 3 * 4 + 8), 14 + 40 + 12, 2, 2},
        {"24 bits, no table", dib(4, -2, 24, 0, 0, 24), 14 + 40, 4, 2},
        {"16 bits with bit fields", dib(4, 1, 16, 3, 0, 12 + 8), 14 + 40 + 12, 4, 1},
        {"32 bits with alpha bit fields", dib(1, 1, 32, 6, 0, 16 + 4), 14 + 40 + 16, 1, 1},
        {"core header, 3-byte colours", core.take(), 14 + 12 + 16 * 3, 3, 2},
        {"v5 header holds its masks", v5.take(), 14 + 124, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceTable table;
        table.resources = {resource(kBitmap, ResourceId::of(1), 0, c.dib)};
        const CollectedPictures out = collect_pictures(table);
        EXPECT_EQ(all(out.problems), "");
        ASSERT_EQ(out.pictures.size(), 1u);
        const std::vector<uint8_t> f = joined(out.pictures[0]);
        ASSERT_EQ(f.size(), 14 + c.dib.size());
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        // The size field counts the 14-byte file header too.
        EXPECT_EQ(load_u32le(&f[2]), f.size());
        EXPECT_EQ(load_u32le(&f[6]), 0u);
        EXPECT_EQ(load_u32le(&f[10]), c.pixels_at);
        EXPECT_TRUE(std::equal(c.dib.begin(), c.dib.end(), f.begin() + 14));
        EXPECT_EQ(out.pictures[0].width, c.width);
        EXPECT_EQ(out.pictures[0].height, c.height);
    }
}

TEST(ResourcePictures, BrokenBitmapsAreSkippedAndNamed) {
    // These offsets count from the DIB's start, without the file header: 40 + 256 * 4 = 1064. The
    // last case needs 64-bit arithmetic: 40 + 4 * 4,294,967,295 = 17,179,869,220, while in 32 bits
    // it would wrap to 36 and seem to lie inside the 40 bytes.
    const struct {
        std::vector<uint8_t> dib;
        const char* problem;
    } cases[] = {
        {text("tiny"), "bitmap 1, language 0000: 4 bytes cannot hold a bitmap header; skipped"},
        {cat({le({20}, 4), std::vector<uint8_t>(16, 0)}), "bitmap 1, language 0000: its header size 20 is no bitmap header's; skipped"},
        {dib(16, 16, 8, 0, 0, 10), "bitmap 1, language 0000: its pixels would start at 1064, past its 50 bytes; skipped"},
        {dib(1, 1, 8, 0, 0xFFFFFFFF, 0), "its pixels would start at 17179869220, past its 40 bytes"},
    };
    for (const auto& c : cases) {
        ResourceTable table;
        table.resources = {resource(kBitmap, ResourceId::of(1), 0, c.dib)};
        const CollectedPictures out = collect_pictures(table);
        EXPECT_TRUE(out.pictures.empty());
        // A search rather than an equality, since the last case gives only the middle of its line.
        EXPECT_NE(all(out.problems).find(c.problem), std::string::npos) << all(out.problems);
    }
}

// Minimal files of each format; compressed data is not checked, only each
// format's structure up to its end (and a PNG's CRCs, bitwise here).
std::vector<uint8_t> png(uint32_t w, uint32_t h) {
    // PNG numbers are big-endian, so le() cannot write them.
    auto be = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
    auto chunk = [&be](const std::string& type, const std::vector<uint8_t>& data) {
        // The CRC covers the chunk's type and data but not its length, so the length is added only
        // afterwards.
        const std::vector<uint8_t> body = cat({text(type), data});
        uint32_t crc = 0xFFFFFFFFu;
        for (const uint8_t byte : body) {
            crc ^= byte;
            for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return cat({be(uint32_t(data.size())), body, be(~crc)});
    };
    return cat({text("\x89PNG\r\n\x1a\n"), chunk("IHDR", cat({be(w), be(h), {8, 6, 0, 0, 0}})), chunk("IDAT", {0x78, 0x01}),
                chunk("IEND", {})});
}
std::vector<uint8_t> gif() {
    // The flag byte 0x80 announces a global table of two colours, 6 bytes. The image data is a
    // code size, one sub-block of two bytes and the 0 that ends the sub-blocks; 0x3B is the
    // trailer.
    return cat({text("GIF89a"), le({4, 3}, 2), {0x80, 0, 0}, std::vector<uint8_t>(6, 0x11),  // 2-colour table
                {0x21, 0xF9, 4, 1, 0, 0, 0, 0},                                            // extension
                {0x2C}, le({0, 0, 4, 3}, 2), {0}, {2, 2, 0x4C, 0x01, 0}, {0x3B}});
}
std::vector<uint8_t> jpeg() {
    // The frame header gives height before width: 6, then 9. In the scan, FF 00 is a stuffed data
    // byte and FF D0 a restart marker; a reader that takes either for the end would stop too
    // early, before FF D9.
    return {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 'Q', 'T', 0xFF, 0xC0, 0, 11, 8, 0, 6, 0, 9, 1, 1, 0x11, 0,
            0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9};
}
std::vector<uint8_t> bmp_file() {
    const std::vector<uint8_t> d = dib(3, 2, 24, 0, 0, 24);  // two rows of 9 bytes, padded to 12
    return cat({text("BM"), le({uint32_t(14 + d.size()), 0, 54}, 4), d});
}
// A 16x16 1-bit icon whose directory says 48x256: the size comes from the
// image's own header (its height counts the mask rows).
std::vector<uint8_t> ico_file() {
    // Palette 2 * 4 bytes, then 16 rows of 4 bytes for the pixels and as many for the mask.
    const std::vector<uint8_t> image = dib(16, 32, 1, 0, 0, 8 + 64 + 64);  // colours, pixels, mask
    return cat({le({0, 1, 1}, 2), le({48, 0, 0, 0}, 1), le({1, 32}, 2), le({uint32_t(image.size()), 22}, 4), image});
}

// A 3x2 TIFF of one strip: header, an IFD of four entries, its 6 bytes.
std::vector<uint8_t> tiff_file() {
    // The IFD starts at 8 and takes 2 + 4 * 12 + 4 = 54 bytes, so the strip lies at 62, the value
    // of tag 273. Its 6 bytes, tag 279, reach the file's end exactly, so one byte more or less
    // breaks the match.
    return cat({text("II*"), {0}, le({8}, 4), le({4}, 2), le({256, 3}, 2), le({1, 3}, 4), le({257, 3}, 2), le({1, 2}, 4),
                le({273, 4}, 2), le({1, 62}, 4), le({279, 4}, 2), le({1, 6}, 4), le({0}, 4), std::vector<uint8_t>(6, 0x55)});
}
// Two of those JPEGs as an MPO: the first's APP2 "MPF" index (its header at
// 10, its entries at 50 from there) lists both.
std::vector<uint8_t> mpo_file() {
    const std::vector<uint8_t> j = jpeg();
    // The start marker, APP2 marker and length take 6 bytes, "MPF" with its zero 4, the index 50
    // and its two entries 32. The JPEG's own 2-byte start marker is already counted, hence the -
    // 2: 92 + 40 - 2 = 130.
    const uint32_t first_size = 6 + 4 + 50 + 32 + uint32_t(j.size()) - 2;
    // Offsets in the index count from its own header at byte 10, so the second JPEG at 130 is
    // listed as 120. The first is listed with offset 0.
    return cat({{0xFF, 0xD8, 0xFF, 0xE2, 0, 2 + 4 + 50 + 32}, text("MPF"), {0}, text("II*"), {0}, le({8}, 4), le({3}, 2),
                le({0xB000, 7}, 2), le({4}, 4), text("0100"), le({0xB001, 4}, 2), le({1, 2}, 4), le({0xB002, 7}, 2),
                le({32, 50, 0}, 4), le({0x20030000, first_size, 0, 0, 0x00020002, uint32_t(j.size()), first_size - 10, 0}, 4),
                std::vector<uint8_t>(j.begin() + 2, j.end()), j});
}

// A WMF as the GDI keeps one, without a placeable header: the standard
// header (16 words, the largest record 4), META_SETBKMODE, the end record.
std::vector<uint8_t> wmf_file() {
    // Sizes count in 16-bit words: 9 for the header, 4 for the first record and 3 for the end
    // record make the 16 in the header.
    return cat({le({1, 9, 0x0300, 16, 0, 0, 4, 0, 0}, 2), le({4}, 4), le({0x0102, 1}, 2), le({3}, 4), le({0}, 2)});
}

TEST(ResourcePictures, WholePicturesAreFoundByTheirStructure) {
    // Both take the vector by value, so each case changes its own copy.
    auto plus = [](std::vector<uint8_t> v, uint8_t b) { v.push_back(b); return v; };
    auto cut = [](std::vector<uint8_t> v) { v.pop_back(); return v; };
    // Most of the null cases differ from a good file by a byte or two at the end, so that only the
    // format's structure can tell. In the bitmap whose rows do not fit, the size field is right
    // (14 + 40 + 16 = 70) and only the 24 bytes that its rows need are missing.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* format;  // null: no whole picture
        uint32_t width, height;
    } cases[] = {
        {"png", png(7, 5), "png", 7, 5},
        {"gif", gif(), "gif", 4, 3},
        {"jpeg with stuffing and a restart", jpeg(), "jpg", 9, 6},
        {"bmp", bmp_file(), "bmp", 3, 2},
        {"ico", ico_file(), "ico", 16, 16},
        {"tiff", tiff_file(), "tif", 3, 2},
        {"mpo: not its first JPEG", mpo_file(), "mpo", 9, 6},
        {"wmf of a standard header alone: no size", wmf_file(), "wmf", 0, 0},
        {"wmf with a word after its end record", plus(plus(wmf_file(), 0), 0), nullptr, 0, 0},
        {"tiff whose strip runs past the end", cut(tiff_file()), nullptr, 0, 0},
        {"tiff with a byte after its strip", plus(tiff_file(), 1), nullptr, 0, 0},
        {"mpo whose second JPEG is cut short", cut(mpo_file()), nullptr, 0, 0},
        {"png with a byte after IEND", plus(png(7, 5), 0), nullptr, 0, 0},
        {"png cut short", cut(png(7, 5)), nullptr, 0, 0},
        {"gif without its trailer", cut(gif()), nullptr, 0, 0},
        {"jpeg without its end", cut(cut(jpeg())), nullptr, 0, 0},
        {"jpeg with a byte after its end", plus(jpeg(), 0), nullptr, 0, 0},
        {"bmp whose size field disagrees", plus(bmp_file(), 0), nullptr, 0, 0},
        {"ico whose image runs past the end", cut(ico_file()), nullptr, 0, 0},
        {"ico with bytes after its last image", plus(ico_file(), 0), nullptr, 0, 0},
        {"ico whose image is neither a PNG nor a bitmap",
         cat({le({0, 1, 1}, 2), le({48, 0, 0, 0}, 1), le({1, 32}, 2), le({4, 22}, 4), text("data")}), nullptr, 0, 0},
        {"bmp whose rows do not fit its size",
         cat({text("BM"), le({70, 0, 54}, 4), dib(3, 2, 24, 0, 0, 16)}), nullptr, 0, 0},
        {"text", text("just some words"), nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResourceTable table;
        // A numbered type that is no picture type, so the format can come only from the bytes.
        table.resources = {resource(10, ResourceId::of(3), 0, c.bytes)};
        const CollectedPictures out = collect_pictures(table);
        if (c.format == nullptr) {
            // Only the absence of a picture is required here; whether a problem is reported is
            // left open.
            EXPECT_TRUE(out.pictures.empty());
            continue;
        }
        ASSERT_EQ(out.pictures.size(), 1u);
        EXPECT_EQ(out.pictures[0].format, c.format);
        EXPECT_EQ(out.pictures[0].file_name, std::string("Resource_10_3.") + c.format);
        // The picture is the resource's bytes unchanged, with no header added or rebuilt.
        EXPECT_EQ(joined(out.pictures[0]), c.bytes);
        EXPECT_EQ(out.pictures[0].width, c.width);
        EXPECT_EQ(out.pictures[0].height, c.height);
    }
}

// An icon group's listed size is its largest image's own, whatever the
// group says (compilers write 256x256 for any large image); the directory
// goes into the file as the group has it.
TEST(ResourcePictures, IconSizeComesFromTheImages) {
    // The tall image is 194 by 626 / 2 = 313, more than a directory byte can say. Eight bytes
    // after each header are far too few for the pixels, so the size has to come from the header
    // alone.
    const std::vector<uint8_t> tall = dib(194, 626, 32, 0, 0, 8), small = dib(16, 32, 1, 0, 0, 8);
    const std::vector<uint8_t> large_png = png(64, 48);
    const std::vector<uint8_t> entry_256 = cat({le({0, 0, 0, 0}, 1), le({1, 32}, 2)}), entry_16 = cat({le({16, 16, 0, 0}, 1), le({1, 1}, 2)});
    // The largest image is second in this group and first in the next, so its position cannot
    // decide the size.
    const std::vector<uint8_t> bitmaps = cat({le({0, 1, 2}, 2), entry_16, le({uint32_t(small.size())}, 4), le({2}, 2),
                                              entry_256, le({uint32_t(tall.size())}, 4), le({1}, 2)});
    const std::vector<uint8_t> with_png = cat({le({0, 1, 2}, 2), entry_256, le({uint32_t(large_png.size())}, 4), le({3}, 2),
                                               entry_16, le({uint32_t(small.size())}, 4), le({2}, 2)});
    ResourceTable table;
    table.resources = {resource(kIconImage, ResourceId::of(1), 0, tall), resource(kIconImage, ResourceId::of(2), 0, small),
                       resource(kIconImage, ResourceId::of(3), 0, large_png), resource(kIconGroup, ResourceId::of(102), 0, bitmaps),
                       resource(kIconGroup, ResourceId::of(103), 0, with_png)};
    const CollectedPictures out = collect_pictures(table);
    EXPECT_EQ(all(out.problems), "");
    ASSERT_EQ(out.pictures.size(), 2u);
    EXPECT_EQ(format_message("%ux%u", out.pictures[0].width, out.pictures[0].height), "194x313");
    EXPECT_EQ(format_message("%ux%u", out.pictures[1].width, out.pictures[1].height), "64x48");
    const std::vector<uint8_t>& head = out.pictures[0].head;
    // Only the first 8 bytes of each 16-byte entry are compared below, at 6 and at 22: the group's
    // size, planes and bits. The byte count and offset after them are the writer's own.
    ASSERT_EQ(head.size(), 6u + 2 * 16);
    EXPECT_EQ(std::vector<uint8_t>(head.begin() + 6, head.begin() + 14), entry_16);
    EXPECT_EQ(std::vector<uint8_t>(head.begin() + 22, head.begin() + 30), entry_256);
}

TEST(ResourcePictures, NamesAreSafeAndDistinct) {
    const std::vector<uint8_t> b = bmp_file(), p = png(1, 1);
    const std::vector<uint8_t> d = dib(1, 1, 24, 0, 0, 4);
    ResourceTable table;
    // Each byte outside the safe set becomes "_", so the three bytes of the last named bitmap give
    // three of them, and an empty name becomes a single "_". Names that then agree, even if only
    // when case is ignored, get "_2", while one number in two languages is told apart by its
    // language.
    table.resources = {
        resource(kBitmap, ResourceId::of("..\\..\\x/../ESC"), 0, d),
        resource(kBitmap, ResourceId::of(".._.._x_.._ESC"), 0, d),  // the same safe name
        resource(kBitmap, ResourceId::of(std::string(200, 'L')), 0, d),
        resource(kBitmap, ResourceId::of(""), 0, d),
        resource(kBitmap, ResourceId::of("CON"), 0, d),
        resource(kBitmap, ResourceId::of("con"), 0, d),  // differs only in case
        resource(kBitmap, ResourceId::of("\xE5\x9B\xBE"), 0, d),
        resource(kBitmap, ResourceId::of(5), 0x0409, d),
        resource(kBitmap, ResourceId::of(5), 0x0804, d),
        Resource{ResourceId::of("../PNG"), ResourceId::of("A:B"), 0, 0, ByteView(p)},
    };
    std::vector<std::string> names;
    // The reference to the member keeps the temporary result alive for the whole loop. Names are
    // taken in the table's order, on which the "_2" endings depend.
    for (const ResourcePicture& pic : collect_pictures(table).pictures) names.push_back(pic.file_name);
    const std::vector<std::string> expected = {
        "Bitmap_______x____ESC.bmp", "Bitmap_______x____ESC_2.bmp", "Bitmap_" + std::string(kSafeNameLength, 'L') + ".bmp",
        "Bitmap__.bmp", "Bitmap_CON.bmp", "Bitmap_con_2.bmp", "Bitmap____.bmp", "Bitmap_5_0409.bmp", "Bitmap_5_0804.bmp",
        "Resource____PNG_A_B.png"};
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace picx::peres
