// The two passes, run as the image's own code on small files: which pieces
// give pictures, their numbers and their exact bytes, and what each pass
// reports to the run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/rtlib/heap.h"
#include "tests/program/extraction/fixtures.h"
#include "tests/platform/rtlib/bound_image.h"

namespace {

using picx_test::Bytes;
using picx_test::bmp;
using picx_test::operator+;
using picx_test::filler;
using picx_test::kPngHead;
using picx_test::kPngTail;
using picx_test::png;
using picx_test::with_size_field;
using Files = std::map<std::string, Bytes>;

#define STDCALL __attribute__((stdcall))
using Text = const char*;
using PassFn = int32_t(STDCALL*)(const Text*, const Text*);

Bytes without_mark(const Bytes& picture) { return Bytes(picture.begin() + 2, picture.end()); }
Bytes first(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

struct PassResult {
    int32_t report;
    Files files;
};

class Passes : public ::testing::Test {
protected:
    // Runs one pass over `content` into a fresh output folder.
    PassResult run(const char* pass, const Bytes& content, bool make_output_folder = true) {
        picx_test::TempFolder folder;
        folder.write("input.bin", content);
        const std::string out = folder.file("out");
        if (make_output_folder) mkdir(out.c_str(), 0777);
        return run_on(pass, picx_test::program_path(folder.file("input.bin")), out);
    }

    PassResult run_on(const char* pass, const std::string& input_path, const std::string& out) {
        const std::string output_path = picx_test::program_path(out);
        Text input = input_path.c_str(), output = output_path.c_str();
        const size_t blocks = rtlib::live_blocks();
        PassResult r;
        r.report = image.routine<PassFn>(pass)(&input, &output);
        EXPECT_EQ(rtlib::live_blocks(), blocks) << pass << " releases everything it made";
        r.files = picx_test::folder_files(out);
        return r;
    }

    picx_test::BoundProgram image;
};

TEST_F(Passes, PngPicturesAreNumberedByTheirPiece) {
    const Bytes a = png(filler(40, 2)), b = png(filler(70, 3));
    const Bytes body = filler(25, 4), inner = png(filler(9, 5));
    const struct {
        const char* what;
        Bytes content;
        Files expected;
    } cases[] = {
        {"an empty file", {}, {}},
        {"no mark at all", filler(300), {}},
        {"a tail mark without a head: piece 1 follows no mark", filler(10) + kPngTail + filler(10), {}},
        {"two pictures after other bytes", filler(100) + a + filler(33) + b + filler(8), {{"Img_2.png", a}, {"Img_3.png", b}}},
        {"a file that begins with its picture", a + filler(5), {{"Img_2.png", a}}},
        {"a picture cut off keeps its number", filler(4) + kPngHead + filler(20) + b, {{"Img_3.png", b}}},
        {"a picture cut off by the end of the file", filler(4) + a + kPngHead + filler(20), {{"Img_2.png", a}}},
        {"several tail marks: cut after the first", filler(3) + kPngHead + body + kPngTail + filler(5) + kPngTail,
         {{"Img_2.png", kPngHead + body + kPngTail}}},
        {"a head mark inside a picture splits it", filler(3) + kPngHead + body + inner, {{"Img_3.png", inner}}},
        {"adjacent pictures", a + b, {{"Img_2.png", a}, {"Img_3.png", b}}},
    };
    for (const auto& c : cases) {
        const PassResult r = run("ExtractPng", c.content);
        EXPECT_EQ(r.report, 0) << c.what;
        EXPECT_EQ(r.files, c.expected) << c.what;
    }
}

TEST_F(Passes, BmpPicturesAreTakenByTheirBitCount) {
    for (int16_t bits : {8, 16, 24, 48, 64, 128, 256}) {
        const Bytes picture = bmp(64, bits);
        const PassResult r = run("ExtractBmp", filler(10) + picture + filler(10));
        EXPECT_EQ(r.report, 0);
        EXPECT_EQ(r.files, (Files{{"Img_2.bmp", picture}})) << bits << " bits per pixel is taken";
    }
    for (int16_t bits : {0, 1, 4, 32, 255, -8}) {
        const PassResult r = run("ExtractBmp", filler(10) + bmp(64, bits) + filler(10));
        EXPECT_TRUE(r.files.empty()) << bits << " bits per pixel is refused";
    }
}

TEST_F(Passes, BmpPicturesAreTheirOwnSizeFromTheWholeFile) {
    const Bytes plain = bmp(80, 24);
    // A "BM" among the bitmap's own pixels: the bitmap stays whole, and the
    // stretch after the inner mark is tested on its own (refused here).
    Bytes with_inner_mark = bmp(120, 8);
    with_inner_mark[60] = 'B';
    with_inner_mark[61] = 'M';
    // A bitmap whose inner "BM" begins a real 16-bit bitmap: both are taken.
    Bytes outer = bmp(200, 24);
    const Bytes inner = bmp(50, 16);
    std::copy(inner.begin(), inner.end(), outer.begin() + 100);
    const Bytes thirty = with_size_field(bmp(40, 24), 30);
    const struct {
        const char* what;
        Bytes content;
        Files expected;
    } cases[] = {
        {"an empty file", {}, {}},
        {"no mark", filler(100), {}},
        {"exactly its size: the bytes behind it are not written", filler(7) + plain + filler(40), {{"Img_2.bmp", plain}}},
        {"a file that begins with a bitmap", plain + filler(3), {{"Img_2.bmp", plain}}},
        {"a bitmap ending the file", filler(7) + plain, {{"Img_2.bmp", plain}}},
        {"cut off by the end of the file", filler(7) + first(plain, plain.size() - 1), {}},
        {"a \"BM\" inside the bitmap", filler(5) + with_inner_mark + filler(9), {{"Img_2.bmp", with_inner_mark}}},
        {"a bitmap inside a bitmap", filler(5) + outer, {{"Img_2.bmp", outer}, {"Img_3.bmp", inner}}},
        {"a size below 30", filler(5) + with_size_field(bmp(40, 24), 29) + filler(50), {}},
        {"a size of exactly 30", filler(5) + thirty + filler(50), {{"Img_2.bmp", first(thirty, 30)}}},
        {"a negative size", filler(5) + with_size_field(bmp(40, 24), uint32_t(-5)) + filler(50), {}},
        {"a mark too near the end for a header", filler(5) + Bytes{'B', 'M', 1, 2}, {}},
        {"piece 1 with the fields of a bitmap but no mark", without_mark(bmp(60, 256)), {}},
        {"piece 1 like a 24-bit bitmap before a real one", without_mark(bmp(60, 24)) + plain, {{"Img_2.bmp", plain}}},
        {"adjacent marks give empty pieces", filler(3) + Bytes{'B', 'M'} + plain, {{"Img_3.bmp", plain}}},
    };
    for (const auto& c : cases) {
        const PassResult r = run("ExtractBmp", c.content);
        EXPECT_EQ(r.report, 0) << c.what;
        EXPECT_EQ(r.files, c.expected) << c.what;
    }
}

TEST_F(Passes, BothPassesReportWhatTheyCouldNotDo) {
    const Bytes content = filler(9) + png(filler(20)) + bmp(64, 24) + png(filler(30)) + bmp(90, 8);
    for (const char* pass : {"ExtractPng", "ExtractBmp"}) {
        const PassResult written = run(pass, content);
        EXPECT_EQ(written.report, 0) << pass;
        EXPECT_EQ(written.files.size(), 2u) << pass;

        // The output folder is missing: every picture is lost, and counted.
        const PassResult lost = run(pass, content, /*make_output_folder=*/false);
        EXPECT_EQ(lost.report, 2) << pass;
        EXPECT_TRUE(lost.files.empty()) << pass;

        // A file that cannot be read: -1, for a missing file and for a folder.
        picx_test::TempFolder folder;
        EXPECT_EQ(run_on(pass, picx_test::program_path(folder.file("missing.exe")), folder.file("out")).report, -1) << pass;
        EXPECT_EQ(run_on(pass, picx_test::program_path(folder.path()), folder.file("out")).report, -1) << pass;
    }
}

}  // namespace
