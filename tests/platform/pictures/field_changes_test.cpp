// The picture rules field by field: small files of each format written here,
// each with one field changed at a time, and what the rule then says (0: no
// picture). Offsets are from the mark; each base file's length is pinned.
#include <gtest/gtest.h>

#include <zlib.h>

#include <tuple>

#include "format/bytes.h"
#include "tests/platform/pictures/picture_bytes.h"

namespace picx::pictures::testing {
namespace {

// One row of a change table. `value` overwrites as many bytes as it holds, beginning at `at`, and
// moves nothing, so the changed file keeps the base's length and the offsets of its other fields.
struct Change {
    // Printed when the row fails, so it has to say which field was changed and why the result
    // follows.
    const char* field;
    // Counted from the first byte of the base file. An offset must be worked out again when a
    // builder gains or loses a byte before it, which is why the tests pin each base's length
    // first.
    size_t at;
    Bytes value;
    // The whole picture's length in bytes. It can be shorter than the base, as when a changed
    // count or length ends the picture early, and 0 means that the rule refuses the bytes.
    size_t expected;
};

// Each change alone on `base`, the bytes exactly as long as the result, so
// that the sanitizers see a read past them.
void expect_changes(Format format, const Bytes& base, const std::vector<Change>& changes) {
    // The unchanged base has to be a picture of its full length. Without this check, a base that
    // the rule refuses for some other reason would make every row expecting 0 pass for nothing.
    EXPECT_EQ(picture_length(format, base.data(), base.size(), 0), base.size()) << "the base file";
    // Each row starts again from `base`, so rows do not add up and may stand in any order. A
    // failed row is reported under its field and the loop goes on to the next.
    for (const Change& c : changes) {
        const Bytes bytes = with(base, c.at, c.value);
        EXPECT_EQ(picture_length(format, bytes.data(), bytes.size(), 0), c.expected) << c.field;
    }
}

// Signature, IHDR (13 bytes), IDAT (2 bytes), IEND: 59 bytes.
Bytes png_file(uint32_t width, uint32_t height) {
    // After the 8-byte signature the chunks start at 8 (IHDR), 33 (IDAT) and 47 (IEND). A chunk is
    // a length of 4 bytes, a type of 4, its data and a CRC of 4, so IHDR takes 12 + 13 = 25 bytes,
    // IDAT 14 and IEND 12. The five bytes behind the sizes are depth 8, colour type 6 and three
    // zeros. The IDAT's two bytes are a zlib header with no pixels behind it, which is enough for
    // a rule that walks chunks and does not inflate them.
    return cat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, png_chunk("IHDR", cat({be({width, height}, 4), {8, 6, 0, 0, 0}})),
                png_chunk("IDAT", {0x78, 0x01}), png_chunk("IEND", {})});
}

// Walks the chunk fields in file order, then checks what may stand between IHDR and IDAT, and last
// the separate question that whole_but_its_end answers for a PNG that lacks its IEND.
TEST(FieldChanges, Png) {
    const Bytes png = png_file(20, 10);
    // The offsets in the table hold for this length: IHDR's CRC is at 29, IDAT's type at 37 and
    // its CRC at 43, IEND's type at 51 and its CRC at 55.
    ASSERT_EQ(png.size(), 59u);
    // A length of 100 at 33 would put the chunk's end at 41 + 100 + 4 = 145, past the 59 bytes.
    // The row with "idat" leaves the file with no IDAT and is still 59 bytes long: a small first
    // letter makes a chunk ancillary, and this rule does not ask for an IDAT, while
    // whole_but_its_end below does.
    expect_changes(Format::kPng, png,
                   {
                       {"signature's last byte", 7, {'\r'}, 0},
                       {"IHDR's length 14", 8, be({14}, 4), 0},
                       {"IHDR's type IHDr", 12, text("IHDr"), 0},
                       {"IHDR's CRC", 29, be({0}, 4), 0},
                       {"IHDR's data under its CRC", 16, be({0}, 4), 0},
                       {"IDAT's CRC", 43, be({0}, 4), 0},
                       {"IDAT's data under its CRC (other bytes inside the chunk)", 41, {0x79}, 0},
                       {"IDAT's length 2^31", 33, be({0x80000000}, 4), 0},
                       {"IDAT's length past the limit", 33, be({100}, 4), 0},
                       {"IDAT's type with a digit", 37, text("ID4T"), 0},
                       {"IDAT's type with a space", 37, text("IDA "), 0},
                       {"IDAT's type in lower case: an ancillary chunk, its CRC not checked", 37, text("idat"), 59},
                       {"IEND's length 1: its CRC runs past the limit", 47, be({1}, 4), 0},
                       {"IEND's type IENd: the chunks run on past the limit", 51, text("IENd"), 0},
                       {"IEND's CRC, the same in every PNG: a cut PNG's tail is none", 55, be({0}, 4), 0},
                   });
    // The picture ends with the first IEND, whatever follows.
    const Bytes two = cat({png, png});
    EXPECT_EQ(picture_length(Format::kPng, two.data(), two.size(), 0), 59u);
    // PLTE is critical too; an ancillary chunk's CRC is a decoder's warning,
    // not the end of the picture.
    const Bytes head(png.begin(), png.begin() + 33), tail(png.begin() + 33, png.end());
    // Both chunks have 3 bytes of data and so are 15 bytes long, with the CRC at 8 + 3 = 11. The
    // rows below damage it by writing 0 there, which works as long as the true CRC's first byte is
    // not 0; a change to the data has to keep that so.
    const Bytes palette = png_chunk("PLTE", {1, 2, 3}), note = png_chunk("tEXt", text("k=v"));
    // The inserted chunk goes in at 33, between IHDR and IDAT. An accepted row is therefore 59 +
    // 15 = 74 bytes long, the inserted chunk included, even when the text chunk's CRC is wrong.
    const struct {
        const char* what;
        Bytes bytes;
        size_t expected;
    } cases[] = {
        {"a palette", cat({head, palette, tail}), 59 + 15},
        {"a palette of a wrong CRC", cat({head, with(palette, 11, {0}), tail}), 0},
        {"a text chunk of a wrong CRC", cat({head, with(note, 11, {0}), tail}), 59 + 15},
    };
    for (const auto& c : cases) EXPECT_EQ(picture_length(Format::kPng, c.bytes.data(), c.bytes.size(), 0), c.expected) << c.what;

    // Bytes whose end is the picture's (an archive's member): a PNG whose
    // chunks run to that end without IEND is whole but for its end; a cut
    // chunk, a wrong CRC, no IDAT or an IEND are not.
    const Bytes no_end(png.begin(), png.begin() + 47), no_idat(png.begin(), png.begin() + 33);
    // `no_end` is the first 47 bytes, up to the end of the IDAT's CRC, and `no_idat` stops at 33,
    // behind IHDR. Cutting one byte more, to 46, leaves the CRC incomplete, so that row counts as
    // a cut chunk.
    const struct {
        const char* what;
        Bytes bytes;
        bool whole;
    } ends[] = {
        {"chunks to the end, no IEND", no_end, true},
        {"and a text chunk after the IDAT", cat({no_end, note}), true},
        {"the IDAT cut short", Bytes(png.begin(), png.begin() + 46), false},
        {"the IDAT's CRC wrong", with(no_end, 43, be({0}, 4)), false},
        {"no IDAT", no_idat, false},
        {"with its IEND (a picture by the rule)", png, false},
    };
    for (const auto& c : ends) {
        // Asks something only of the rows marked whole: for those picture_length must give 0,
        // since without an IEND they are no picture by the rule. For the other rows both sides are
        // false, so the complete PNG, whose length is 59, passes here as well.
        EXPECT_EQ(picture_length(Format::kPng, c.bytes.data(), c.bytes.size(), 0) == 0 && c.whole, c.whole) << c.what;
        EXPECT_EQ(whole_but_its_end(Format::kPng, c.bytes.data(), c.bytes.size()), c.whole) << c.what;
        // The same bytes asked about as a GIF have to be refused, so the answer depends on the
        // format given and not on the bytes alone.
        EXPECT_FALSE(whole_but_its_end(Format::kGif, c.bytes.data(), c.bytes.size())) << c.what;
    }
}

// File header, 40-byte info header, two rows of three 24-bit pixels: 78 bytes.
Bytes bmp_file() {
    // The file header holds the size at 2 and the pixels' offset, 54, at 10. The info header
    // starts at 14 with its own size, then width at 18, height at 22, planes at 26, bits at 28 and
    // compression at 30. A row of three pixels has 9 bytes, padded to 12, so two rows take 24 and
    // 54 + 24 = 78.
    return cat({text("BM"), le({78, 0, 54, 40, 3, 2}, 4), le({1, 24}, 2), le({0, 24, 0, 0, 0, 0}, 4), Bytes(24, 0x80)});
}

// The rule has to weigh three lengths against each other: the file size in the header, the place
// of the pixels and the bytes that the rows need.
TEST(FieldChanges, Bmp) {
    const Bytes bmp = bmp_file();
    ASSERT_EQ(bmp.size(), 78u);
    // With a file size of 77 the rows, which end at 78, no longer fit. Pixels at 53 would start
    // inside the headers, which end at 14 + 40 = 54. A negative height is allowed and counts by
    // its magnitude, but a negative width is refused. An info size of 16 still gives 78, since the
    // rows' size follows from the fields such a header does have.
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
    // The header and screen fields take 13 bytes, with the flags at 10. The colour table is at 13,
    // the extension at 19, the image descriptor at 27, the LZW minimum code size at 37, its
    // sub-block's length at 38, the closing empty sub-block at 41 and the trailer at 42.
    return cat({text("GIF89a"), le({4, 3}, 2), {0x80, 0, 0}, Bytes(6, 0x11), {0x21, 0xF9, 4, 1, 0, 0, 0, 0},
                {0x2C}, le({0, 0, 4, 3}, 2), {0}, {2, 2, 0x4C, 0x01, 0}, {0x3B}});
}

// A GIF states no total length, so the rule has to step over tables, extensions and sub-blocks by
// their own sizes until it reaches the trailer. A wrong size shows up as a wrong byte where the
// next block should start.
TEST(FieldChanges, Gif) {
    const Bytes gif = gif_file();
    ASSERT_EQ(gif.size(), 43u);
    // Flags of 0x80 mean a table of 2 colours, 6 bytes, and 0x81 means 4 colours, 12 bytes. With
    // 0x81 the table ends at 25, inside the extension, where a 0 stands and not a block
    // introducer. A local table at 37 takes the 6 bytes up to the end, trailer included. Minimum
    // code sizes of 2 and 11 pass here, while 1 and 12 are refused.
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
    // The inserted comment extension has 3 + 6 + 1 = 10 bytes, so the file is 53 long and a second
    // "GIF89a" stands at 22. Getting the full length back shows that the walk passes over a
    // sub-block by its size and does not stop at what looks like a new file.
    EXPECT_EQ(picture_length(Format::kGif, comment.data(), comment.size(), 0), comment.size());
}

