// The images of one icon or cursor; see icon_images.h.
#include "platform/pictures/icon_images.h"

#include <cstring>

#include "format/bytes.h"
#include "platform/pictures/dib_header.h"

namespace picx::pictures {
namespace {

constexpr size_t kFileHeader = 6, kFileEntry = 16, kEntrySizeAt = 8, kEntryOffsetAt = 12;
// The V5 header holds its own colour masks, so the rows start right after these 138 bytes.
constexpr uint32_t kV5InfoSize = 124, kBmpHeadSize = 14 + kV5InfoSize;

// The last byte read_icon_image takes from a PNG is the colour type at offset 25, hence the least
// size of 26.
bool is_png(const uint8_t* data, size_t size) {
    return size >= 26 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0;
}

// Times the bit depth this gives bits per pixel: 8-bit RGBA counts as 32, an 8-bit palette image
// as 8.
uint32_t png_channels(uint8_t colour_type) {
    switch (colour_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;  // grey, palette
    }
}

void put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>* out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

bool read_icon_image(const uint8_t* data, size_t size, IconImage* image) {
    *image = IconImage();
    image->data = data;
    image->size = size;
    if (is_png(data, size)) {
        image->png = true;
        image->width = load_u32be(data + 16);
        image->height = load_u32be(data + 20);
        image->bits = uint32_t(data[24]) * png_channels(data[25]);
        return true;
    }
    DibHeader dib;
    // Only the header is checked here, so an image can be listed with its size and still be
    // refused by split_bitmap.
    if (!read_dib_header(data, size, &dib)) return false;
    image->width = dib_shown_width(dib);
    // The stored height counts the mask rows too: 64 gives 32, and an odd 33 gives 17.
    image->height = dib.height - dib.height / 2;
    image->bits = dib.bits;
    return true;
}

std::vector<size_t> chosen_icon_images(const std::vector<IconImage>& images, const IconChoice& choice) {
    std::vector<size_t> kept;
    for (size_t i = 0; i < images.size(); ++i) {
        if (choice.size == 0 || (images[i].width == choice.size && images[i].height == choice.size)) kept.push_back(i);
    }
    // The empty case must leave here, since front() below needs an element.
    if (!choice.largest || kept.empty()) return kept;
    size_t best = kept.front();
    for (const size_t i : kept) {
        const uint64_t area = uint64_t(images[i].width) * images[i].height;
        const uint64_t best_area = uint64_t(images[best].width) * images[best].height;
        // Strict comparisons keep the earlier image on a full tie; of two 32x32 images with 8 and
        // 32 bits, the second wins.
        if (area > best_area || (area == best_area && images[i].bits > images[best].bits)) best = i;
    }
    return {best};
}

std::string split_suffix(const std::vector<IconImage>& images, size_t index) {
    const IconImage& me = images[index];
    std::string suffix = "_" + std::to_string(me.width) + "x" + std::to_string(me.height);
    for (size_t i = 0; i < images.size(); ++i) {
        if (i != index && images[i].width == me.width && images[i].height == me.height) {
            return suffix + "_" + std::to_string(me.bits) + "bit";
        }
    }
    return suffix;
}

// Clears bmp first, then writes exactly 138 bytes. The caller must append width x height x 4
// bytes, bottom row first because the height is written positive. A 16x16 image has 1024 pixel
// bytes and a file size of 1162.
void bgra_bmp_head(uint32_t width, uint32_t height, std::vector<uint8_t>* bmp) {
    const uint64_t pixel_bytes = uint64_t(width) * height * 4;
    bmp->clear();
    bmp->reserve(size_t(kBmpHeadSize + pixel_bytes));
    bmp->push_back('B');
    bmp->push_back('M');
    put32(bmp, uint32_t(kBmpHeadSize + pixel_bytes));
    put32(bmp, 0);
    put32(bmp, kBmpHeadSize);
    put32(bmp, kV5InfoSize);
    put32(bmp, width);
    put32(bmp, height);
    put16(bmp, 1);
    put16(bmp, 32);
    put32(bmp, bitmap::kBitFields);
    put32(bmp, uint32_t(pixel_bytes));
    put32(bmp, 2835);  // 72 dots an inch
    put32(bmp, 2835);
    put32(bmp, 0);
    put32(bmp, 0);
    // Stored little-endian, a pixel under these masks is the bytes B, G, R, A, the order in which
    // callers push them.
    for (const uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put32(bmp, m);
    put32(bmp, 0x73524742);          // 'sRGB'
    bmp->insert(bmp->end(), 36, 0);  // end points: unused for sRGB
    for (int i = 0; i < 3; ++i) put32(bmp, 0);  // gamma
    put32(bmp, 4);                   // intent: pictures
    for (int i = 0; i < 3; ++i) put32(bmp, 0);  // profile, reserved
}

bool split_bitmap(const IconImage& image, std::vector<uint8_t>* bmp, std::string* why) {
    DibHeader dib;
    if (!read_dib_header(image.data, image.size, &dib) || !dib.whole || dib.info_size < 40) {
        *why = "its info header is not one a BMP can be rebuilt from";
        return false;
    }
    const uint32_t bits = dib.bits;
    const bool bitfields = dib.compression == bitmap::kBitFields && (bits == 16 || bits == 32);
    // Top-down rows are refused because the loop below copies rows in stored order into a
    // bottom-up file. The signed test on width turns away zero and negative values.
    if ((dib.compression != bitmap::kUncompressed && !bitfields) || dib.top_down || int32_t(dib.width) <= 0 ||
        !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        *why = "its rows (" + std::to_string(bits) + " bits, compression " + std::to_string(dib.compression) +
               (dib.top_down ? ", top-down" : "") + ") are not ones picx rebuilds";
        return false;
    }
    const uint32_t width = dib.width, rows = dib.height - dib.height / 2, mask_rows = dib.height / 2;
    // A 40-byte header with BI_BITFIELDS keeps its three masks after it; the
    // masks of 16 and 32 bits are then taken as 5-6-5 and 8-8-8, as writers of
    // icons use them.
    size_t at = dib.info_size + (bitfields && dib.info_size == 40 ? 12 : 0);
    uint32_t colours = 0;
    // A count of 0 or one too large for the depth means a full palette: at 4 bits, 0 and 300 both
    // give 16 entries.
    if (bits <= 8) colours = dib.colours_used != 0 && dib.colours_used < (1u << bits) ? dib.colours_used : 1u << bits;
    const uint8_t* palette = image.data + at;
    const uint64_t colour_stride = dib_row_bytes(width, bits), mask_stride = dib_row_bytes(width, 1);
    // Summed in 64 bits, since a width and height taken from the file can pass 32 bits; every
    // palette and colour row read below relies on this check.
    const uint64_t need = at + uint64_t(colours) * 4 + colour_stride * rows;
    if (need > image.size) {
        *why = "its colour rows lie past its bytes";
        return false;
    }
    at += size_t(colours) * 4;
    const uint8_t* pixels = image.data + at;
    // The mask is used only if it has a row for each colour row, so an odd stored height (17
    // colour rows, 16 mask rows) counts as having none.
    const bool has_mask = need + mask_stride * mask_rows <= image.size && mask_rows >= rows;
    if (!has_mask && bits != 32) {
        *why = "its mask rows lie past its bytes";
        return false;
    }
    const uint8_t* mask = has_mask ? pixels + colour_stride * rows : nullptr;
    // One nonzero alpha byte makes the whole image keep its alpha. If all are zero, the mask
    // decides, and without a mask every pixel is opaque.
    bool own_alpha = false;
    if (bits == 32) {
        for (uint32_t y = 0; y < rows && !own_alpha; ++y) {
            for (uint32_t x = 0; x < width && !own_alpha; ++x) own_alpha = pixels[y * colour_stride + x * 4 + 3] != 0;
        }
    }
    bgra_bmp_head(width, rows, bmp);
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* row = pixels + y * colour_stride;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t b = 0, g = 0, r = 0, a = 255;
            if (bits <= 8) {
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 reads byte 1 with
                // shift 0, its low half.
                const uint32_t shift = 8 - bits - (x * bits) % 8;
                const uint32_t index = (row[x * bits / 8] >> shift) & ((1u << bits) - 1);
                // A short palette can leave indices without an entry; those pixels stay black
                // instead of reading past the palette.
                if (index < colours) {
                    b = palette[index * 4];
                    g = palette[index * 4 + 1];
                    r = palette[index * 4 + 2];
                }
            } else if (bits == 16) {
                const uint32_t v = load_u16le(row + x * 2);
                const bool six = bitfields;  // 5-6-5 under BI_BITFIELDS, else 5-5-5
                // Scales 0..31 to 0..255, rounding down: 31 gives 255, 16 gives 131.
                b = uint8_t((v & 0x1F) * 255 / 31);
                g = uint8_t(six ? ((v >> 5) & 0x3F) * 255 / 63 : ((v >> 5) & 0x1F) * 255 / 31);
                r = uint8_t(((v >> (six ? 11 : 10)) & 0x1F) * 255 / 31);
            } else {
                const uint8_t* p = row + x * (bits / 8);
                b = p[0];
                g = p[1];
                r = p[2];
                if (bits == 32 && own_alpha) a = p[3];
            }
            // Mask bits also run from the highest down: x = 10 is byte 1, shift 5.
            if (!own_alpha && mask != nullptr && ((mask[y * mask_stride + x / 8] >> (7 - x % 8)) & 1) != 0) a = 0;
            bmp->push_back(b);
            bmp->push_back(g);
            bmp->push_back(r);
            bmp->push_back(a);
        }
    }
    return true;
}

// Entries whose image lies outside the file or has no readable header are left out, so an index
// into the result can differ from the position in the directory. The result points into data,
// which must outlive it.
std::vector<IconFileImage> icon_file_images(const uint8_t* data, size_t size) {
    std::vector<IconFileImage> images;
    if (size < kFileHeader) return images;
    const size_t count = load_u16le(data + 4);
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = kFileHeader + i * kFileEntry;
        if (entry + kFileEntry > size) break;
        const size_t length = load_u32le(data + entry + kEntrySizeAt), offset = load_u32le(data + entry + kEntryOffsetAt);
        // Testing the offset first keeps size - offset from wrapping below zero.
        if (offset > size || length > size - offset) continue;
        IconFileImage image;
        image.entry = data + entry;
        if (!read_icon_image(data + offset, length, &image.image)) continue;
        images.push_back(image);
    }
    return images;
}

std::vector<uint8_t> icon_file_directory(uint16_t type, const std::vector<IconFileImage>& images,
                                         const std::vector<size_t>& chosen) {
    std::vector<uint8_t> out;
    put16(&out, 0);
    put16(&out, type);
    put16(&out, uint32_t(chosen.size()));
    // Images of 1000 and 500 bytes get offsets 38 and 1038. The caller must therefore append the
    // images' bytes in the order of chosen, without gaps.
    uint64_t at = kFileHeader + kFileEntry * chosen.size();
    for (const size_t i : chosen) {
        // Copies the entry's first 12 bytes, its length field included; the new offset replaces
        // the last four.
        out.insert(out.end(), images[i].entry, images[i].entry + kEntryOffsetAt);
        put32(&out, uint32_t(at));
        at += images[i].image.size;
    }
    return out;
}

}  // namespace picx::pictures
