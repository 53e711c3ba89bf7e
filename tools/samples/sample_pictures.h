// The pictures that picx-sample embeds: small images drawn in code (gradients,
// rings, checks, discs, stripes, blotches) and encoded as complete, valid
// files. PNGs come in every colour type with its bit depths, with filtered
// rows, compressed or stored image data split over one or more IDAT chunks,
// and now and then ancillary chunks. BMPs have the 14-byte file header and one
// of the info headers real bitmaps carry (12, 40, 108 or 124 bytes), with a
// palette at 1, 4 and 8 bits per pixel, 16 bits as 5-5-5 or 5-6-5, 24 and 32
// bits; run-length encoded at 4 and 8 bits, with bit fields at 16 and 32;
// stored bottom-up or (uncompressed) top-down.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/samples/random_source.h"

namespace picx::samples {

// A picture's width and its height are each drawn from 1 to kIconSide, and
// one time in ten from above kIconSide to the largest side. A largest side of
// kIconSide or less gives sides from 1 to it: small pictures, so that many fit.
constexpr int kIconSide = 96;
constexpr int kLargestSide = 256;

std::vector<uint8_t> make_png(RandomSource& random, int largest_side = kLargestSide);
// One kind of bitmap: the info header's size, the bits per pixel and the
// compression (platform/pictures/dib_header.h).
struct BmpLayout {
    uint32_t info_size;
    uint32_t bits;
    uint32_t compression;
    bool rgb565 = false;    // 16 bits with bit fields: 5-6-5 rather than 5-5-5
    bool top_down = false;  // uncompressed rows only
};

// Every kind that make_bmp draws from.
const std::vector<BmpLayout>& bmp_layouts();

// A bitmap of a kind drawn from bmp_layouts(), or of the kind given.
std::vector<uint8_t> make_bmp(RandomSource& random, int largest_side = kLargestSide);
std::vector<uint8_t> make_bmp(RandomSource& random, const BmpLayout& layout, int largest_side = kLargestSide);

}  // namespace picx::samples
