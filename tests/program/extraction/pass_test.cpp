// The two passes, run as the image's own code on small files: which pieces
// give pictures, their numbers and their exact bytes, and what each pass
// reports to the run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/runtime/heap.h"
#include "platform/runtime/run.h"
#include "tests/program/extraction/fixtures.h"
#include "tests/program/extraction/real_bitmaps.h"
#include "tests/platform/runtime/bound_image.h"

namespace {

using picx_test::Bytes;
using picx_test::bmp;
using picx_test::operator+;
using picx_test::filler;
using picx_test::kPngEnd;
using picx_test::kPngHead;
using picx_test::kPngTail;
using picx_test::png;
using picx_test::png_chunk;
using picx_test::text_bytes;
using picx_test::with_field;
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
        rtlib::fresh_run();
        r.report = image.routine<PassFn>(pass)(&input, &output);
        rtlib::fresh_run();  // the run's own share of the file's view goes with it
        EXPECT_EQ(rtlib::live_blocks(), blocks) << pass << " releases everything it made";
        r.files = picx_test::folder_files(out);
        return r;
    }

    picx_test::BoundProgram image;
};

// A PNG is its chunks from the head mark to the first IEND chunk: a picture
// cut short, or joined to another file's bytes, is none, and a head mark
// inside the picture written starts none (every mark still counts).
TEST_F(Passes, PngPicturesAreNumberedByTheirPiece) {
    const Bytes a = png(filler(40, 2)), b = png(filler(70, 3));
    const Bytes body = filler(25, 4), inner = png(filler(9, 5));
    const Bytes started = first(a, 16 + 13 + 4);  // the head mark and IHDR, no more
    // An icon file of one PNG image: a picture of another kind around it.
    const Bytes icon = Bytes{0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0} + with_field(Bytes(8, 0), 0, uint32_t(a.size())) + a;
    const struct {
        const char* what;
        Bytes content;
        Files expected;
    } cases[] = {
        {"an empty file", {}, {}},
        {"no mark at all", filler(300), {}},
        {"a tail mark without a head: piece 1 follows no mark", filler(10) + kPngEnd + filler(10), {}},
        {"two pictures after other bytes", filler(100) + a + filler(33) + b + filler(8), {{"Img_2.png", a}, {"Img_3.png", b}}},
        {"a file that begins with its picture", a + filler(5), {{"Img_2.png", a}}},
        {"a picture cut off keeps its number", filler(4) + kPngHead + filler(20) + b, {{"Img_3.png", b}}},
        {"a picture cut off by the end of the file", filler(4) + a + kPngHead + filler(20), {{"Img_2.png", a}}},
        {"several IEND chunks: the first ends it", filler(3) + png(body) + filler(5) + kPngEnd, {{"Img_2.png", png(body)}}},
        {"a whole PNG inside a private chunk: the outer one whole, not the inner", filler(3) + png(inner),
         {{"Img_2.png", png(inner)}}},
        {"the piece after a PNG holding one counts both marks", png(inner) + a, {{"Img_2.png", png(inner)}, {"Img_4.png", a}}},
        {"a picture cut short, another file's bytes behind it", started + filler(30) + kPngEnd + filler(9), {}},
        {"an IEND's name inside a chunk is no end", png(filler(4) + kPngEnd + filler(4)), {{"Img_2.png", png(filler(4) + kPngEnd + filler(4))}}},
        {"a chunk type that is no letters", started + png_chunk("t3Xt", body) + kPngEnd, {}},
        {"a chunk longer than the piece", started + Bytes{0x7F, 0xFF, 0xFF, 0xFF} + text_bytes("tEXt") + filler(8) + kPngEnd, {}},
        {"adjacent pictures", a + b, {{"Img_2.png", a}, {"Img_3.png", b}}},
        {"an icon's PNG image", filler(6) + with_field(icon, 18, 22), {{"Img_2.png", a}}},
    };
    for (const auto& c : cases) {
        const PassResult r = run("ExtractPng", c.content);
        EXPECT_EQ(r.report, 0) << c.what;
        EXPECT_EQ(r.files, c.expected) << c.what;
    }
}

// The headers that decide: changing one field of a bitmap that the pass takes
// makes it refuse the bitmap, or (where real bitmaps differ so) still take
// it. Every refused one keeps a size field and a bit count at offsets 28..29
// that a test of those two fields alone would take.
struct HeaderCase {
    const char* what;
    Bytes bitmap;
    bool taken;
};

