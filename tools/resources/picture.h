// The pixel picture that the artwork renders into and that the icon encoders,
// the colour reduction and the PNG writer read: square, top row first, each
// pixel with straight (not premultiplied) alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picx::resources {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct Picture {
    int size = 0;              // width and height in pixels
    std::vector<Rgba> pixels;  // size * size, row by row from the top

    const Rgba& at(int x, int y) const { return pixels[size_t(y) * size_t(size) + size_t(x)]; }
};

// Icons with fewer than 32 bits per pixel know only opaque and transparent:
// a pixel at least half covered counts as opaque, in every image of a size.
inline bool is_opaque(const Rgba& p) { return p.a >= 128; }

}  // namespace picx::resources
