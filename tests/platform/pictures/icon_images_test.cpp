// The choice of an icon's images and the BMP a bitmap image is split into:
// images built field by field, so that each pixel's colour and alpha are
// known, and every cut of them, which must be refused without reading past.
#include "platform/pictures/icon_images.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format/bytes.h"

namespace picx::pictures {
namespace {

// A bottom-up icon image of `bits`, width x height: a 40-byte header whose
// height counts the mask, the palette, colour rows, mask rows.
std::vector<uint8_t> icon_bitmap(uint32_t width, uint32_t height, uint32_t bits, const std::vector<uint8_t>& palette,
                                 const std::vector<uint8_t>& rows, const std::vector<uint8_t>& mask) {
    std::vector<uint8_t> b(40, 0);
    store_u32le(b.data(), 40);
    store_u32le(b.data() + 4, width);
    store_u32le(b.data() + 8, height * 2);
    b[12] = 1;
    b[14] = uint8_t(bits);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), rows.begin(), rows.end());
    b.insert(b.end(), mask.begin(), mask.end());
    return b;
}

IconImage image_of(const std::vector<uint8_t>& b) {
    IconImage image;
    EXPECT_TRUE(read_icon_image(b.data(), b.size(), &image));
    return image;
}

// The BGRA of pixel (x, y), y counted from the bottom row.
uint32_t pixel(const std::vector<uint8_t>& bmp, uint32_t width, uint32_t x, uint32_t y) {
    return load_u32le(bmp.data() + load_u32le(bmp.data() + 10) + (y * width + x) * 4);
}