std::vector<HeaderCase> header_cases() {
    const Bytes base = bmp(3, 2, 24);  // 78 bytes: headers, then two rows of 12 bytes
    const Bytes one = bmp(1, 1, 24);   // 58 bytes: one row of 4
    const Bytes core = bmp(3, 2, 24, 12);
    const Bytes indexed = bmp(3, 2, 8);
    return {
        {"the 40-byte header, rows filling the rest exactly", base, true},
        {"top-down rows", with_field(base, 22, uint32_t(-2)), true},
        {"the 16-byte header, whose compression is not read", bmp(3, 2, 24, 16), true},
        {"the 52-byte header", bmp(3, 2, 24, 52), true},
        {"the 56-byte header", bmp(3, 2, 24, 56), true},
        {"the 64-byte header", bmp(3, 2, 24, 64), true},
        {"the core header", core, true},
        {"8-bit runs: no room is needed for rows", with_field(with_field(indexed, 30, 1), 10, uint32_t(indexed.size())), true},
        {"no room for uncompressed rows", with_field(indexed, 10, uint32_t(indexed.size())), false},
        {"4-bit runs", with_field(bmp(3, 2, 4), 30, 2), true},
        {"16 bits with bit fields", with_field(bmp(3, 2, 16), 30, 3), true},
        {"32 bits with alpha bit fields", with_field(bmp(3, 2, 32), 30, 6), true},
        {"1 bit", bmp(9, 3, 1), true},

        {"an info header size of 0", with_field(base, 14, 0), false},
        {"an info header size of 41", with_field(base, 14, 41), false},
        {"an info header size of 40 + 256", with_field(base, 14, 40 + 256), false},
        {"a file size below the headers", with_field(base, 2, 53), false},
        {"pixels inside the headers", with_field(base, 10, 53), false},
        {"pixels behind the file's end", with_field(base, 10, 79), false},
        {"rows one byte longer than the room", with_field(base, 10, 55), false},
        {"no width", with_field(base, 18, 0), false},
        {"a negative width", with_field(base, 18, uint32_t(-3)), false},
        {"no height", with_field(base, 22, 0), false},
        {"no planes", with_field(base, 26, 0, 2), false},
        {"two planes", with_field(base, 26, 2, 2), false},
        {"2 bits", with_field(base, 28, 2, 2), false},
        {"128 bits", with_field(base, 28, 128, 2), false},
        {"256 bits", with_field(base, 28, 256, 2), false},
        {"8-bit runs at 24 bits", with_field(base, 30, 1), false},
        {"4-bit runs at 8 bits", with_field(indexed, 30, 2), false},
        {"bit fields at 24 bits", with_field(base, 30, 3), false},
        {"alpha bit fields at 24 bits", with_field(base, 30, 6), false},
        {"an embedded JPEG", with_field(base, 30, 4), false},
        {"an embedded PNG", with_field(base, 30, 5), false},
        // Rows whose size wraps to a small number in 32 bits.
        {"width x bits of 2^32", with_field(with_field(one, 18, 0x08000000), 28, 32, 2), false},
        {"row bytes x height of 2^32", with_field(one, 22, 0x40000000), false},
        {"top-down rows of 2^31 x 4 bytes", with_field(one, 22, 0x80000000), false},
        {"the widest rows at 64 bits", with_field(with_field(one, 18, 0x7FFFFFFF), 28, 64, 2), false},
        {"the core header with no width", with_field(core, 18, 0, 2), false},
        {"the core header with no height", with_field(core, 20, 0, 2), false},
        {"the core header with two planes", with_field(core, 22, 2, 2), false},
        {"the core header at 16 bits", with_field(core, 24, 16, 2), false},
        {"the core header at 32 bits", with_field(core, 24, 32, 2), false},
    };
}

// The expected file for a bitmap that stands at `offset` of the content: its
// piece is 1 + the number of "BM"s up to and including its own.
Files bitmap_at(const Bytes& content, size_t offset, const Bytes& bitmap) {
    size_t marks = 0;
    for (size_t at = 0; at + 1 < content.size() && at <= offset; ++at) {
        if (content[at] == 'B' && content[at + 1] == 'M') ++marks, ++at;
    }
    return {{"Img_" + std::to_string(1 + marks) + ".bmp", bitmap}};
}

TEST_F(Passes, BmpPicturesAreWhatTheirHeadersDescribe) {
    for (const HeaderCase& c : header_cases()) {
        const PassResult r = run("ExtractBmp", filler(10) + c.bitmap + filler(10));
        EXPECT_EQ(r.report, 0) << c.what;
        EXPECT_EQ(r.files, c.taken ? (Files{{"Img_2.bmp", c.bitmap}}) : Files{}) << c.what;
    }
}

