// The pictures that picx-sample embeds: small images drawn in code (gradients,
// rings, checks, discs, stripes, blotches) and encoded as complete, valid
// files. PNGs come in every colour type with its bit depths, with filtered
// rows, compressed or stored image data split over one or more IDAT chunks,
// and now and then ancillary chunks; BMPs have the 14-byte file header and the
// 40-byte info header, 8 bits per pixel with a palette or 24 bits, stored
// bottom-up or top-down.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/samples/random_source.h"

namespace picx::samples {

std::vector<uint8_t> make_png(RandomSource& random);
std::vector<uint8_t> make_bmp(RandomSource& random);

}  // namespace picx::samples
