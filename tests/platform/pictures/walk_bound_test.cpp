// The bound of the walks: nested walks (the PNG chunks of an icon's images,
// of an ICNS chunk, of an animated cursor's frames) count, however often the
// same image is named, and a walk stops as soon as the bound is spent, so
// that no mark can take more than the steps it is given. Checked on the
// counter, not on a clock.
#include <gtest/gtest.h>

#include "tests/platform/pictures/picture_bytes.h"

namespace picx::pictures {
namespace {

using namespace testing;

// A whole PNG of `chunks` empty chunks between IHDR and IEND.
Bytes png_of_chunks(size_t chunks) {
    Bytes p = cat({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, png_chunk("IHDR", cat({be({1, 1}, 4), {8, 6, 0, 0, 0}}))});
    for (size_t i = 0; i < chunks; ++i) p = cat({p, be({0}, 4), text("abCd"), be({0}, 4)});
    return cat({p, be({0}, 4), text("IEND"), {0xAE, 0x42, 0x60, 0x82}});
}

// An icon whose `entries` entries all name the one PNG after the directory.
Bytes icon_naming_one_png(size_t entries, const Bytes& png) {
    const uint32_t directory_end = uint32_t(6 + 16 * entries);
    Bytes icon = le({0, 1, uint32_t(entries)}, 2);
    for (size_t i = 0; i < entries; ++i) icon = cat({icon, {1, 1, 0, 0}, le({1, 32}, 2), le({uint32_t(png.size()), directory_end}, 4)});
    return cat({icon, png});
}

Bytes icns_of_pngs(size_t count, const Bytes& png) {
    Bytes chunks;
    for (size_t i = 0; i < count; ++i) chunks = cat({chunks, text("ic08"), be({uint32_t(8 + png.size())}, 4), png});
    return cat({text("icns"), be({uint32_t(8 + chunks.size())}, 4), chunks});
}

// A TIFF whose first IFD's SubIFDs entry names one IFD of `entries`
// entries `count` times over: header, the first IFD (width, height, strip,
// SubIFDs) at 8, its strip's byte at 74 and a pad, the SubIFDs' offsets at
// 76, the one IFD after them.
Bytes tiff_naming_one_ifd(uint32_t count, uint32_t entries) {
    const uint32_t ifd = 76 + 4 * count;
    Bytes tiff = cat({text("II*"), {0}, le({8}, 4), le({5}, 2), le({256, 3}, 2), le({1, 1}, 4), le({257, 3}, 2), le({1, 1}, 4),
                      le({273, 4}, 2), le({1, 74}, 4), le({279, 4}, 2), le({1, 1}, 4), le({330, 4}, 2), le({count, 76}, 4),
                      le({0}, 4), {0x55, 0}});
    for (uint32_t i = 0; i < count; ++i) tiff = cat({tiff, le({ifd}, 4)});
    tiff = cat({tiff, le({entries}, 2)});
    for (uint32_t i = 0; i < entries; ++i) tiff = cat({tiff, le({254, 4}, 2), le({1, 0}, 4)});
    return cat({tiff, le({0}, 4)});
}

TEST(WalkBound, NestedWalksCountAndStopAtTheBound) {
    const Bytes png = png_of_chunks(200);
    const Bytes icon = icon_naming_one_png(2000, png);
    const struct {
        const char* what;
        Format format;
        Bytes file;
        uint64_t nested_steps;  // at least: each time a PNG is walked, its chunks
    } cases[] = {
        {"icon entries all naming one PNG", Format::kIco, icon, 2000 * 200},
        {"ICNS chunks each holding a PNG", Format::kIcns, icns_of_pngs(500, png), 500 * 200},
        {"animated cursor frames of such icons", Format::kAni, animated_cursor({icon, icon}), 2 * 2000 * 200},
        {"TIFF SubIFDs all naming one IFD", Format::kTiff, tiff_naming_one_ifd(2000, 200), 2000 * 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WalkBound unbounded;
        ASSERT_EQ(picture_length(c.format, c.file.data(), c.file.size(), 0, &unbounded), c.file.size());
        EXPECT_GE(unbounded.steps, c.nested_steps) << "the nested PNG walks are counted";
        EXPECT_FALSE(unbounded.spent());

        // A bound a tenth of the walk's: it stops there, not at its end.
        WalkBound bound;
        bound.limit = unbounded.steps / 10;
        EXPECT_EQ(picture_length(c.format, c.file.data(), c.file.size(), 0, &bound), 0u);
        EXPECT_TRUE(bound.spent());
        EXPECT_EQ(bound.steps, bound.limit + 1) << "not one step past the refused one";

        // Spent, the next walk takes no step of its own.
        EXPECT_EQ(picture_length(c.format, c.file.data(), c.file.size(), 0, &bound), 0u);
        EXPECT_EQ(bound.steps, bound.limit + 2);
    }
}

// Every rule with a walk stops at the bound (BMP has none: one step).
TEST(WalkBound, EveryFormatsWalkStopsAtTheBound) {
    const struct {
        Format format;
        Bytes file;
    } cases[] = {
        {Format::kPng, fixture("pic.png")},        {Format::kGif, fixture("anim.gif")},
        {Format::kJpeg, fixture("baseline.jpg")},  {Format::kIco, fixture("icotool.ico")},
        {Format::kCur, fixture("icotool.cur")},    {Format::kWebp, fixture("anim.webp")},
        {Format::kAni, animated_cursor({fixture("icotool.cur")})}, {Format::kIcns, fixture("icon.icns")},
        {Format::kJp2, fixture("pic.jp2")},        {Format::kJ2k, fixture("tiles.j2k")},
        {Format::kHeic, fixture("pic.heic")},      {Format::kAvif, fixture("enc.avif")},
        {Format::kJxl, fixture("pic.jxl")},
        {Format::kTiff, fixture("jpeg_tiles.tif")}, {Format::kTiff, fixture("pages.tif")},
        {Format::kMpo, mpo_file({fixture("exif.jpg"), fixture("thumb.jpg")})},
        {Format::kPsd, fixture("layers.psd")},
        {Format::kEmf, fixture("shapes.emf")},     {Format::kWmf, cat({wmf_placeable(0, 0, 30, 20, 96), fixture("shapes.wmf")})},
        {Format::kSvg, fixture("wine.svg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_info(c.format).name);
        WalkBound unbounded;
        ASSERT_EQ(picture_length(c.format, c.file.data(), c.file.size(), 0, &unbounded), c.file.size());
        ASSERT_GT(unbounded.steps, 2u);
        WalkBound bound;
        bound.limit = unbounded.steps - 1;
        EXPECT_EQ(picture_length(c.format, c.file.data(), c.file.size(), 0, &bound), 0u);
        EXPECT_EQ(bound.steps, unbounded.steps) << "the refused step is the last";
    }
}

}  // namespace
}  // namespace picx::pictures