// Real bitmaps of every kind, found byte for byte wherever they stand.
TEST_F(Passes, BmpPassFindsRealBitmapsOfEveryKind) {
    Bytes near_misses;
    for (const HeaderCase& c : header_cases()) {
        if (!c.taken) near_misses = near_misses + c.bitmap + filler(3);
    }
    for (const picx_test::RealBitmap& b : picx_test::real_bitmaps()) {
        ASSERT_GT(b.bytes.size(), 26u) << b.what << ": not made";
        // The maker wrote the kind it was asked for.
        const Bytes& p = b.bytes;
        const auto u16 = [&p](size_t at) { return uint32_t(p[at] | p[at + 1] << 8); };
        const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        const bool core = b.info_size == 12;
        EXPECT_EQ(u32(14), b.info_size) << b.what;
        EXPECT_EQ(u16(core ? 24 : 28), b.bits) << b.what;
        EXPECT_EQ(core ? 0 : u32(30), b.compression) << b.what;
        EXPECT_EQ(!core && int32_t(u32(22)) < 0, b.top_down) << b.what;
        EXPECT_EQ(u32(2), p.size()) << b.what;

        const struct {
            const char* where;
            Bytes before, after;
        } places[] = {
            {"alone", {}, {}},
            {"at the start", {}, filler(40)},
            {"at the end", filler(40), {}},
            {"among near misses", near_misses, near_misses},
        };
        for (const auto& place : places) {
            const Bytes content = place.before + b.bytes + place.after;
            const PassResult r = run("ExtractBmp", content);
            EXPECT_EQ(r.report, 0) << b.what << ", " << place.where;
            EXPECT_EQ(r.files, bitmap_at(content, place.before.size(), b.bytes)) << b.what << ", " << place.where;
        }
    }
}

TEST_F(Passes, BmpPicturesAreTheirOwnSizeFromTheWholeFile) {
    const Bytes plain = bmp(4, 3, 24);
    // A "BM" among the bitmap's own pixels: the bitmap stays whole, and the
    // stretch after the inner mark is tested on its own (refused here).
    Bytes with_inner_mark = bmp(9, 9, 8);
    with_inner_mark[with_inner_mark.size() - 30] = 'B';
    with_inner_mark[with_inner_mark.size() - 29] = 'M';
    // A bitmap whose pixels hold a whole 16-bit bitmap: the outer one only,
    // and the mark inside counts as a piece.
    Bytes outer = bmp(8, 8, 24);
    const Bytes inner = bmp(2, 2, 16);
    std::copy(inner.begin(), inner.end(), outer.begin() + 100);
    const Bytes header_at_the_end = Bytes{'B', 'M'} + filler(12) + Bytes{40, 0};
    const struct {
        const char* what;
        Bytes content;
        Files expected;
    } cases[] = {
        {"an empty file", {}, {}},
        {"no mark", filler(100), {}},
        {"exactly its size: the bytes behind it are not written", filler(7) + plain + filler(40), {{"Img_2.bmp", plain}}},
        {"cut off by the end of the file", filler(7) + first(plain, plain.size() - 1), {}},
        {"a \"BM\" inside the bitmap", filler(5) + with_inner_mark + filler(9), {{"Img_2.bmp", with_inner_mark}}},
        {"a bitmap inside a bitmap", filler(5) + outer + plain, {{"Img_2.bmp", outer}, {"Img_4.bmp", plain}}},
        {"an info header size cut off by the end of the file", filler(5) + header_at_the_end, {}},
        {"a mark ending the file", filler(5) + plain + Bytes{'B', 'M'}, {{"Img_2.bmp", plain}}},
        {"piece 1 with the fields of a bitmap but no mark", without_mark(plain), {}},
        {"piece 1 like a bitmap before a real one", without_mark(plain) + plain, {{"Img_2.bmp", plain}}},
        {"adjacent marks give empty pieces", filler(3) + Bytes{'B', 'M'} + plain, {{"Img_3.bmp", plain}}},
    };
    for (const auto& c : cases) {
        const PassResult r = run("ExtractBmp", c.content);
        EXPECT_EQ(r.report, 0) << c.what;
        EXPECT_EQ(r.files, c.expected) << c.what;
    }
}

// A pass asks the host whether to stop once every so many marks, not at each
// (files hold millions of marks that start nothing), and yet writes no
// picture once the host said yes, whichever question that was.
TEST_F(Passes, APassAsksAboutAStopNowAndThenAndWritesNothingAfterIt) {
    Bytes chance;
    for (int i = 0; i < 1000; ++i) chance = chance + kPngHead + filler(3, uint8_t(i));
    const Bytes content = png(filler(20)) + chance + filler(7) + png(filler(30));
    picx_test::RecordingHost& host = image.host();
    const PassResult all = run("ExtractPng", content);
    ASSERT_EQ(all.files.size(), 2u);
    EXPECT_LT(host.stop_questions, 20u) << "a question at every one of the 1002 marks";
    const uint64_t questions = host.stop_questions;
    for (uint64_t stop_from = 1; stop_from <= questions + 1; ++stop_from) {
        host.stop_questions = 0;
        host.stop_from_question = stop_from;
        host.questions_at_picture.clear();
        const PassResult r = run("ExtractPng", content);
        for (const uint64_t asked : host.questions_at_picture) {
            EXPECT_LT(asked, stop_from) << "a picture recorded after question " << stop_from << " said stop";
        }
        EXPECT_EQ(r.files.size(), host.questions_at_picture.size());
    }
    host.stop_from_question = 0;
}

TEST_F(Passes, BothPassesReportWhatTheyCouldNotDo) {
    const Bytes content = filler(9) + png(filler(20)) + bmp(3, 2, 24) + png(filler(30)) + bmp(5, 4, 8);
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
