// Turning a full-colour picture into the palette images of the 1-, 4- and
// 8-bit icons.
//
// Transparent pixels (see is_opaque) always get index 0, and index 0 is black
// in every palette made here: an icon draws a transparent pixel by masking the
// screen and then combining it with the pixel's colour, which must therefore
// be black to leave the screen as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/resources/picture.h"

namespace picx::resources {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

using Palette = std::vector<Rgb>;

// The two colours of a 1-bit icon: black and white.
Palette black_and_white_palette();
// The 16 standard colours of 4-bit displays, in their customary order
// (black, the eight dark colours, silver, grey, the bright colours, white).
Palette standard_palette_16();
// A palette of at most 256 colours made for this picture: black first, then
// up to 255 colours found by median cut over its opaque pixels. A picture with
// at most 255 distinct opaque colours keeps every one of them exactly.
Palette adaptive_palette_256(const Picture& picture);

// The palette index of every pixel, row by row from the top: the nearest
// palette colour for an opaque pixel, 0 for a transparent one.
std::vector<uint8_t> map_to_palette(const Picture& picture, const Palette& palette);
// The same for black and white, by brightness: a pixel whose luma is at least
// half the scale is white (1), darker ones black (0).
std::vector<uint8_t> map_to_black_and_white(const Picture& picture);

// Rec. 601 luma of a colour, 0..255.
int luma(uint8_t r, uint8_t g, uint8_t b);

}  // namespace picx::resources
