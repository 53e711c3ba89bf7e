// Encoding of the icon images and their group; the layouts are in
// icon_images.h.
#include "tools/resources/icon_images.h"

#include "format/bytes.h"
#include "tools/resources/colour_reduction.h"

namespace picx::resources {
namespace {

constexpr uint32_t kInfoHeaderSize = 40;

uint32_t row_bytes(int width, int bits) { return ((uint32_t(width) * uint32_t(bits) + 31) / 32) * 4; }
uint32_t colour_table_entries(int bits) { return bits <= 8 ? 1u << bits : 0; }

// The palette and the per-pixel indexes of a palette image.
struct Indexed {
    Palette palette;
    std::vector<uint8_t> indexes;
};

Indexed reduce(const Picture& picture, int bits) {
    Indexed out;
    if (bits == 1) {
        out.palette = black_and_white_palette();
        out.indexes = map_to_black_and_white(picture);
    } else if (bits == 4) {
        out.palette = standard_palette_16();
        out.indexes = map_to_palette(picture, out.palette);
    } else {
        out.palette = adaptive_palette_256(picture);
        out.indexes = map_to_palette(picture, out.palette);
    }
    return out;
}

// Packs one row of indexes at 1, 4 or 8 bits, the first pixel in the highest
// bits of the first byte.
void put_index_row(ByteWriter& w, const uint8_t* indexes, int width, int bits) {
    std::vector<uint8_t> row(row_bytes(width, bits), 0);
    const int per_byte = 8 / bits;
    for (int x = 0; x < width; ++x) {
        const int shift = 8 - bits * (x % per_byte + 1);
        row[size_t(x / per_byte)] |= uint8_t(indexes[x] << shift);
    }
    w.raw(row);
}

}  // namespace

std::vector<uint8_t> encode_icon_image(const Picture& picture, int bits) {
    const int size = picture.size;
    const uint32_t pixel_bytes = uint32_t(size) * (row_bytes(size, bits) + row_bytes(size, 1));
    ByteWriter w;
    // BITMAPINFOHEADER
    w.u32(kInfoHeaderSize);
    w.i32(size);      // width
    w.i32(2 * size);  // height: the colour rows and then the mask
    w.u16(1);         // planes
    w.u16(uint16_t(bits));
    w.u32(0);  // BI_RGB: uncompressed
    w.u32(pixel_bytes);
    w.i32(0);  // horizontal and vertical resolution: unspecified
    w.i32(0);
    w.u32(0);  // colours used: 0 means the full table for the bit count
    w.u32(0);  // important colours: all

    if (bits == 32) {
        for (int y = size - 1; y >= 0; --y) {
            for (int x = 0; x < size; ++x) {
                const Rgba& p = picture.at(x, y);
                w.u8(p.b);
                w.u8(p.g);
                w.u8(p.r);
                w.u8(p.a);
            }
        }
    } else {
        const Indexed image = reduce(picture, bits);
        for (uint32_t i = 0; i < colour_table_entries(bits); ++i) {
            const Rgb c = i < image.palette.size() ? image.palette[i] : Rgb{};
            w.u8(c.b);  // RGBQUAD: blue, green, red, reserved
            w.u8(c.g);
            w.u8(c.r);
            w.u8(0);
        }
        for (int y = size - 1; y >= 0; --y) put_index_row(w, &image.indexes[size_t(y) * size_t(size)], size, bits);
    }

    std::vector<uint8_t> mask(size_t(size) * size_t(size));
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = is_opaque(picture.pixels[i]) ? 0 : 1;
    for (int y = size - 1; y >= 0; --y) put_index_row(w, &mask[size_t(y) * size_t(size)], size, 1);
    return w.take();
}

std::vector<uint8_t> encode_icon_group(const std::array<uint32_t, kIconImages.size()>& image_bytes) {
    ByteWriter w;
    w.u16(0);  // reserved
    w.u16(1);  // resource type: icon
    w.u16(uint16_t(kIconImages.size()));
    for (size_t i = 0; i < kIconImages.size(); ++i) {
        const IconImageEntry& entry = kIconImages[i];
        w.u8(uint8_t(entry.size));  // 256 would wrap to 0, as the format wants
        w.u8(uint8_t(entry.size));
        w.u8(entry.bits < 8 ? uint8_t(1u << entry.bits) : 0);  // colour count: 0 for 8 bits and more
        w.u8(0);
        w.u16(1);  // planes
        w.u16(uint16_t(entry.bits));
        w.u32(image_bytes[i]);
        w.u16(entry.id);
    }
    return w.take();
}

}  // namespace picx::resources