// SOI, DQT (its tables are not looked at), a baseline frame of 9x6 with one
// component, a scan whose data holds a stuffed zero and a restart marker,
// EOI: 40 bytes.
Bytes jpeg_file() {
    // The segments start at 0 (SOI), 2 (DQT), 8 (frame) and 21 (scan), the scan's data at 31 and
    // EOI at 38. The frame's length 11 is 8 plus 3 for its one component. Its lines, 6, come
    // before its samples per line, 9, so the picture is 9 wide and 6 high.
    return {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 'Q', 'T', 0xFF, 0xC0, 0, 11, 8, 0, 6, 0, 9, 1, 1, 0x11, 0,
            0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9};
}

// Between segments the rule steps by their lengths; inside a scan there is no length, so it has to
// look for the next real marker. The rows cover both ways, and the order in which tables, frame
// and scan must come.
TEST(FieldChanges, Jpeg) {
    const Bytes jpeg = jpeg_file();
    ASSERT_EQ(jpeg.size(), 40u);
    // A segment's length counts its own 2 bytes, so 1 is too small, and 0x100 at 4 would end at
    // 260, past the 40 bytes. Two components need a frame length of 8 + 6 = 14, not 11. In the
    // scan's data FF 00 and the restart markers are passed over, while an SOI there ends the
    // attempt. C4, C8 and CC lie among the frame markers' codes but stand for no frame, so each
    // leaves the scan without one.
    expect_changes(Format::kJpeg, jpeg,
                   {
                       {"mark FF D8 FE", 2, {0xFE}, 0},
                       {"SOI again between segments", 3, {0xD8}, 0},
                       {"DQT's length 1", 4, be({1}, 2), 0},
                       {"DQT's length past the limit", 4, be({0x100}, 2), 0},
                       {"DQT made an APP0: the tables live elsewhere, as a TIFF's strips' do", 3, {0xE0}, 0},
                       {"DQT made a DHT: still no quantization tables", 3, {0xC4}, 0},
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
    // The two fill bytes go in at 8, before the FF of the frame's marker, and the length grows
    // from 40 to 42.
    EXPECT_EQ(picture_length(Format::kJpeg, filled.data(), filled.size(), 0), 42u);
    // An EOI before any scan: tables alone are no picture.
    const Bytes tables = {0xFF, 0xD8, 0xFF, 0xDB, 0, 4, 'Q', 'T', 0xFF, 0xD9};
    // The bytes are well formed from SOI to EOI, so their refusal rests on the missing frame and
    // scan and not on a broken segment.
    EXPECT_EQ(picture_length(Format::kJpeg, tables.data(), tables.size(), 0), 0u);
}

// A 16x16 1-bit image as an icon stores it: info header (height 32, counting
// the mask), 2 colours, 16 rows of pixels and 16 of mask, 4 bytes each.
Bytes icon_bitmap(uint32_t width = 16, uint32_t height = 32) {
    // 40 bytes of header, 8 of palette, 64 of pixels and 64 of mask make 176. A row of 16 one-bit
    // pixels is 2 bytes, padded to 4. The arguments change the header's fields alone: the bytes
    // behind it stay those of a 16x16 image, whatever sizes are passed.
    return cat({le({40, width, height}, 4), le({1, 1}, 2), le({0, 128, 0, 0, 0, 0}, 4), Bytes(8 + 64 + 64, 0x55)});
}

// Directory of two images: a 20x10 PNG (59 bytes at 38), a bitmap (176 bytes
// at 97); 273 bytes. The directory says 256x256 for the PNG (0 means 256).
Bytes icon_file(uint16_t type) {
    // A directory entry has 16 bytes, with the image's size at + 8 and its offset at + 12. The
    // entries start at 6 and 22, so these fields are at 14 and 18 for the PNG and at 30 and 34 for
    // the bitmap. The images join without a gap: 38 + 59 = 97 and 97 + 176 = 273.
    return cat({le({0, type, 2}, 2), {0, 0, 0, 0}, le({1, 32}, 2), le({59, 38}, 4), {16, 16, 2, 0}, le({1, 1}, 2),
                le({176, 97}, 4), png_file(20, 10), icon_bitmap()});
}

// An icon's length is not written in it: it is the farthest end among the images that its
// directory names, once each image has been checked by its own kind's rule. The order of the
// images and the directory's own sizes and colours do not count.
TEST(FieldChanges, IcoAndCur) {
    const Bytes ico = icon_file(1);
    ASSERT_EQ(ico.size(), 273u);
    // The PNG may have a byte to spare (size 60) but must not lose one (size 58). The bitmap's
    // checks compare the bytes its rows need with the 176 it has: at width 64 a row of pixels
    // takes 8 bytes, so the pixels alone need 128. A height of 16 needs fewer bytes than there
    // are, and the length stays 273 because the directory's size and offset decide the end.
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
    // The bitmap now lies at 38 and the PNG at 38 + 176 = 214, with the directory's offsets
    // changed to match. The last entry's image ends at 214 and the first entry's at 273, so taking
    // the last entry for the end would give the wrong length.
    const Bytes reordered = cat({Bytes(swapped.begin(), swapped.begin() + 38), icon_bitmap(), png_file(20, 10)});
    EXPECT_EQ(picture_length(Format::kIco, reordered.data(), reordered.size(), 0), 273u);

    // A 2x2 32-bit image whose writer left the mask out (alpha stands for
    // it): 16 bytes of colour rows after the info header; 78 bytes.
    const Bytes maskless = cat({le({0, 1, 1}, 2), {2, 2, 0, 0}, le({1, 32}, 2), le({56, 22, 40, 2, 4}, 4), le({1, 32}, 2),
                                le({0, 16, 0, 0, 0, 0}, 4), Bytes(16, 0x80)});
    // The one image is at 22 and has 56 bytes: the 40-byte header and two rows of 8. Its header
    // gives height 4 although it has no mask, so the stored height is halved whether mask rows are
    // there or not.
    ASSERT_EQ(maskless.size(), 78u);
    // At 24 bits a row is 6 bytes, padded to 8, so the colours still take 16, but the mask is now
    // required: 2 rows of 4 bytes bring the need to 40 + 16 + 8 = 64, more than the 56 given. At
    // 32 bits the mask may be missing, but the colour rows may not lose a byte.
    expect_changes(Format::kIco, maskless,
                   {
                       {"24 bits: the mask rows are missing", 36, le({24}, 2), 0},
                       {"size one byte short of the colour rows", 14, le({55}, 4), 0},
                   });

    // The same two images under type 2. The few rows below cover what differs from an icon: the
    // type itself and the two fields at 10 and 12, which hold a cursor's hot spot and accept any
    // value.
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
    // The directory ends at 38 and the bytes at 273. The rows below move one size or offset across
    // the limits that follow: 12 bytes for the smallest image, 38 for the first allowed place and
    // 273 for the last allowed end.
    const Bytes ico = icon_file(1);
    // In the five-entry row the directory takes 6 + 5 * 16 = 86 bytes, and the first four entries
    // share one image of 12 bytes at 86. The fifth names 0 bytes at 0, which the look would refuse
    // if it reached that far. The row with a broken info header passes too, as the look does not
    // read the images.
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
            // The cases are written as icons. Changing the type at 2 turns each into a cursor, so
            // both formats have to give the same answer for the same directory.
            const Bytes bytes = format == Format::kCur ? with(c.bytes, 2, le({2}, 2)) : c.bytes;
            EXPECT_EQ(passes_first_look(format, bytes.data(), bytes.size(), 0), c.passes) << c.what;
            // The check runs one way only. A refusal by the quick look is final, so the full rule
            // must agree with it or a real picture would be lost; a pass promises nothing about
            // the full rule.
            if (!c.passes) {
                EXPECT_EQ(picture_length(format, bytes.data(), bytes.size(), 0), 0u) << c.what;
            }
        }
    }
}

// A lossless WebP: one VP8L chunk of 5 bytes and its pad byte; 26 bytes.
Bytes webp_file() {
    // The RIFF size of 18 counts what follows it: 4 for the form, 8 for the chunk's header, 5 of
    // data and 1 of padding. After the byte 0x2F the data holds width less one and height less one
    // in 14 bits each: 0x00024013 has 19 in its low 14 bits and 9 in the next, which gives 20x10.
    return cat({text("RIFF"), le({18}, 4), text("WEBP"), riff_chunk("VP8L", {0x2F, 0x13, 0x40, 0x02, 0x00})});
}

TEST(FieldChanges, WebpAndAni) {
    const Bytes webp = webp_file();
    ASSERT_EQ(webp.size(), 26u);
    // The chunk's data starts at 20 and ends at 25, and an odd end is rounded up to 26. A RIFF
    // size of 17 therefore still gives 26, while 16 ends at 24, inside the data. Chunk size 6
    // takes the pad byte as data and fits; 4 leaves two bytes, too few for another chunk. A size
    // of 26 would end at 34, and here the size is not allowed to count its own header.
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
    // Offsets used below: the RIFF size at 4, anih at 12, LIST at 56 with its size at 60, the
    // frame's chunk at 68 with its size at 72, and the cursor itself at 76.
    const Bytes ani = animated_cursor({cursor});
    // The sum is 350: the RIFF header, anih with 36 bytes of data, the list's header and type, and
    // the frame's header with its 273 bytes and pad byte. The plain RIFF size is thus 342.
    ASSERT_EQ(ani.size(), 12 + 8 + 36 + 8 + 4 + 8 + 274);
    // The RIFF size may be 342 or, counting its header, 350; 348 matches neither end. The cursor
    // in the frame is looked at through its own directory: its count is at 76 + 4 = 80 and its
    // first image's size at 76 + 14 = 90. A size of 274 there, from offset 38, runs past the
    // cursor's 273 bytes.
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
    // Lengths are big-endian and count their own 8-byte headers, the file's as well as the
    // chunks'. The chunks start at 8 and 20 and have 12 and 16 bytes: 8 + 12 + 16 = 36.
    return cat({text("icns"), be({36}, 4), text("is32"), be({12}, 4), text("xxxx"), text("ic08"), be({16}, 4), Bytes(8, 0)});
}