TEST(IconImages, BitmapsSplitWithTheirMaskAsAlpha) {
    // 4 bits, 2x2: palette 0 black, 1 red (BGRX); bottom row 0,1, top row 1,0;
    // the mask sets the bottom row's left pixel.
    std::vector<uint8_t> palette(64, 0);
    palette[4 + 2] = 0xFF;
    const std::vector<uint8_t> rows = {0x01, 0, 0, 0, 0x10, 0, 0, 0};
    const std::vector<uint8_t> mask = {0x80, 0, 0, 0, 0x00, 0, 0, 0};
    const std::vector<uint8_t> four = icon_bitmap(2, 2, 4, palette, rows, mask);
    std::vector<uint8_t> bmp;
    std::string why;
    ASSERT_TRUE(split_bitmap(image_of(four), &bmp, &why)) << why;
    ASSERT_EQ(bmp.size(), 138u + 16u);
    EXPECT_EQ(load_u32le(bmp.data() + 2), bmp.size());
    EXPECT_EQ(load_u32le(bmp.data() + 14), 124u);
    EXPECT_EQ(load_u32le(bmp.data() + 22), 2u);  // the colour rows only
    EXPECT_EQ(pixel(bmp, 2, 0, 0), 0x00000000u);
    EXPECT_EQ(pixel(bmp, 2, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel(bmp, 2, 0, 1), 0xFFFF0000u);
    EXPECT_EQ(pixel(bmp, 2, 1, 1), 0xFF000000u);

    // 32 bits with alpha of their own keep it, whatever the mask says; all
    // alpha 0 takes the mask's.
    const std::vector<uint8_t> own = {1, 2, 3, 0x40, 4, 5, 6, 0};
    const std::vector<uint8_t> mask_left = {0x80, 0, 0, 0};
    ASSERT_TRUE(split_bitmap(image_of(icon_bitmap(2, 1, 32, {}, own, mask_left)), &bmp, &why)) << why;
    EXPECT_EQ(pixel(bmp, 2, 0, 0), 0x40030201u);
    EXPECT_EQ(pixel(bmp, 2, 1, 0), 0x00060504u);
    const std::vector<uint8_t> none = {1, 2, 3, 0, 4, 5, 6, 0};
    ASSERT_TRUE(split_bitmap(image_of(icon_bitmap(2, 1, 32, {}, none, mask_left)), &bmp, &why)) << why;
    EXPECT_EQ(pixel(bmp, 2, 0, 0), 0x00030201u);
    EXPECT_EQ(pixel(bmp, 2, 1, 0), 0xFF060504u);
    // ... and without mask rows every pixel is opaque.
    ASSERT_TRUE(split_bitmap(image_of(icon_bitmap(2, 1, 32, {}, none, {})), &bmp, &why)) << why;
    EXPECT_EQ(pixel(bmp, 2, 0, 0), 0xFF030201u);

    // Every cut of a 1-bit image with a mask is refused, and read inside its bytes.
    const std::vector<uint8_t> one = icon_bitmap(8, 1, 1, std::vector<uint8_t>(8, 0xFF), {0xAA, 0, 0, 0}, {0x0F, 0, 0, 0});
    ASSERT_TRUE(split_bitmap(image_of(one), &bmp, &why)) << why;
    EXPECT_EQ(pixel(bmp, 8, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(bmp, 8, 7, 0), 0x00FFFFFFu);
    for (size_t cut = 0; cut < one.size(); ++cut) {
        const std::vector<uint8_t> part(one.begin(), one.begin() + long(cut));
        IconImage image;
        if (!read_icon_image(part.data(), part.size(), &image)) continue;
        EXPECT_FALSE(split_bitmap(image, &bmp, &why)) << cut;
    }
    // Compressed and top-down rows are not rebuilt.
    std::vector<uint8_t> odd = one;
    store_u32le(odd.data() + 16, 1);
    EXPECT_FALSE(split_bitmap(image_of(odd), &bmp, &why));
    odd = one;
    store_u32le(odd.data() + 8, uint32_t(-2));
    IconImage top;
    ASSERT_TRUE(read_icon_image(odd.data(), odd.size(), &top));
    EXPECT_FALSE(split_bitmap(top, &bmp, &why));
}

TEST(IconImages, ChoiceAndSplitNames) {
    auto image = [](uint32_t w, uint32_t h, uint32_t bits) {
        IconImage i;
        i.width = w;
        i.height = h;
        i.bits = bits;
        return i;
    };
    const std::vector<IconImage> images = {image(16, 16, 4), image(48, 48, 8), image(32, 32, 32), image(48, 48, 32),
                                           image(48, 48, 32), image(64, 32, 32)};
    struct Case {
        IconChoice choice;
        std::vector<size_t> kept;
    } cases[] = {
        {{0, false, false}, {0, 1, 2, 3, 4, 5}},
        {{48, false, false}, {1, 3, 4}},
        {{32, false, false}, {2}},  // 64x32 is not 32x32
        {{24, false, false}, {}},
        {{0, true, false}, {3}},    // the first of the largest, deepest
        {{16, true, false}, {0}},
        {{24, true, false}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(chosen_icon_images(images, c.choice), c.kept) << c.choice.size << c.choice.largest;
    EXPECT_EQ(split_suffix(images, 0), "_16x16");
    EXPECT_EQ(split_suffix(images, 1), "_48x48_8bit");
    EXPECT_EQ(split_suffix(images, 3), "_48x48_32bit");
    EXPECT_EQ(split_suffix(images, 5), "_64x32");
}

// An ICNS of one 16x16 RLE image (R 0x10, G 0x20, B 0x30, but for the first
// pixel's R 0x99), its mask 0x80, and a PNG chunk: the BMP's pixels, and every
// cut of the planes refused.
TEST(IconImages, IcnsImagesSplit) {
    auto be32 = [](std::vector<uint8_t>* b, uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b->push_back(uint8_t(v >> s));
    };
    // Each plane as two runs of 128, R's first pixel a literal.
    const std::vector<uint8_t> planes = {0x00, 0x99, 0xFC, 0x10, 0xFD, 0x10, 0xFD, 0x20, 0xFD, 0x20, 0xFD, 0x30, 0xFD, 0x30};
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0, 0, 1, 0, 0, 0, 1, 0, 8, 6, 0, 0, 0};
    std::vector<uint8_t> icns = {'i', 'c', 'n', 's'};
    be32(&icns, 0);
    icns.insert(icns.end(), {'i', 's', '3', '2'});
    be32(&icns, uint32_t(8 + planes.size()));
    icns.insert(icns.end(), planes.begin(), planes.end());
    icns.insert(icns.end(), {'s', '8', 'm', 'k'});
    be32(&icns, 8 + 256);
    icns.insert(icns.end(), 256, 0x80);
    icns.insert(icns.end(), {'i', 'c', '0', '8'});
    be32(&icns, uint32_t(8 + png.size()));
    icns.insert(icns.end(), png.begin(), png.end());
    const uint32_t length = uint32_t(icns.size());
    for (int i = 0; i < 4; ++i) icns[4 + i] = uint8_t(length >> (24 - 8 * i));

    const std::vector<IcnsImage> images = icns_images(icns.data(), icns.size());
    ASSERT_EQ(images.size(), 2u);
    EXPECT_STREQ(images[0].extension, "bmp");
    EXPECT_STREQ(images[1].extension, "png");
    EXPECT_EQ(images[1].width, 256u);
    EXPECT_EQ(images[1].data, icns.data() + icns.size() - png.size());
    EXPECT_EQ(icns_split_suffix(images, 0), "_16x16");
    std::vector<uint8_t> bmp;
    std::string why;
    ASSERT_TRUE(icns_bitmap(icns.data(), icns.size(), images[0], &bmp, &why)) << why;
    EXPECT_EQ(pixel(bmp, 16, 0, 15), 0x80992030u);  // the top row's first pixel
    EXPECT_EQ(pixel(bmp, 16, 5, 0), 0x80102030u);
    for (size_t cut = 0; cut < planes.size(); ++cut) {
        IcnsImage part = images[0];
        part.size = cut;
        EXPECT_FALSE(icns_bitmap(icns.data(), icns.size(), part, &bmp, &why)) << cut;
    }
}

}  // namespace
}  // namespace picx::pictures
