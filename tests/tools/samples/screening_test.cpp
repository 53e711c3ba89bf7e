// The screening of sample files, on tiny files written out here: each holds a
// mark that picx would take for a picture. After screen_filler picx finds
// exactly the listed pictures, and only filler bytes have changed.
#include <gtest/gtest.h>

#include "tools/samples/sample_file.h"
#include "tests/tools/samples/picx_run.h"

namespace {

using namespace picx_test;
using picx::samples::EmbeddedPicture;
using picx::samples::PictureKind;
using picx::samples::screen_filler;

constexpr uint8_t kFiller = 0x11;

// A bitmap of `size` bytes (58 at least) that picx takes: the file header and
// the 40-byte info header of one 24-bit pixel, then zeros.
Bytes bitmap_header(uint32_t size) {
    Bytes b(size, 0);
    b[0] = 'B';
    b[1] = 'M';
    b[2] = uint8_t(size);
    b[3] = uint8_t(size >> 8);
    b[10] = 54;  // the pixels
    b[14] = 40;
    b[18] = 1;  // width
    b[22] = 1;  // height
    b[26] = 1;  // planes
    b[28] = 24;
    return b;
}

void put(Bytes& file, size_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), file.begin() + ptrdiff_t(at)); }

// Offsets where the two differ.
std::vector<size_t> changes(const Bytes& before, const Bytes& after) {
    std::vector<size_t> at;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) at.push_back(i);
    }
    return at;
}

// picx on the bytes; what it wrote.
std::map<std::string, Bytes> picx_on(const Bytes& file, const Scratch& scratch) {
    const std::string path = scratch.path() + "/file";
    write_bytes(path, file);
    const PicxRun run = run_picx(path, scratch);
    EXPECT_EQ(run.status, 0) << run.message;
    return run.written;
}

// A chance header in the filler: picx would write Img_2.bmp from it. The
// screening changes its "B" and nothing else.
TEST(Screening, SpoilsABitmapHeaderInTheFiller) {
    Scratch scratch;
    Bytes file(400, kFiller);
    put(file, 100, bitmap_header(60));
    ASSERT_EQ(picx_on(file, scratch).size(), 1u) << "the header is not one that picx takes";

    const Bytes before = file;
    picx::Result<size_t> screened = screen_filler(file, {});
    ASSERT_TRUE(screened) << screened.error();
    EXPECT_EQ(screened.value(), 1u);
    EXPECT_EQ(changes(before, file), std::vector<size_t>{100});
    EXPECT_TRUE(picx_on(file, scratch).empty());
}

// The same header listed as a picture stays, and picx writes it.
TEST(Screening, LeavesAListedBitmapAlone) {
    Scratch scratch;
    Bytes file(400, kFiller);
    const Bytes bitmap = bitmap_header(60);
    put(file, 100, bitmap);
    const Bytes before = file;
    picx::Result<size_t> screened = screen_filler(file, {{100, PictureKind::bmp, 60}});
    ASSERT_TRUE(screened) << screened.error();
    EXPECT_EQ(screened.value(), 0u);
    EXPECT_TRUE(file == before);
    const std::map<std::string, Bytes> written = picx_on(file, scratch);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written.count("Img_2.bmp") == 1 && written.at("Img_2.bmp") == bitmap);
}

// A whole PNG in the filler (its head mark, IHDR, the IEND chunk) would be a
// picture; one byte of its head mark and one of its tail mark are changed.
TEST(Screening, BreaksAStrayPngMark) {
    Scratch scratch;
    Bytes file(300, kFiller);
    Bytes stray = kPngHeadMark;
    const Bytes ihdr_and_crc = {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90, 0x77, 0x53, 0xDE, 0, 0, 0, 0};
    stray.insert(stray.end(), ihdr_and_crc.begin(), ihdr_and_crc.end());
    stray.insert(stray.end(), kPngTailMark.begin(), kPngTailMark.end());
    put(file, 50, stray);
    ASSERT_EQ(picx_on(file, scratch).size(), 1u);

    const Bytes before = file;
    picx::Result<size_t> screened = screen_filler(file, {});
    ASSERT_TRUE(screened) << screened.error();
    EXPECT_EQ(changes(before, file), (std::vector<size_t>{50, 50 + kPngHeadMark.size() + ihdr_and_crc.size()}));
    EXPECT_TRUE(picx_on(file, scratch).empty());
}

// A listed bitmap that ends in "BM" whose headers lie in the filler behind
// it: the info header size is spoiled there, the picture keeps every byte,
// and picx writes only the listed bitmap. (The BMP pass starts nothing at a
// mark inside the bitmap it wrote, but the screening spoils every header it
// meets outside a listed bitmap's start: the PNG pass's pictures do not
// hide a "BM" from the BMP pass.)
TEST(Screening, SpoilsTheInfoHeaderSizeBehindAPicture) {
    Scratch scratch;
    Bytes file(400, kFiller);
    Bytes bitmap = bitmap_header(64);
    bitmap[62] = 'B';
    bitmap[63] = 'M';
    put(file, 100, bitmap);
    const Bytes behind = bitmap_header(60);
    put(file, 164, Bytes(behind.begin() + 2, behind.end()));
    ASSERT_EQ(picx_on(file, scratch).size(), 1u);

    const Bytes before = file;
    picx::Result<size_t> screened = screen_filler(file, {{100, PictureKind::bmp, 64}});
    ASSERT_TRUE(screened) << screened.error();
    EXPECT_EQ(changes(before, file), std::vector<size_t>{162 + 14});
    const std::map<std::string, Bytes> written = picx_on(file, scratch);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written.count("Img_2.bmp") == 1 && written.at("Img_2.bmp") == bitmap);
}

// A header wholly inside a listed picture cannot be screened: an error that
// names its offset, not a file that breaks the promise.
TEST(Screening, RefusesAHeaderInsideAPicture) {
    Bytes file(400, kFiller);
    Bytes bitmap = bitmap_header(120);
    put(bitmap, 40, bitmap_header(60));
    put(file, 100, bitmap);
    picx::Result<size_t> screened = screen_filler(file, {{100, PictureKind::bmp, 120}});
    ASSERT_FALSE(screened);
    EXPECT_NE(screened.error().find("offset 140"), std::string::npos) << screened.error();
}

}  // namespace