TEST(FieldChanges, Icns) {
    const Bytes icns = icns_file();
    ASSERT_EQ(icns.size(), 36u);
    // A file length of 20 ends exactly behind the first chunk and is accepted, while 35 cuts the
    // second. With the first chunk's length at 8, the walk goes on at 16, where "xxxx" passes as a
    // type but the next four bytes, "ic08", make a length far past the end. A last chunk of 17
    // would end at 37.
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
    // The PNG starts at 16 and fills the chunk: 8 + 59 = 67. Damage to its signature's last byte
    // is a refusal, while a changed first byte makes the data something other than a PNG, which is
    // accepted unseen. The data is thus taken for a PNG before its whole signature has been
    // checked.
    expect_changes(Format::kIcns, with_png,
                   {
                       {"the PNG's IEND renamed: its chunks run past the chunk", 16 + 51, text("IENd"), 0},
                       {"the PNG's signature's last byte: a damaged PNG", 16 + 7, {'\r'}, 0},
                       {"data that starts as no PNG: not looked at", 16, {'Q'}, 75},
                   });
}

// SOC; SIZ of an 8x6 image in one tile, one component; COD; QCD; one
// tile-part (SOT, SOD, 4 bytes of data); EOC: 85 bytes.
Bytes j2k_file() {
    // SIZ starts at 2, COD at 45, QCD at 59, SOT at 65, SOD at 77 and EOC at 83. SIZ's length 41
    // is 38 plus 3 for its one component, whose depth is stored less one, so 7 means 8 bits. The
    // tile-part's length at 71 counts from SOT's marker: 12 bytes of SOT, 2 of SOD and 4 of data
    // make 18, which ends at 83, just before EOC.
    return cat({{0xFF, 0x4F, 0xFF, 0x51}, be({41, 0}, 2), be({8, 6, 0, 0, 8, 6, 0, 0}, 4), be({1}, 2), {7, 1, 1},
                {0xFF, 0x52}, be({12}, 2), Bytes(10, 1), {0xFF, 0x5C}, be({4}, 2), {0x40, 0x48},
                {0xFF, 0x90}, be({10, 0}, 2), be({18}, 4), {0, 1}, {0xFF, 0x93}, {0x12, 0x34, 0x56, 0x78}, {0xFF, 0xD9}});
}

// The main header is checked field by field, then the tile-parts are stepped over by their
// lengths, and a marker has to stand exactly where each one ends.
TEST(FieldChanges, J2k) {
    const Bytes j2k = j2k_file();
    ASSERT_EQ(j2k.size(), 85u);
    // With a tile-part length of 17 the next marker would be read at 82, and with 19 at 84,
    // neither of which starts one. A length of 13 leaves one byte behind SOT's 12, too few for
    // SOD. The left offset of 8 equals the width, so no column is left. A stored depth of 38 means
    // 39 bits, one above the limit.
    expect_changes(Format::kJ2k, j2k,
                   {
                       {"SIZ's marker COD", 3, {0x52}, 0},
                       {"SIZ's length 42: no whole components", 4, be({42}, 2), 0},
                       {"two components in one's bytes", 40, be({2}, 2), 0},
                       {"no components", 40, be({0}, 2), 0},
                       {"width 0", 8, be({0}, 4), 0},
                       {"the image's left offset at its width: empty", 16, be({8}, 4), 0},
                       {"tile height 0", 28, be({0}, 4), 0},
                       {"the first tile right of the image's offset", 32, be({1}, 4), 0},
                       {"a component's vertical sampling 0", 44, {0}, 0},
                       {"a component of 39 bits", 42, {38}, 0},
                       {"COD made a comment: no COD", 46, {0x64}, 0},
                       {"QCD's length runs past the tile-part", 61, be({200}, 2), 0},
                       {"SOT's length 11", 67, be({11}, 2), 0},
                       {"Psot 0: the tile-part runs to EOC", 71, be({0}, 4), 85},
                       {"Psot one short: the next marker is data", 71, be({17}, 4), 0},
                       {"Psot one over: EOC is data", 71, be({19}, 4), 0},
                       {"Psot 13: no room for SOD", 71, be({13}, 4), 0},
                       {"Psot past the limit", 71, be({100}, 4), 0},
                       {"SOD made a marker with a length", 78, {0x94}, 0},
                       {"EOC made FF D8", 84, {0xD8}, 0},
                   });
    // Bytes behind EOC are none of it; a tile-part that runs to EOC ends at the first.
    const Bytes two = cat({j2k, j2k});
    EXPECT_EQ(picture_length(Format::kJ2k, two.data(), two.size(), 0), 85u);
    const Bytes open = with(two, 71, be({0}, 4));
    // The first tile-part is open-ended here, and a complete second codestream follows it. The
    // length is 85 and not 170, so the search does not go on to the last EOC in the bytes.
    EXPECT_EQ(picture_length(Format::kJ2k, open.data(), open.size(), 0), 85u);
}

// Signature; ftyp "jp2 " (20 bytes at 12); jp2h holding ihdr of 8x6 (30 at
// 32); jp2c holding j2k_file() (93 at 62): 155 bytes.
Bytes jp2_file() {
    // A box's size is big-endian and counts its 8-byte header. The codestream starts at 70, so the
    // box at 62 has 8 + 85 = 93 bytes and ends at 155. ihdr holds the height before the width,
    // which is why 8x6 is written as {6, 8}.
    return cat({be({12}, 4), text("jP  \r\n\x87\n"), be({20}, 4), text("ftypjp2 "), be({0}, 4), text("jp2 "),
                be({30}, 4), text("jp2h"), be({22}, 4), text("ihdr"), be({6, 8}, 4), be({1}, 2), {7, 7, 0, 0},
                be({93}, 4), text("jp2c"), j2k_file()});
}

