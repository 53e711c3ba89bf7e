// picx-sample's promise, checked against picx itself: run picx on a sample and
// it writes exactly the pictures of the manifest, byte for byte, each under
// the number of its piece. The expected numbers come from counting the marks
// in the sample file here, independently of the maker.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "tests/tools/samples/picx_run.h"

namespace {

using namespace picx_test;

struct Listed {
    size_t offset;
    std::string kind;
    size_t length;
};

std::vector<Listed> read_manifest(const std::string& path) {
    std::vector<Listed> listed;
    std::istringstream lines(read_text(path));
    Listed l;
    while (lines >> l.offset >> l.kind >> l.length) listed.push_back(l);
    return listed;
}

// What picx must write for a sample: each listed picture under
// Img_<piece>.<kind>, where piece 1 is the stretch before the first mark of
// its kind and each mark up to and including the picture's own starts the
// next piece.
std::map<std::string, Bytes> expected_pictures(const Bytes& file, const std::vector<Listed>& listed) {
    const std::vector<size_t> heads = occurrences(file, kPngHeadMark), bms = occurrences(file, kBmpMark);
    std::map<std::string, Bytes> expected;
    for (const Listed& l : listed) {
        const std::vector<size_t>& marks = l.kind == "png" ? heads : bms;
        const size_t piece = 1 + size_t(std::upper_bound(marks.begin(), marks.end(), l.offset) - marks.begin());
        expected["Img_" + std::to_string(piece) + "." + l.kind] =
            Bytes(file.begin() + ptrdiff_t(l.offset), file.begin() + ptrdiff_t(l.offset + l.length));
    }
    return expected;
}

std::set<std::string> names(const std::map<std::string, Bytes>& files) {
    std::set<std::string> n;
    for (const auto& f : files) n.insert(f.first);
    return n;
}

class PicxOnSample : public testing::TestWithParam<const char*> {};

// The core promise, over the default sample, a dense one (pictures close
// together, so the marks in one picture's bytes move the numbers of the
// next), one with much filler and one with no picture.
TEST_P(PicxOnSample, WritesExactlyTheListedPicturesByteForByte) {
    Scratch scratch;
    const std::string file = scratch.path() + "/sample.exe", manifest = scratch.path() + "/sample.txt";
    ASSERT_EQ(make_sample(std::string(GetParam()) + " --manifest " + shell_word(manifest) + " " + shell_word(file)), 0);
    const PicxRun run = run_picx(file, scratch);
    ASSERT_EQ(run.status, 0) << run.message;
    EXPECT_NE(run.message.find("/out/Img1"), std::string::npos) << run.message;

    const Bytes bytes = read_bytes(file);
    const std::vector<Listed> listed = read_manifest(manifest);
    const std::map<std::string, Bytes> expected = expected_pictures(bytes, listed);
    EXPECT_EQ(expected.size(), listed.size()) << "two listed pictures share a name";
    EXPECT_EQ(names(run.written), names(expected));
    for (const auto& [name, picture] : expected) {
        auto w = run.written.find(name);
        if (w != run.written.end()) {
            EXPECT_TRUE(w->second == picture) << name << " differs from the listed picture";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, PicxOnSample,
                         testing::Values("", "--size 640K --seed 11 --pngs 30 --bmps 30",
                                         "--size 6M --seed 5 --pngs 4 --bmps 4", "--size 64K --seed 2 --pngs 0 --bmps 0",
                                         "--size 400K --seed 12 --pngs 300 --bmps 300 --largest-side 8"));

// The samples are meant to exercise picx: several PNG colour types, bitmaps
// of several kinds (info header, bits per pixel, compression, row order),
// filler with "BM"s that are no bitmaps, and pictures whose own bytes hold
// "BM" (a bitmap is copied whole past them).
TEST(SampleMaker, DenseSampleHoldsTheCasesItIsMeantFor) {
    Scratch scratch;
    const std::string file = scratch.path() + "/s", manifest = scratch.path() + "/m";
    ASSERT_EQ(make_sample("--size 640K --seed 11 --pngs 30 --bmps 30 --manifest " + shell_word(manifest) + " " +
                          shell_word(file)),
              0);
    const Bytes bytes = read_bytes(file);
    const std::vector<Listed> listed = read_manifest(manifest);
    ASSERT_EQ(bytes.size(), 640u * 1024);
    ASSERT_EQ(listed.size(), 60u);
    EXPECT_EQ(bytes[0], 'M');
    EXPECT_EQ(bytes[1], 'Z');

    std::set<int> png_colour_types, bmp_info_sizes, bmp_depths, bmp_compressions;
    size_t top_down = 0;
    size_t pictures_with_inner_bm = 0, picture_bms = 0;
    size_t previous_end = 0;
    for (const Listed& l : listed) {
        ASSERT_LE(l.offset + l.length, bytes.size());
        EXPECT_GT(l.offset, previous_end) << "pictures out of order or touching";
        previous_end = l.offset + l.length;
        const Bytes p(bytes.begin() + ptrdiff_t(l.offset), bytes.begin() + ptrdiff_t(l.offset + l.length));
        const size_t inner = occurrences(p, kBmpMark).size();
        picture_bms += inner;
        if (inner > (l.kind == "bmp" ? 1u : 0u)) ++pictures_with_inner_bm;
        if (l.kind == "png") {
            ASSERT_TRUE(std::equal(kPngHeadMark.begin(), kPngHeadMark.end(), p.begin()));
            ASSERT_TRUE(std::equal(kPngTailMark.begin(), kPngTailMark.end(), p.end() - 8));
            png_colour_types.insert(p[25]);
        } else {
            ASSERT_EQ(l.kind, "bmp");
            ASSERT_GE(p.size(), 54u);
            EXPECT_EQ(size_t(p[2] | p[3] << 8 | p[4] << 16 | p[5] << 24), p.size()) << "size field at " << l.offset;
            const bool core = p[14] == 12;
            bmp_info_sizes.insert(p[14]);
            bmp_depths.insert(core ? p[24] : p[28]);
            if (!core) bmp_compressions.insert(p[30]);
            if (!core && (p[25] & 0x80) != 0) ++top_down;
        }
    }
    EXPECT_GE(png_colour_types.size(), 4u);
    EXPECT_EQ(bmp_info_sizes, (std::set<int>{12, 40, 108, 124}));
    EXPECT_EQ(bmp_depths, (std::set<int>{1, 4, 8, 16, 24, 32}));
    EXPECT_EQ(bmp_compressions, (std::set<int>{0, 1, 2, 3}));
    EXPECT_GT(top_down, 0u);
    EXPECT_GT(pictures_with_inner_bm, 0u);
    EXPECT_GT(occurrences(bytes, kBmpMark).size(), picture_bms) << "no \"BM\" in the filler";
}

// A picture's width and height, from its PNG header or its bitmap header.
std::pair<uint32_t, uint32_t> picture_sides(const Bytes& p, const std::string& kind) {
    const auto be = [&p](size_t at) {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    };
    const auto le = [&p](size_t at, size_t width) {
        uint32_t v = 0;
        for (size_t i = width; i-- > 0;) v = v << 8 | p[at + i];
        return v;
    };
    if (kind == "png") return {be(16), be(20)};
    if (p[14] == 12) return {le(18, 2), le(20, 2)};
    const int32_t height = int32_t(le(22, 4));
    return {le(18, 4), uint32_t(height < 0 ? -height : height)};
}

// --largest-side bounds both sides of every picture, and reaches the bound;
// without it the same seed draws larger pictures.
TEST(SampleMaker, LargestSideBoundsEveryPicture) {
    Scratch scratch;
    const auto largest_side = [&scratch](const std::string& options) {
        const std::string file = scratch.path() + "/s", manifest = scratch.path() + "/m";
        EXPECT_EQ(make_sample(options + " --size 2M --seed 3 --pngs 40 --bmps 40 --manifest " + shell_word(manifest) +
                              " " + shell_word(file)),
                  0);
        const Bytes bytes = read_bytes(file);
        uint32_t largest = 0;
        for (const Listed& l : read_manifest(manifest)) {
            const Bytes p(bytes.begin() + ptrdiff_t(l.offset), bytes.begin() + ptrdiff_t(l.offset + l.length));
            const auto [width, height] = picture_sides(p, l.kind);
            EXPECT_GE(std::min(width, height), 1u) << l.kind << " at " << l.offset;
            largest = std::max({largest, width, height});
        }
        return largest;
    };
    EXPECT_EQ(largest_side("--largest-side 6"), 6u);
    EXPECT_EQ(largest_side("--largest-side 1"), 1u);
    EXPECT_GT(largest_side(""), 96u);
}

TEST(SampleMaker, SameOptionsGiveTheSameFile) {
    Scratch scratch;
    const std::string a = scratch.path() + "/a", b = scratch.path() + "/b", c = scratch.path() + "/c";
    ASSERT_EQ(make_sample("--size 200K --seed 9 --manifest " + shell_word(a + ".txt") + " " + shell_word(a)), 0);
    ASSERT_EQ(make_sample("--seed 9 --size 200K --manifest " + shell_word(b + ".txt") + " " + shell_word(b)), 0);
    ASSERT_EQ(make_sample("--size 200K --seed 10 --manifest " + shell_word(c + ".txt") + " " + shell_word(c)), 0);
    EXPECT_TRUE(read_bytes(a) == read_bytes(b));
    EXPECT_EQ(read_text(a + ".txt"), read_text(b + ".txt"));
    EXPECT_FALSE(read_bytes(a) == read_bytes(c));
    EXPECT_NE(read_text(a + ".txt"), read_text(c + ".txt"));
}

// Too small a size for the pictures is an error, not a shorter file; a bad
// option is a usage error.
TEST(SampleMaker, RefusesWhatItCannotMake) {
    Scratch scratch;
    const std::string file = scratch.path() + "/small";
    EXPECT_EQ(make_sample("--size 2000 --pngs 3 --bmps 3 " + shell_word(file)), 1);
    EXPECT_TRUE(read_bytes(file).empty());
    EXPECT_EQ(make_sample("--size 12X " + shell_word(file)), 2);
    EXPECT_EQ(make_sample("--pngs 3"), 2);
    EXPECT_EQ(make_sample("--largest-side 0 " + shell_word(file)), 2);
    EXPECT_EQ(make_sample("--largest-side 257 " + shell_word(file)), 2);
}

}  // namespace
