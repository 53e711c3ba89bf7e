// The resource builder's pieces that the built file alone cannot show: the
// colour reduction on pictures other than the artwork, a web address without
// a host, and the UTF-8 to UTF-16 conversion of the version texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tools/resources/colour_reduction.h"
#include "tools/resources/version_block.h"

namespace {

namespace res = picx::resources;

res::Picture picture_of(const std::vector<res::Rgba>& pixels, int size) {
    res::Picture p;
    p.size = size;
    p.pixels = pixels;
    p.pixels.resize(size_t(size) * size_t(size));
    return p;
}

int worst_channel_error(const res::Picture& p, const res::Palette& palette, const std::vector<uint8_t>& indexes) {
    int worst = 0;
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        const res::Rgb& c = palette[indexes[i]];
        const res::Rgba& w = p.pixels[i];
        worst = std::max({worst, std::abs(c.r - w.r), std::abs(c.g - w.g), std::abs(c.b - w.b)});
    }
    return worst;
}

TEST(ColourReduction, StandardColoursMapToThemselvesAndTransparencyToIndexZero) {
    const res::Palette standard = res::standard_palette_16();
    ASSERT_EQ(standard.size(), 16u);
    std::vector<res::Rgba> pixels;
    for (const res::Rgb& c : standard) pixels.push_back({c.r, c.g, c.b, 255});
    pixels.push_back({255, 255, 255, 127});  // less than half covered: transparent
    const std::vector<uint8_t> indexes = res::map_to_palette(picture_of(pixels, 5), standard);
    for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(indexes[i], i);
    EXPECT_EQ(indexes[16], 0);
}

TEST(ColourReduction, AdaptivePaletteKeepsUpTo255ColoursExactly) {
    std::vector<res::Rgba> pixels;
    for (int i = 0; i < 255; ++i) pixels.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 255});
    const res::Picture p = picture_of(pixels, 16);  // the 256th pixel stays transparent
    const res::Palette palette = res::adaptive_palette_256(p);
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(palette[0], (res::Rgb{0, 0, 0}));
    EXPECT_EQ(worst_channel_error(p, palette, res::map_to_palette(p, palette)), 0);
}

// 4096 evenly spread colours cannot fit; median cut must still spread its 255
// entries over the whole cube (a palette of a few averages errs by ~100).
TEST(ColourReduction, MedianCutCoversManyColoursClosely) {
    std::vector<res::Rgba> pixels;
    for (int i = 0; i < 4096; ++i) {
        pixels.push_back({uint8_t(i % 16 * 17), uint8_t(i / 16 % 16 * 17), uint8_t(i / 256 * 17), 255});
    }
    const res::Picture p = picture_of(pixels, 64);
    const res::Palette palette = res::adaptive_palette_256(p);
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(palette[0], (res::Rgb{0, 0, 0}));
    EXPECT_LE(worst_channel_error(p, palette, res::map_to_palette(p, palette)), 32);
}

TEST(ColourReduction, BlackAndWhiteFollowsBrightness) {
    struct Case {
        res::Rgba pixel;
        uint8_t index;
    };
    const Case cases[] = {
        {{255, 255, 255, 255}, 1}, {{0, 0, 0, 255}, 0},     {{128, 128, 128, 255}, 1},
        {{127, 127, 127, 255}, 0}, {{255, 255, 0, 255}, 1}, {{0, 0, 255, 255}, 0},
        {{255, 255, 255, 0}, 0},  // transparent: black under the mask
    };
    std::vector<res::Rgba> pixels;
    for (const Case& c : cases) pixels.push_back(c.pixel);
    const std::vector<uint8_t> indexes = res::map_to_black_and_white(picture_of(pixels, 3));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(indexes[i], cases[i].index) << "case " << i;
}

TEST(VersionBlock, RefusesAnAddressWithoutHostName) {
    auto block = res::encode_version_block("http:///picx");
    ASSERT_FALSE(block);
    EXPECT_NE(block.error().find("names no host"), std::string::npos) << block.error();
}

TEST(VersionBlock, Utf8BecomesUtf16) {
    EXPECT_EQ(res::utf8_to_utf16("EXE\\DLL"), u"EXE\\DLL");
    EXPECT_EQ(res::utf8_to_utf16("澄屿"), u"澄屿");
    EXPECT_EQ(res::utf8_to_utf16("\xF0\x9F\x96\xBC"), u"\U0001F5BC");  // outside the BMP: a surrogate pair
    EXPECT_EQ(res::utf8_to_utf16("a\xE6\xBE"), u"a\uFFFD\uFFFD");    // cut off
}

}  // namespace