TEST(FieldChanges, Jp2) {
    const Bytes jp2 = jp2_file();
    ASSERT_EQ(jp2.size(), 155u);
    // A codestream box of 92 bytes ends at 154 and cuts EOC in half; one of 94 would end at 156.
    // Size 0 stands for "to the end of the bytes" and size 1 for a 64-bit size behind the type. In
    // the row with size 1 that place holds the codestream's first bytes, which make a size far
    // past the end.
    expect_changes(Format::kJp2, jp2,
                   {
                       {"the signature's last byte", 11, {0x0B}, 0},
                       {"the signature box's size 13", 0, be({13}, 4), 0},
                       {"brands jpx and jpx: no jp2", 20, cat({text("jpx "), be({0}, 4), text("jpx ")}), 0},
                       {"major brand jpx, jp2 compatible", 20, text("jpx "), 155},
                       {"ftyp's size 19: no whole brands", 12, be({19}, 4), 0},
                       {"jp2h's first box no ihdr", 44, text("ihdR"), 0},
                       {"jp2c renamed: no codestream", 66, text("jp2C"), 0},
                       {"jp2c's size 0: to the end, where its EOC is", 62, be({0}, 4), 155},
                       {"jp2c's size one short: its EOC is cut", 62, be({92}, 4), 0},
                       {"jp2c's size past the limit: no codestream", 62, be({94}, 4), 0},
                       {"jp2c's size 1 with no 64-bit size", 62, be({1}, 4), 0},
                       {"the codestream's EOC made FF D8", 154, {0xD8}, 0},
                   });
    // The 64-bit case grows the box's header from 8 to 16 bytes: its size is 16 + 85 = 101 and the
    // file ends at 62 + 101 = 163. The plain box behind jp2c gives 155 + 8, also 163. Where a size
    // of 0 leaves the end open, the codestream's EOC has to be the last two bytes, so a single
    // byte behind it is a refusal.
    const struct {
        const char* what;
        Bytes bytes;
        size_t expected;
    } cases[] = {
        {"a box behind jp2c is part of it", cat({jp2, be({8}, 4), text("free")}), 163},
        {"bytes that are no box are not", cat({jp2, text("ZZZZZZZZZZ")}), 155},
        {"a box of size 0 behind jp2c runs to the end: refused", cat({jp2, be({0}, 4), text("free"), Bytes(5, 0)}), 0},
        {"a second JP2 is its own", cat({jp2, jp2}), 155},
        {"jp2c with a 64-bit size", cat({Bytes(jp2.begin(), jp2.begin() + 62), be({1}, 4), text("jp2c"), be({0, 101}, 4), j2k_file()}), 163},
        {"jp2c of size 0 whose codestream does not end the bytes", cat({with(jp2, 62, be({0}, 4)), {0}}), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(picture_length(Format::kJp2, c.bytes.data(), c.bytes.size(), 0), c.expected) << c.what;
}

// ftyp (24 bytes); meta (110 at 24): hdlr "pict" (32 at 36), iloc of one
// item, 4 bytes at 142 (30 at 68), iprp/ipco holding ispe of the size given
// (36 at 98); mdat of the item's 4 bytes (12 at 134): 146 bytes.
Bytes heif_file(const char* major, uint32_t width = 64, uint32_t height = 48) {
    // iloc's sizes byte 0x44 at 80 means offsets and lengths of 4 bytes each. Its one item has a
    // data reference of 0 at 86 (this file), its offset 142 at 90 and its length 4 at 94, counted
    // from the file's start. `major` has to be 4 characters long, or the box sizes and the item's
    // offset no longer hold.
    return cat({be({24}, 4), text("ftyp"), text(major), be({0}, 4), text("mif1heic"),
                be({110}, 4), text("meta"), be({0}, 4),
                be({32}, 4), text("hdlr"), be({0, 0}, 4), text("pict"), Bytes(12, 0),
                be({30}, 4), text("iloc"), be({0}, 4), {0x44, 0x00}, be({1, 1, 0, 1}, 2), be({142, 4}, 4),
                be({36}, 4), text("iprp"), be({28}, 4), text("ipco"), be({20}, 4), text("ispe"), be({0, width, height}, 4),
                be({12}, 4), text("mdat"), {1, 2, 3, 4}});
}

// The boxes are walked to find the end, the brands decide between HEIF and AVIF, and the item
// locations tie the two together: an item placed in this file has to lie inside it.
TEST(FieldChanges, HeifAndAvif) {
    const Bytes heif = heif_file("heic");
    ASSERT_EQ(heif.size(), 146u);
    // An item of 5 bytes would end at 142 + 5 = 147, past the 146. With the data reference set to
    // 1 the item lies elsewhere, so its offset and length do not count. A box size of 7 is smaller
    // than the box's own header, and 0 lets mdat run to the end. Either the major brand or a
    // compatible one is enough to make a still picture.
    expect_changes(Format::kHeic, heif,
                   {
                       {"a video's brands", 8, cat({text("isom"), be({0}, 4), text("mp41iso2")}), 0},
                       {"a still major brand alone", 16, text("isommp41"), 146},
                       {"a still compatible brand alone", 8, text("mp42"), 146},
                       {"avif among them: an AVIF", 20, text("avif"), 0},
                       {"ftyp's size 23: no whole brands", 0, be({23}, 4), 0},
                       {"a handler of video", 52, text("vide"), 0},
                       {"no meta", 28, text("mett"), 0},
                       {"iloc's offsets 3 bytes wide", 80, {0x34}, 0},
                       {"iloc's version 3", 76, {3}, 0},
                       {"two items in one's bytes", 82, be({2}, 2), 0},
                       {"the item one byte past mdat", 94, be({5}, 4), 0},
                       {"the item in another file: not placed here", 86, be({1}, 2), 146},
                       {"mdat's size past the limit", 134, be({13}, 4), 0},
                       {"mdat's size 0: to the end", 134, be({0}, 4), 146},
                       {"mdat's size 7", 134, be({7}, 4), 0},
                       {"mdat's type not printable", 138, {0}, 0},
                   });
    // The compatible brands stay "mif1heic" in both rows, so the major brand alone decides here:
    // with "heic" no AVIF brand is left, and the bytes are not a picture of this format.
    expect_changes(Format::kAvif, heif_file("avif"),
                   {
                       {"no avif brand: a HEIF", 8, text("heic"), 0},
                       {"avis, a sequence's, is AVIF too", 8, text("avis"), 146},
                   });
    // mdat's header is 16 bytes here: size 1 at 134, the type, then the real size, 20, whose two
    // halves are at 142 and 146. The data moves on to 150 and the file ends at 134 + 20 = 154. The
    // item's offset was left at 142, which still lies inside the bytes, and that is what the rule
    // asks.
    const Bytes large = cat({Bytes(heif.begin(), heif.begin() + 134), be({1}, 4), text("mdat"), be({0, 20}, 4), {1, 2, 3, 4}});
    const struct {
        const char* what;
        Bytes bytes;
        size_t expected;
    } cases[] = {
        {"a box behind mdat is part of it", cat({heif, be({8}, 4), text("free")}), 154},
        {"bytes that are no box are not", cat({heif, text("ZZZZZZZZZZ")}), 146},
        {"a second HEIF is its own", cat({heif, heif}), 146},
        {"mdat with a 64-bit size", large, 154},
        {"a 64-bit size under 16", with(large, 142, be({15}, 4)), 0},
    };
    // These rows go past what the table can show, since they add bytes and so change the file's
    // length. The expected value tells a box behind the picture, which belongs to it, from foreign
    // bytes or a second file.
    for (const auto& c : cases) EXPECT_EQ(picture_length(Format::kHeic, c.bytes.data(), c.bytes.size(), 0), c.expected) << c.what;
}

// Signature; ftyp "jxl " (20 at 12); jxlc of a codestream whose size header
// says 40x30, and two bytes more (14 at 32): 46 bytes.
Bytes jxl_file() {
    // The codestream starts at 40 with FF 0A. Its size header is read from the lowest bit up: E8
    // 00 4E is 0x4E00E8, which holds height less one, 29, in the 9 bits from bit 3, a ratio of 0,
    // and width less one, 39, in the 9 bits from bit 17. That makes 40x30.
    return cat({be({12}, 4), text("JXL \r\n\x87\n"), be({20}, 4), text("ftypjxl "), be({0}, 4), text("jxl "), be({14}, 4),
                text("jxlc"), {0xFF, 0x0A, 0xE8, 0x00, 0x4E, 0x00}});
}

// A jxlp box: its number, the last flag, its bytes.
Bytes jxl_part(uint32_t number, bool last, const Bytes& bytes) {
    // The box's size is 8 for its header, 4 for the number and then the bytes. The number's
    // highest bit is the flag for the last part, so part 1 with the flag is stored as 0x80000001.
    return cat({be({uint32_t(12 + bytes.size())}, 4), text("jxlp"), be({number | (last ? 0x80000000u : 0)}, 4), bytes});
}

TEST(FieldChanges, Jxl) {
    const Bytes jxl = jxl_file();
    ASSERT_EQ(jxl.size(), 46u);
    // jxlc starts at 32, with its type at 36 and the codestream at 40. A size of 15 would end at
    // 47, past the 46 bytes, while a size of 0 takes what is left. The byte at 41 is the second of
    // the codestream's mark.
    expect_changes(Format::kJxl, jxl,
                   {
                       {"the signature's last byte", 11, {0x0B}, 0},
                       {"ftyp's brand jxl_", 20, text("jxl_"), 0},
                       {"no codestream box", 36, text("jxlC"), 0},
                       {"a codestream that starts as none", 41, {0x0B}, 0},
                       {"jxlc's size 0: to the end", 32, be({0}, 4), 46},
                       {"jxlc's size past the limit", 32, be({15}, 4), 0},
                   });
    const Bytes head(jxl.begin(), jxl.begin() + 32);
    // The same six codestream bytes cut in two, with the mark and the first byte of the size
    // header in the first part. `head` holds the signature and ftyp boxes, 32 bytes, so each case
    // supplies its own codestream boxes.
    const Bytes first = {0xFF, 0x0A, 0xE8}, rest = {0x00, 0x4E, 0x00};
    // A part with 3 bytes is a box of 15, so the accepted pair ends at 32 + 15 + 15 = 62. Parts
    // have to count up from 0, the flag has to stand on the final one, and parts cannot be mixed
    // with a jxlc. The box of 10 bytes has room for 2 behind its header, not for the 4 of a
    // number.
    const struct {
        const char* what;
        Bytes bytes;
        size_t expected;
    } cases[] = {
        {"parts 0 and 1, the last flagged", cat({head, jxl_part(0, false, first), jxl_part(1, true, rest)}), 32 + 15 + 15},
        {"parts with no last: cut", cat({head, jxl_part(0, false, first), jxl_part(1, false, rest)}), 0},
        {"parts out of order", cat({head, jxl_part(1, false, first), jxl_part(0, true, rest)}), 0},
        {"a part after the last", cat({head, jxl_part(0, true, first), jxl_part(1, true, rest)}), 0},
        {"a part without its number", cat({head, be({10}, 4), text("jxlp"), {0xFF, 0x0A}}), 0},
        {"jxlc and parts", cat({jxl, jxl_part(0, true, first)}), 0},
        {"a box behind the codestream is part of it", cat({jxl, be({10}, 4), text("Exif"), {0, 0}}), 56},
        {"a second JPEG XL is its own", cat({jxl, jxl}), 46},
        {"the bare codestream is none", Bytes(jxl.begin() + 40, jxl.end()), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(picture_length(Format::kJxl, c.bytes.data(), c.bytes.size(), 0), c.expected) << c.what;
}

// A little-endian TIFF of one 3x2 strip: the header, an IFD at 8 of five
// entries (width, height, a description stored after the IFD, the strip's
// offset and byte count), no next IFD, the description's 8 bytes at 74, the
// strip's 6 bytes at 82: 88 bytes. Entries at 10 + 12 i: tag, type, count,
// value or offset at + 8.
Bytes tiff_file() {
    // Entries start at 10, 22, 34, 46 and 58, and the next IFD's offset is at 70. The value fields
    // that the tables change are at 18 (width), 30 (height), 42 (description), 54 (strip offset)
    // and 66 (strip byte count). A value that fits in 4 bytes stands in the entry itself; the
    // description's 8 bytes do not, so its entry holds the offset 74.
    return cat({text("II*"), {0}, le({8}, 4), le({5}, 2),                  //
                le({256, 3}, 2), le({1}, 4), le({3, 0}, 2),                // width: SHORT 3
                le({257, 3}, 2), le({1}, 4), le({2, 0}, 2),                // height: SHORT 2
                le({270, 2}, 2), le({8, 74}, 4),                           // description: ASCII, 8 at 74
                le({273, 4}, 2), le({1, 82}, 4),                           // strip offsets: LONG 82
                le({279, 4}, 2), le({1, 6}, 4),                            // strip byte counts: LONG 6
                le({0}, 4), text("3 by 2!"), {0}, Bytes(6, 0x55)});
}

// An IFD of one entry (NewSubfileType) and the next IFD's offset: 18 bytes.
Bytes one_entry_ifd(uint32_t next) { return cat({le({1, 254, 4}, 2), le({1, 1, next}, 4)}); }

// A TIFF does not state its length. It is the farthest byte that the IFDs, their values, the
// strips and the IFDs they point to reach, so each row either moves that farthest end, breaks a
// reference or makes the chain run in a circle.
TEST(FieldChanges, Tiff) {
    const Bytes tiff = tiff_file();
    ASSERT_EQ(tiff.size(), 88u);
    // With a strip of no bytes, or one at 0, the description's end at 74 + 8 = 82 becomes the
    // farthest. The strip normally ends at 82 + 6 = 88. A width read as a LONG is still 3, as the
    // two bytes behind it are 0. An entry count of 4 makes the next offset come from 58, the last
    // entry's tag and type. A count of 2^32 - 1 has to be refused and must not wrap round to a
    // small end.
    expect_changes(Format::kTiff, tiff,
                   {
                       {"byte order IM", 1, {'M'}, 0},
                       {"version 43 with a classic header", 2, {43}, 0},
                       {"first IFD at 4, inside the header", 4, le({4}, 4), 0},
                       {"first IFD past the limit", 4, le({89}, 4), 0},
                       {"entry count 0", 8, le({0}, 2), 0},
                       {"entry count 4: the next IFD's offset read from an entry", 8, le({4}, 2), 0},
                       {"entry count 1000: past the limit", 8, le({1000}, 2), 0},
                       {"width 0", 18, le({0}, 2), 0},
                       {"no width (tag 300)", 10, le({300}, 2), 0},
                       {"width a LONG", 12, le({4}, 2), 88},
                       {"description's type unknown: passed over", 36, le({99}, 2), 88},
                       {"description's count 16: past the limit", 38, le({16}, 4), 0},
                       {"description's count 2^32 - 1", 38, le({0xFFFFFFFF}, 4), 0},
                       {"description at 81: past the limit", 42, le({81}, 4), 0},
                       {"description at 80: it ends with the strip", 42, le({80}, 4), 88},
                       {"strip at 83: past the limit", 54, le({83}, 4), 0},
                       {"strip at 0: the description ends the file", 54, le({0}, 4), 82},
                       {"strip offsets a SHORT", 48, le({3}, 2), 88},
                       {"strip offsets ASCII", 48, le({2}, 2), 0},
                       {"strip of 5 bytes, then its pad byte (not 0 here)", 66, le({5}, 4), 87},
                       {"strip of 7 bytes: past the limit", 66, le({7}, 4), 0},
                       {"strip of 0 bytes: it reaches nothing", 66, le({0}, 4), 82},
                       {"no strip byte counts (tag 280)", 58, le({280}, 2), 0},
                       {"two strip byte counts for one offset", 62, le({2}, 4), 0},
                       {"next IFD the first: a loop", 70, le({8}, 4), 0},
                       {"next IFD past the limit", 70, le({89}, 4), 0},
                       {"next IFD the description's bytes", 70, le({74}, 4), 0},
                   });

    // A strip of odd length that ends the file is followed by the zero that
    // pads it to a word.
    const Bytes padded = with(with(tiff, 66, le({5}, 4)), 87, {0});
    // Same strip of 5 bytes as in the table, which ends at 87 and gave 87 there because the byte
    // behind it was 0x55. Here that byte is 0, so it counts as padding and the length is 88.
    EXPECT_EQ(picture_length(Format::kTiff, padded.data(), padded.size(), 0), 88u);

    // A second IFD at 88, the farthest; then chains that come back.
    const Bytes two = cat({with(tiff, 70, le({88}, 4)), one_entry_ifd(0)});
    // An IFD of one entry has 2 + 12 + 4 = 18 bytes, so the second ends at 106, and its own next
    // offset is at 88 + 14 = 102.
    ASSERT_EQ(two.size(), 106u);
    // Two entries in the second IFD would need 2 + 24 + 4 = 30 bytes from 88 and end at 118, past
    // the 106. Width, height and strips are asked of the first IFD, not of this one, whose single
    // entry describes no image.
    expect_changes(Format::kTiff, two,
                   {
                       {"the second IFD's next the first", 88 + 14, le({8}, 4), 0},
                       {"the second IFD's next itself", 88 + 14, le({88}, 4), 0},
                       {"the second IFD's entry count 2: past the limit", 88, le({2}, 2), 0},
                       {"the second IFD needs no image", 88 + 2, le({255}, 2), 106},
                   });
    // Chains longer than the loop check's first jumps: a loop of 5 IFDs
    // entered after 3 others.
    Bytes long_chain = with(tiff, 70, le({88}, 4));
    // Appends eight IFDs at 88, 106, 124 and so on up to 214. Each points to the next, except the
    // last, which points back to 88 + 3 * 18 = 142, the fourth of them. A check that only compares
    // with the first IFD, or with the one just left, would follow this chain for ever.
    for (uint32_t i = 0; i < 8; ++i) long_chain = cat({long_chain, one_entry_ifd(i == 7 ? 88 + 3 * 18 : 88 + 18 * (i + 1))});
    EXPECT_EQ(picture_length(Format::kTiff, long_chain.data(), long_chain.size(), 0), 0u);
    // The same chain with its last offset, the file's final 4 bytes, set to 0. It has to be
    // accepted at its full 88 + 8 * 18 = 232 bytes, which shows that the refusal above came from
    // the loop and not from the number of IFDs.
    const Bytes long_end = with(long_chain, long_chain.size() - 4, le({0}, 4));
    EXPECT_EQ(picture_length(Format::kTiff, long_end.data(), long_end.size(), 0), long_end.size());

    // The description's entry made a pointer to an EXIF IFD at 88, the farthest.
    const Bytes exif = cat({with(tiff, 34, cat({le({34665, 4}, 2), le({1, 88}, 4)})), one_entry_ifd(0)});
    // The entry at 34 is now a LONG whose value at 42 is the offset of an IFD at 88. When the tag
    // points to an IFD, its 18 bytes make the length 106; when it is a private tag, the number 88
    // is only a number and the TIFF ends with the strip at 88. The loop check has to cover the way
    // through such pointers as well as the chain of next offsets.
    expect_changes(Format::kTiff, exif,
                   {
                       {"EXIF IFD the first IFD: a loop", 42, le({8}, 4), 0},
                       {"EXIF IFD's next itself", 88 + 14, le({88}, 4), 0},
                       {"EXIF IFD's next the first IFD", 88 + 14, le({8}, 4), 0},
                       {"EXIF IFD past the limit", 42, le({107}, 4), 0},
                       {"no EXIF IFD (offset 0): the bytes behind are not the TIFF's", 42, le({0}, 4), 88},
                       {"a GPS IFD", 34, le({34853}, 2), 106},
                       {"an interoperability IFD", 34, le({40965}, 2), 106},
                       {"SubIFDs of type IFD", 34, le({330, 13}, 2), 106},
                       {"SubIFDs of type ASCII", 34, le({330, 2}, 2), 0},
                       {"a private tag's LONG: no IFD", 34, le({34666}, 2), 88},
                   });

    // An old-style JPEG stream's offset and length (513/514) in a second IFD
    // of two entries, its 4 bytes after it: 88 + 30 + 4 bytes.
    const Bytes stream = cat({with(tiff, 70, le({88}, 4)), le({2, 513, 4}, 2), le({1, 118}, 4), le({514, 4}, 2),
                              le({1, 4, 0}, 4), {0xFF, 0xD8, 0xFF, 0xD9}});
    // The second IFD's entries start at 90 and 102, so the stream's offset is at 98 and its length
    // at 110. The stream begins at 88 + 30 = 118: 4 bytes end at 122, the file's end, 5 would pass
    // it, and 3 end at 121. The byte behind those 3 is 0xD9, not 0, so it is not counted as
    // padding.
    expect_changes(Format::kTiff, stream,
                   {
                       {"stream of 5 bytes: past the limit", 88 + 2 + 12 + 8, le({5}, 4), 0},
                       {"no stream length (tag 515)", 88 + 14, le({515}, 2), 0},
                       {"stream of 3 bytes", 88 + 2 + 12 + 8, le({3}, 4), 121},
                   });

    // The real BigTIFF, its header field by field.
    const Bytes big = fixture("big.tif");
    // Unlike the classic header, this one has the size of offsets at 4, a reserved field at 6 and
    // an 8-byte offset at 8, whose upper half is at 12. Setting that half to 1 puts the first IFD
    // beyond 2^32, so it must not be cut to 32 bits on the way. The fixture as a whole has to be
    // one TIFF with nothing behind it, or the base check fails.
    expect_changes(Format::kTiff, big,
                   {
                       {"offsets of 4 bytes", 4, le({4}, 2), 0},
                       {"reserved 1", 6, le({1}, 2), 0},
                       {"first IFD's offset above 2^32", 12, le({1}, 4), 0},
                       {"first IFD at 8, inside the header", 8, le({8, 0}, 4), 0},
                   });
}

// An MPO of three JPEGs: a photo with its EXIF thumbnail, a small JPEG and
// a progressive one. The index's header is at 10, its IFD at 18 (entries at
// 20: version, number of images, MP Entry, whose count is at 48), the
// images' entries at 60, 16 bytes each (size at + 4, offset at + 8).
TEST(FieldChanges, Mpo) {
    const Bytes photo = fixture("exif.jpg"), small = fixture("thumb.jpg"), progressive = fixture("progressive.jpg");
    const Bytes mpo = mpo_file({photo, small, progressive});
    // Read from the finished file, as the sizes depend on the fixtures and on the segments that
    // mpo_file adds. The images' entries are at 60, 76 and 92. An offset in them counts from the
    // index's header at 10, not from the file's start, hence the 10 added to the second's.
    const size_t first_size = load_u32le(mpo.data() + 64), second_at = 10 + load_u32le(mpo.data() + 84),
                 second_size = load_u32le(mpo.data() + 80), third_size = load_u32le(mpo.data() + 96);
    ASSERT_EQ(first_size + second_size + third_size, mpo.size());
    // The images lie end to end, with no gap between the first and the second. The expected starts
    // further down, sums of the sizes before them, rely on this.
    ASSERT_EQ(second_at, first_size);
    // The count at 48 is in bytes, 16 for each image, so 16 means a single image and 17 is no
    // whole number of entries. The first image's offset has to be 0, and its size is not used. For
    // the further images offset and size must both hold: a JPEG has to start exactly there and end
    // inside its size, so an offset one byte on or a size one byte short refuses the whole file.
    expect_changes(Format::kMpo, mpo,
                   {
                       {"MPF renamed MPG", 8, {'G'}, 0},
                       {"index's byte order IM", 11, {'M'}, 0},
                       {"index's IFD at 4, inside its header", 14, le({4}, 4), 0},
                       {"MP Entry of type LONG", 46, le({4}, 2), 0},
                       {"MP Entry of one image: a JPEG, not an MPO", 48, le({16}, 4), 0},
                       {"MP Entry of 17 bytes", 48, le({17}, 4), 0},
                       {"MP Entry past its segment", 52, le({0x200}, 4), 0},
                       {"first image's offset 4", 68, le({4}, 4), 0},
                       {"first image's size: not looked at", 64, le({1}, 4), mpo.size()},
                       {"second image's offset 0", 84, le({0}, 4), 0},
                       {"second image's offset a byte on", 84, le({uint32_t(second_at - 10 + 1)}, 4), 0},
                       {"second image inside the first", 84, le({100}, 4), 0},
                       {"second image's size a byte short of its EOI", 80, le({uint32_t(second_size - 1)}, 4), 0},
                       {"second image's SOI damaged", second_at + 1, {0xD9}, 0},
                       {"third image's size past the limit", 96, le({uint32_t(third_size + 1)}, 4), 0},
                       {"third image's size 2: its JPEG does not end inside it", 96, le({2}, 4), 0},
                   });
    // Bytes after the last image's EOI that its size counts are the MPO's.
    const Bytes padded = with(cat({mpo, Bytes(10, 0)}), 96, le({uint32_t(third_size + 10)}, 4));
    EXPECT_EQ(picture_length(Format::kMpo, padded.data(), padded.size(), 0), padded.size());

    // The JPEG rule refuses the first image, and the further images (each
    // with an MPF segment of its attributes) are JPEGs to the rule; the JPEG
    // pass yields to the MPO and writes none of them, nor the thumbnail.
    EXPECT_EQ(picture_length(Format::kJpeg, mpo.data(), mpo.size(), 0), 0u);
    // The last argument is where the picture starts, and the length returned counts from there.
    // Taken from its own SOI, the second image is an ordinary JPEG that ends with its own EOI and
    // not with the file.
    EXPECT_EQ(picture_length(Format::kJpeg, mpo.data(), mpo.size(), second_at), second_size);
    const Bytes filler(100, 'Z');
    const Bytes file = cat({filler, mpo, filler, photo});
    // The MPO starts behind 100 bytes of filler. The lone photo starts behind both fillers and the
    // MPO, at 200 plus the MPO's size.
    const std::vector<std::pair<size_t, size_t>> mpos = {{100, mpo.size()}}, jpegs = {{200 + mpo.size(), photo.size()}};
    EXPECT_EQ(pictures_written(Format::kMpo, file), mpos);
    EXPECT_EQ(pictures_written(Format::kJpeg, file), jpegs);
    // Without the index the photo is a JPEG again (its thumbnail inside it).
    const Bytes no_index = with(file, 100 + 8, {'G'});
    // With the index's name changed, the three images turn up one by one at their places in the
    // file, followed by the lone photo. The photo's thumbnail is in neither list, as it lies
    // inside a picture already found.
    const std::vector<std::pair<size_t, size_t>> three = {
        {100, first_size}, {100 + second_at, second_size}, {100 + first_size + second_size, third_size}, jpegs[0]};
    EXPECT_EQ(pictures_written(Format::kJpeg, no_index), three);
}

// Header (1 channel, 2 rows of 3 pixels, 8 bits, grayscale), no colour
// data, one image resource of 2 bytes, no layers, then the merged image:
// `image` after its compression field (raw, 6 bytes, by default).
Bytes psd_file(uint32_t version = 1, const Bytes& image = cat({be({0}, 2), Bytes(6, 0x11)})) {
    // 14 bytes: the signature, a 2-byte number, an empty name padded to 2 bytes, a 4-byte size and
    // 2 bytes of data. It stands at 34 in the file, so its size field is at 42 and its data at 46.
    const Bytes resource = cat({text("8BIM"), be({0x03ED, 0}, 2), be({2}, 4), {0x22, 0x22}});
    // Version 2 stores the length of the layers in 8 bytes where version 1 uses 4. The merged
    // image therefore starts at 56 in a PSB and at 52 in a PSD, and the two cannot share offsets
    // from there on.
    const Bytes layers = version == 2 ? be({0, 0}, 4) : be({0}, 4);
    return cat({text("8BPS"), be({version}, 2), Bytes(6, 0), be({1}, 2), be({2, 3}, 4), be({8, 1}, 2), be({0}, 4),
                be({uint32_t(resource.size())}, 4), resource, layers, image});
}

// The sections follow one another, each behind its length, and the merged image comes last without
// one. Its length has to be worked out from the header: channels, rows, columns and depth.
TEST(FieldChanges, Psd) {
    const Bytes psd = psd_file();
    ASSERT_EQ(psd.size(), 60u);
    // The resource section runs from 34 to 48. A resource of 3 bytes would end at 49; one of 1
    // byte is padded to 48 and fits; one of 0 leaves 2 bytes, too few for another block. The raw
    // image needs 1 channel * 2 rows * 3 bytes = 6, which is what follows the compression field,
    // so 16-bit samples, which need 12, no longer fit.
    expect_changes(Format::kPsd, psd,
                   {
                       {"version 0", 4, be({0}, 2), 0},
                       {"version 3", 4, be({3}, 2), 0},
                       {"a reserved byte set", 11, {1}, 0},
                       {"no channels", 12, be({0}, 2), 0},
                       {"57 channels", 12, be({57}, 2), 0},
                       {"no rows", 14, be({0}, 4), 0},
                       {"30001 columns", 18, be({30001}, 4), 0},
                       {"depth 7", 22, be({7}, 2), 0},
                       {"colour mode 10", 24, be({10}, 2), 0},
                       {"colour data past the limit", 26, be({100}, 4), 0},
                       {"a resource whose signature is not text", 34, {0}, 0},
                       {"a resource past its section", 42, be({3}, 4), 0},
                       {"an odd resource padded to its section's end", 42, be({1}, 4), 60},
                       {"a resource that leaves bytes no block fits in", 42, be({0}, 4), 0},
                       {"resources one byte short", 30, be({13}, 4), 0},
                       {"layers past the limit", 48, be({100}, 4), 0},
                       {"zip image data that is no zlib stream", 52, be({2}, 2), 0},
                       {"zip with prediction, no zlib stream", 52, be({3}, 2), 0},
                       {"compression 4", 52, be({4}, 2), 0},
                       {"16-bit rows: twice the bytes", 22, be({16}, 2), 0},
                   });
    // RLE data starts with one byte count for each row, here 2 and 3, and then holds the 5 bytes
    // they add up to. A PSB writes the same counts with 4 bytes each.
    const Bytes rle = cat({be({1}, 2), be({2, 3}, 2), Bytes(5, 0x33)});
    const Bytes psb_rle = cat({be({1}, 2), be({2, 3}, 4), Bytes(5, 0x33)});
    // Worked lengths: 1-bit rows of 3 pixels take 1 byte each, so 52 + 2 + 2 = 56; 16-bit rows
    // take 6, so 52 + 2 + 12 = 66. The PSB's RLE image has 8 bytes of counts, which gives 56 + 2 +
    // 8 + 5 = 71. With a PSD's 2-byte counts in a PSB, the first count is read as 0x00020003,
    // which runs far past the limit.
    const struct {
        const char* what;
        Bytes bytes;
        size_t expected;
    } cases[] = {
        {"RLE: the rows' byte counts, summed", psd_file(1, rle), 52 + 2 + 4 + 5},
        {"RLE whose counts run past the limit", psd_file(1, cat({be({1}, 2), be({2, 4}, 2), Bytes(5, 0x33)})), 0},
        {"1-bit rows rounded up to a byte", with(psd_file(1, cat({be({0}, 2), Bytes(2, 0x11)})), 22, be({1}, 2)), 56},
        {"16-bit rows", with(psd_file(1, cat({be({0}, 2), Bytes(12, 0x11)})), 22, be({16}, 2)), 66},
        {"PSB: an 8-byte layer length, 4-byte RLE counts", psd_file(2, psb_rle), 56 + 2 + 8 + 5},
        {"PSB's widths up to 300000", with(psd_file(2, cat({be({0}, 2), Bytes(2 * 300000, 0x11)})), 18, be({300000}, 4)),
         56 + 2 + 600000},
        {"PSB of PSD's lengths", psd_file(2, rle), 0},
        {"bytes behind are not part of it", cat({psd, psd}), 60},
    };
    for (const auto& c : cases) EXPECT_EQ(picture_length(Format::kPsd, c.bytes.data(), c.bytes.size(), 0), c.expected) << c.what;
}

// zlib's stream of `bytes` at `level`, of `strategy` (Z_FIXED: fixed codes).
Bytes zlib_stream(const Bytes& bytes, int level, int strategy = Z_DEFAULT_STRATEGY) {
    // Zeroing the struct leaves zlib's allocator fields null, which makes it use its own. The
    // window bits of 15 ask for the zlib wrapper, a 2-byte header and a checksum of 4 bytes at the
    // end, and not for bare deflate data.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
    // deflateBound has to come after deflateInit2, as it depends on the settings made there. A
    // buffer of that size lets the single deflate call below finish the stream, so no loop is
    // needed.
    Bytes out(deflateBound(&z, uLong(bytes.size())));
    z.next_in = const_cast<uint8_t*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer from the upper bound to what was written. Bytes left over would stand behind
    // the stream, and the tests that compare with the full length would fail.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A merged image of zip data has no length: it ends with its zlib streams,
// once they stand for the image's bytes (3 channels of 40 x 50 here),
// whatever kind of blocks they hold.
TEST(FieldChanges, PsdZip) {
    // 6000 samples, with the channels one after the other and 2000 bytes in each. `i` / 2000 is
    // thus the channel, i / 50 the row counted over the channels and i % 50 the column.
    Bytes pixels(3 * 40 * 50);
    // A ramp along each row, a small shift from row to row and a step between channels: regular
    // enough for the compressor to find matches, varied enough to need many literals. For i = 2051
    // it gives 1 * 5 + 41 % 7 + 1 * 40 = 51. Larger sums wrap at 256, which does no harm here.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i % 50) * 5 + (i / 50) % 7 + (i / 2000) * 40);
    // Builds a file whose image is the compression field followed by the given streams, then sets
    // the header to match the samples: 3 channels at 12, 40 rows and 50 columns at 14 and colour
    // mode 3 at 24. The streams stand for the right amount when they inflate to 6000 bytes
    // together.
    const auto psd = [](uint32_t compression, const std::vector<Bytes>& streams) {
        Bytes image = be({compression}, 2);
        for (const Bytes& s : streams) image = cat({image, s});
        return with(with(with(psd_file(1, image), 12, be({3}, 2)), 14, be({40, 50}, 4)), 24, be({3}, 2));
    };
    const auto channel = [&pixels](size_t c) { return Bytes(pixels.begin() + long(c * 2000), pixels.begin() + long(c * 2000 + 2000)); };
    // One sample too few and one too many, 5999 and 6001 bytes, compressed into streams that are
    // intact in themselves. Refusing them shows that the inflated size is compared with the
    // header's.
    const Bytes fewer(pixels.begin(), pixels.end() - 1), more = cat({pixels, {0}});
    // Level 0 makes zlib store the bytes, Z_FIXED holds it to the fixed codes, and level 9 with
    // the default strategy lets it choose dynamic ones. The three kinds of deflate block thus go
    // through the same checks.
    for (const auto& [what, level, strategy] : {std::make_tuple("stored blocks", 0, Z_DEFAULT_STRATEGY),
                                                std::make_tuple("fixed codes", 9, Z_FIXED),
                                                std::make_tuple("dynamic codes", 9, Z_DEFAULT_STRATEGY)}) {
        SCOPED_TRACE(what);
        const Bytes whole = zlib_stream(pixels, level, strategy);
        // Compression 3 stands for rows stored as differences. The same stream serves for both,
        // since the rule counts the inflated bytes and their values do not matter to it.
        const Bytes one = psd(2, {whole}), predicted = psd(3, {whole});
        // One stream for each channel, 2000 bytes inflated in each. After the first stream the
        // rule has a third of the image and has to go on with the next, and it stops once 6000 are
        // reached.
        const Bytes each = psd(2, {zlib_stream(channel(0), level, strategy), zlib_stream(channel(1), level, strategy),
                                   zlib_stream(channel(2), level, strategy)});
        EXPECT_EQ(picture_length(Format::kPsd, one.data(), one.size(), 0), one.size()) << "one stream";
        EXPECT_EQ(picture_length(Format::kPsd, predicted.data(), predicted.size(), 0), predicted.size()) << "rows of differences";
        EXPECT_EQ(picture_length(Format::kPsd, each.data(), each.size(), 0), each.size()) << "a stream a channel";
        const Bytes behind = cat({one, one});
        // The second file starts right behind the stream's checksum. As nothing states the
        // stream's length, its end has to come from decoding, and not a byte of what follows may
        // be counted.
        EXPECT_EQ(picture_length(Format::kPsd, behind.data(), behind.size(), 0), one.size()) << "bytes behind";
        for (const Bytes& wrong : {psd(2, {zlib_stream(fewer, level, strategy)}), psd(2, {zlib_stream(more, level, strategy)}),
                                   psd(4, {whole})}) {
            EXPECT_EQ(picture_length(Format::kPsd, wrong.data(), wrong.size(), 0), 0u) << "a byte fewer, a byte more, compression 4";
        }
        // Tries every shorter length, from the place of the compression field (52) up to one byte
        // less than the whole file. The last four cuts fall into the stream's checksum, when the
        // samples are already complete, and have to be refused too.
        for (size_t n = 52; n < one.size(); ++n) {
            const Bytes prefix(one.begin(), one.begin() + long(n));
            ASSERT_EQ(picture_length(Format::kPsd, prefix.data(), n, 0), 0u) << "cut to " << n;
        }
    }
    // Fixed-code blocks made by hand: a match that reaches back before the
    // stream's start is none, the same after a literal is.
    struct Bits {
        // The stream's bytes so far; the last one may be partly filled.
        Bytes bytes;
        // Bits used in the last byte. Starting at 8, a full byte, makes the first bit written add
        // a byte, so an empty buffer needs no case of its own.
        int used = 8;
        void put(uint32_t value, int n) {  // least significant bit first
            for (int i = 0; i < n; ++i, ++used) {
                // A new byte is added when a bit is about to be written and not when the last one
                // fills up, so a stream that ends on a byte's edge gets no empty byte behind it.
                if (used == 8) bytes.push_back(0), used = 0;
                bytes.back() = uint8_t(bytes.back() | ((value >> i) & 1) << used);
            }
        }
        // Deflate packs its numbers from the lowest bit up but its codes from the highest down,
        // which is why there are two writers. The 5-bit distance code goes through this one as
        // well.
        void code(uint32_t value, int n) {  // a Huffman code: its first bit first
            for (int i = n; i-- > 0;) put(value >> i, 1);
        }
    };
    // Makes a PSD of one row whose stream is written bit by bit, as zlib would not produce a match
    // that reaches back before the start. Length and checksum are right in both variants, so the
    // one thing that can refuse the first is the distance.
    const auto fixed = [&psd](bool literal_first) {
        Bits bits;
        bits.put(1, 1);  // the last block
        bits.put(1, 2);  // of fixed codes
        // In the fixed codes the literals 0 to 143 have 8 bits and start at 0x30, so the literal 7
        // is 0x37.
        if (literal_first) bits.code(0x30 + 7, 8);  // the literal 7
        bits.code(1, 7);  // length code 257: 3 bytes
        bits.code(0, 5);  // distance code 0: 1 byte back
        bits.code(0, 7);  // the end code, 256
        // The match copies 3 bytes, and the literal before it adds one more. The image's width has
        // to equal that number, or the row would be refused for its size.
        const uint32_t width = literal_first ? 4 : 3;
        const Bytes out(width, 7);  // what the stream stands for, summed as zlib checks it
        // The checksum of the bytes as they would come out: for four 7s the low sum is 1 + 28 = 29
        // and the high one 8 + 15 + 22 + 29 = 74, so 0x004A001D. It is stored big-endian behind
        // the stream.
        const uint32_t sum = uint32_t(adler32(adler32(0L, Z_NULL, 0), out.data(), uInt(out.size())));
        const Bytes image = cat({be({2}, 2), {0x78, 0x01}, bits.bytes, be({sum}, 4)});
        return with(with(psd_file(1, image), 14, be({1, width}, 4)), 12, be({1}, 2));
    };
    const Bytes reaching_back = fixed(false), after_literal = fixed(true);
    EXPECT_EQ(picture_length(Format::kPsd, reaching_back.data(), reaching_back.size(), 0), 0u) << "a match before the start";
    EXPECT_EQ(picture_length(Format::kPsd, after_literal.data(), after_literal.size(), 0), after_literal.size()) << "after a literal";
}

// The header record (bounds 10,20 to 109,69; a frame of 20 x 10 mm, on a
// device of 1000 x 800 pixels and 250 x 200 mm), EMR_SETBKMODE,
// EMR_RECTANGLE, EMR_EOF: 144 bytes in 4 records.
Bytes emf_file() {
    // The header holds the file's size, 144, at 48, the number of records at 52, the description's
    // length and offset at 60 and 64, the device in pixels at 72 and in millimetres at 80. The
    // frame counts in hundredths of a millimetre, so 2000 is 20 mm. The records behind it start at
    // 88, 100 and 124.
    return cat({le({1, 88, 10, 20, 109, 69, 0, 0, 2000, 1000}, 4), text(" EMF"), le({0x10000, 144, 4, 0, 0, 0, 0, 1000, 800, 250, 200}, 4),
                le({18, 12, 1}, 4), le({43, 24, 10, 20, 110, 70}, 4), le({14, 20, 0, 16, 20}, 4)});
}

// The header names both the file's size and the number of its records. The rule has to step from
// record to record and arrive at both, with the end record as the last one.
TEST(FieldChanges, Emf) {
    const Bytes emf = emf_file();
    ASSERT_EQ(emf.size(), 144u);
    // A size of 124 stops just before the end record, and 148 is past the bytes. A description of
    // 2 characters at 88 lies outside the 88-byte header, and at 84 it covers the device's height.
    // Record sizes are in bytes, multiples of 4, and have to hold the fields of their type:
    // EMR_SETBKMODE needs its 12, so 4 is refused.
    expect_changes(Format::kEmf, emf,
                   {
                       {"the header's type", 0, le({2}, 4), 0},
                       {"a header of 84 bytes", 4, le({84}, 4), 0},
                       {"a header not of whole words", 4, le({90}, 4), 0},
                       {"the signature", 40, text(" EMf"), 0},
                       {"the file's size short of the end record", 48, le({124}, 4), 0},
                       {"the file's size past the limit", 48, le({148}, 4), 0},
                       {"a record too many", 52, le({5}, 4), 0},
                       {"a record too few", 52, le({3}, 4), 0},
                       {"a description past the header", 60, le({2, 88}, 4), 0},
                       {"a description over the header's fields", 60, le({2, 84}, 4), 0},
                       {"a second header record", 88, le({1}, 4), 0},
                       {"a record of an unknown type", 88, le({123}, 4), 0},
                       {"a record smaller than its fields", 92, le({4}, 4), 0},
                       {"a record not of whole words", 92, le({14}, 4), 0},
                       {"no end record", 124, le({70}, 4), 0},
                   });
    // In the first case the record at 88 becomes an end record and the count is lowered to 2, so
    // that count agrees, yet the header's size still says 144. In the last, a comment record of 16
    // bytes goes in before the end record, and size and count are raised with it to 160 and 5.
    const struct {
        const char* what;
        Bytes bytes;
        size_t expected;
    } cases[] = {
        {"an end record before the file's size", with(with(emf, 88, le({14}, 4)), 52, le({2}, 4)), 0},
        {"bytes behind are not part of it", cat({emf, emf}), 144},
        {"an EMF+ comment record is a record",
         with(cat({Bytes(emf.begin(), emf.end() - 20), le({70, 16, 4, 0x2B464D45}, 4), Bytes(emf.end() - 20, emf.end())}), 48, le({160, 5}, 4)),
         160},
    };
    for (const auto& c : cases) EXPECT_EQ(picture_length(Format::kEmf, c.bytes.data(), c.bytes.size(), 0), c.expected) << c.what;
}

// The placeable header (a box of 300 x 200 at 1440 to the inch), the
// standard header (23 words, no objects, the largest record 7 words),
// META_SETBKMODE, META_RECTANGLE, the end record: 68 bytes.
Bytes wmf_file(const Bytes& placeable = wmf_placeable(0, 0, 300, 200, 1440)) {
    // Sizes are in 16-bit words. The header has 9, the records 4, 7 and 3, together 23 words or 46
    // bytes, and the placeable header in front adds 22 bytes. The default fields are thus at 22
    // (type), 28 (file size), 34 (largest record) and 38 (parameters), with the records at 40, 48
    // and 62. META_RECTANGLE's corners are written bottom and right first.
    return cat({placeable, le({1, 9, 0x0300, 23, 0, 0, 7, 0, 0}, 2), le({4}, 4), le({0x0102, 1}, 2), le({7}, 4),
                le({0x041B, 200, 300, 0, 0}, 2), le({3}, 4), le({0}, 2)});
}

// The placeable header's checksum guards the box, and the standard header's size has to agree with
// the place where the end record ends.
TEST(FieldChanges, Wmf) {
    const Bytes wmf = wmf_file();
    ASSERT_EQ(wmf.size(), 68u);
    // The file size may be 23 words or 34, which counts the placeable header's 11 as well; 24 is
    // neither. The box's right edge is at 10, and changing it alone breaks the checksum, which is
    // kept at 20. An end record has to be exactly 3 words long.
    expect_changes(Format::kWmf, wmf,
                   {
                       {"the key", 3, {0x9B}, 0},
                       {"the checksum", 20, {0}, 0},
                       {"a box the checksum does not hold", 10, {1}, 0},
                       {"type 3", 22, le({3}, 2), 0},
                       {"type 2: a file on disk", 22, le({2}, 2), 68},
                       {"a header of 8 words", 24, le({8}, 2), 0},
                       {"version 0x0200", 26, le({0x0200}, 2), 0},
                       {"version 0x0100", 26, le({0x0100}, 2), 68},
                       {"a file size where no record ends", 28, le({24}, 4), 0},
                       {"a file size counting the placeable header", 28, le({34}, 4), 68},
                       {"parameters", 38, le({1}, 2), 0},
                       {"a record of 2 words", 40, le({2}, 4), 0},
                       {"a record past the limit", 48, le({100}, 4), 0},
                       {"an end record of 4 words", 62, le({4}, 4), 0},
                       {"no end record", 66, le({1}, 2), 0},
                   });
    EXPECT_EQ(picture_length(Format::kWmf, wmf.data(), wmf.size() - 1, 0), 0u) << "cut by a byte";
    const Bytes twice = cat({wmf, wmf});
    EXPECT_EQ(picture_length(Format::kWmf, twice.data(), twice.size(), 0), 68u) << "bytes behind are not part of it";
}

// The same file without its placeable header: its own mark, and more of its
// header must hold.
TEST(FieldChanges, WmfStandardHeaderAlone) {
    // Dropping the first 22 bytes leaves the standard header at 0, so the offsets in this table
    // are those of the placed file less 22.
    const Bytes placed = wmf_file(), wmf(placed.begin() + 22, placed.end());
    ASSERT_EQ(wmf.size(), 46u);
    // The size of 34 words that was accepted above is refused here, as there is no placeable
    // header to count. The largest record, at 12, is also checked now: 6 is less than
    // META_RECTANGLE's 7, and 15 is more than the 23 - 9 = 14 words that the records share. 14
    // itself passes although no record is that long, so the field is held to limits and not to the
    // exact value.
    expect_changes(Format::kWmf, wmf,
                   {
                       {"type 2: a file on disk", 0, le({2}, 2), 46},
                       {"version 0x0100", 4, le({0x0100}, 2), 46},
                       {"a file size where no record ends", 6, le({22}, 4), 0},
                       {"a file size past the end record", 6, le({24}, 4), 0},
                       {"a file size of a placeable header it does not have", 6, le({34}, 4), 0},
                       {"the largest record smaller than a record", 12, le({6}, 4), 0},
                       {"the largest record larger than the file's records", 12, le({15}, 4), 0},
                       {"the largest record larger than any", 12, le({14}, 4), 46},
                       {"parameters", 16, le({1}, 2), 0},
                       {"a record of 2 words", 18, le({2}, 4), 0},
                       {"an end record of 4 words", 40, le({4}, 4), 0},
                       {"no end record", 44, le({1}, 2), 0},
                   });
    EXPECT_EQ(picture_length(Format::kWmf, wmf.data(), wmf.size() - 1, 0), 0u) << "cut by a byte";
    const Bytes twice = cat({wmf, wmf});
    EXPECT_EQ(picture_length(Format::kWmf, twice.data(), twice.size(), 0), 46u) << "bytes behind are not part of it";
    EXPECT_EQ(picture_size(Format::kWmf, wmf.data(), wmf.size()).width, 0u) << "no box, no size";
}

// SVG documents whole, cut, and where they stand: each case is the bytes
// and the picture found in them (start, length), if any.
TEST(FieldChanges, Svg) {
    // The plain document that most cases are built around. It ends with "</svg>", 6 characters,
    // which the case without an end tag cuts off.
    const std::string root = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\"><rect width=\"4\" height=\"3\"/></svg>";
    const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + "\n";
    // Stands for a length that reaches from the start to the end of the bytes, so that the literal
    // documents below need no counting. It is no possible length of its own and cannot be mistaken
    // for one.
    constexpr size_t kWhole = ~size_t(0);
    // What stands before the root decides as much as the root itself: nothing, a NUL or a proper
    // prolog lets a picture start, while text or markup of another page does not. Behind the root
    // a single line ending belongs to the picture, LF or CR LF, so "\n\n" adds 1 and "\r\n" adds
    // 2. The case with a NUL gives its string a length, as the literal would otherwise end at that
    // NUL.
    const struct {
        const char* what;
        std::string bytes;
        size_t start, length;  // length 0: none; kWhole: the bytes from the start on
    } cases[] = {
        {"a root alone", root, 0, root.size()},
        {"declared, with its last line ending", declared, 0, declared.size()},
        {"CR LF after the root", root + "\r\n", 0, root.size() + 2},
        {"one line ending only", root + "\n\n", 0, root.size() + 1},
        {"a byte order mark, a doctype with a subset, a comment, a PI",
         "\xEF\xBB\xBF<!DOCTYPE svg [ <!ENTITY a \"<svg>\"> ]>\n<!-- c --><?pi x?>" + root, 0, kWhole},
        {"the root self-closed", "<svg width=\"2\" height=\"2\"/>", 0, kWhole},
        {"an empty root closed at once: too short", "<svg/>", 0, 0},
        {"nested svg elements", "<svg><svg><g/></svg><rect/></svg>", 0, kWhole},
        {"an end tag in a comment, CDATA and a value",
         "<svg><!-- </svg> --><![CDATA[ </svg> ]]><g id=\"</svg>\"/></svg>", 0, kWhole},
        {"after a NUL, in a binary", std::string("\x01\0", 2) + root + std::string("\0", 1), 2, root.size()},
        {"after text on its line: a fragment", "<p>" + root + "</p>", 0, 0},
        {"after a line ending: in a page", "<body>\n" + root + "\n</body>", 0, 0},
        {"a page with a declaration and an inline svg", "<?xml version=\"1.0\"?>\n<html>" + root + "</html>", 0, 0},
        {"a doctype of another root", "<!DOCTYPE html>" + root, 0, 0},
        {"text after the root", root + " trailing", 0, 0},
        {"another document after the root", root + "\n" + root, 0, root.size() + 1},
        {"no end tag", root.substr(0, root.size() - 6), 0, 0},
        {"an svgx root", "<svgx></svgx>", 0, 0},
        {"bytes not UTF-8", "<svg>\xFF</svg>", 0, 0},
        {"a control character", "<svg>\x01</svg>", 0, 0},
        {"UTF-8 text", "<svg><text>\xE6\x96\x87</text></svg>", 0, kWhole},
    };
    for (const auto& c : cases) {
        const Bytes bytes = text(c.bytes);
        // Searches the bytes and does not test a given start, as the other tables do, so the
        // answer also says where a picture was found.
        const auto found = pictures_found(Format::kSvg, bytes);
        std::vector<std::pair<size_t, size_t>> expected;
        // A length of 0 leaves the list empty. Comparing whole lists also catches finds too many,
        // such as the inner element of the nested case reported as a picture of its own.
        if (c.length != 0) expected.emplace_back(c.start, c.length == kWhole ? bytes.size() - c.start : c.length);
        EXPECT_EQ(found, expected) << c.what;
    }
}

// The sizes each picture's own header gives, where the header and a
// directory could disagree.
TEST(PictureSizes, ComeFromThePicturesOwnHeaders) {
    // The height field holds -2 as an unsigned number. Read without regard to its sign it would be
    // over four thousand million rows.
    const Bytes top_down = with(bmp_file(), 22, le({uint32_t(-2)}, 4));
    // The older info header has 12 bytes and 16-bit sizes, so the pixels start at 14 + 12 = 26 and
    // the file has 26 + 24 = 50 bytes.
    const Bytes core_bmp = cat({text("BM"), le({50, 0, 26, 12}, 4), le({3, 2, 1, 24}, 2), Bytes(24, 0)});
    // The canvas is stored less one in 3 bytes each, so 639 and 479 mean 640x480. The chunk has 10
    // bytes of data, and 4 + 8 + 10 = 22 is the RIFF size.
    const Bytes vp8x =
        cat({text("RIFF"), le({22}, 4), text("WEBP"), riff_chunk("VP8X", cat({le({0}, 4), le({639, 479}, 3)}))});
    // A key frame's header: 3 bytes of frame tag, the start code 9D 01 2A, then width and height.
    // The upper 2 bits of each are a scale, set here so that forgetting to mask them gives 16424
    // in place of 40.
    const Bytes vp8_frame = cat({{0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A}, le({0x4000 | 40, 0xC000 | 30}, 2)});
    const Bytes vp8 = cat({text("RIFF"), le({22}, 4), text("WEBP"), riff_chunk("VP8 ", vp8_frame)});
    // A well-formed file whose one chunk is a mask with no data. It is a picture by the length
    // rule, but there is no icon to take a size from, so 0x0 is expected.
    const Bytes only_masks = cat({text("icns"), be({16}, 4), text("s8mk"), be({8}, 4)});
    // Renames the second chunk's type at 20. An icon's size follows from the type alone, as the
    // chunk's 8 zero bytes show nothing of the sort.
    const Bytes largest_icon = with(icns_file(), 20, text("ic10"));
    // Worked sizes: the EMF's bounds give 109 - 10 + 1 = 100 and 69 - 20 + 1 = 50, and without
    // bounds its frame gives 20 mm * 1000 / 250 = 80 and 10 * 800 / 200 = 40. The WMF's box gives
    // 300 * 96 / 1440 = 20 and 200 * 96 / 1440 = 13.3, so 13. The J2K's offsets leave 8 - 3 = 5
    // and 6 - 2 = 4. Sizes that cannot be told, as with no units per inch, are 0x0.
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
        {"jp2: ihdr's width and height", Format::kJp2, jp2_file(), 8, 6},
        {"j2k: SIZ's image area less its offsets", Format::kJ2k, with(j2k_file(), 16, be({3, 2}, 4)), 5, 4},
        {"heif: ispe", Format::kHeic, heif_file("heic", 640, 480), 640, 480},
        {"avif: ispe", Format::kAvif, heif_file("avif", 30, 20), 30, 20},
        {"jxl: a height and a width of their own", Format::kJxl, jxl_file(), 40, 30},
        {"psd: the header's width and height", Format::kPsd, psd_file(), 3, 2},
        {"emf: the bounds, both edges inside", Format::kEmf, emf_file(), 100, 50},
        {"wmf: the box at 96 pixels to the inch", Format::kWmf, wmf_file(), 20, 13},
        {"wmf: a box drawn right to left, bottom to top", Format::kWmf, wmf_file(wmf_placeable(300, 200, 0, 0, 1440)), 20, 13},
        {"svg: width and height in px, rounded", Format::kSvg, text("<svg width=\"20.5px\" height=\"10px\"></svg>"), 21, 10},
        {"svg of percentages: its viewBox", Format::kSvg, text("<svg width=\"100%\" height=\"100%\" viewBox=\"0,0 640 480\"></svg>"), 640, 480},
        {"svg in other units, no viewBox", Format::kSvg, text("<svg width=\"2em\" height=\"1em\"></svg>"), 0, 0},
        {"wmf of no units per inch", Format::kWmf, wmf_file(wmf_placeable(0, 0, 300, 200, 0)), 0, 0},
        {"emf without bounds: the frame on the device", Format::kEmf, with(emf_file(), 8, le({0, 0, uint32_t(-1), uint32_t(-1)}, 4)), 80, 40},
        {"jxl: eighths and a ratio of 2", Format::kJxl, with(jxl_file(), 42, {0xC7, 0x01}), 64, 32},
        {"tiff: the first IFD's SHORTs", Format::kTiff, tiff_file(), 3, 2},
        {"tiff: the first IFD's LONGs", Format::kTiff, with(with(with(tiff_file(), 12, le({4}, 2)), 24, le({4}, 2)), 30, le({70000}, 4)), 3, 70000},
        {"mpo: its first image's", Format::kMpo, mpo_file({fixture("thumb.jpg"), fixture("baseline.jpg")}), 16, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes have to be one whole picture before they are asked for a size, so a builder
        // that went wrong shows up here and not as a puzzling width. A failure ends the test,
        // since the cases share these builders.
        ASSERT_EQ(picture_length(c.format, c.bytes.data(), c.bytes.size(), 0), c.bytes.size());
        const PictureSize size = picture_size(c.format, c.bytes.data(), c.bytes.size());
        // Width and height are compared apart, so a case in which the two were swapped shows both
        // values.
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

}  // namespace
}  // namespace picx::pictures::testing
