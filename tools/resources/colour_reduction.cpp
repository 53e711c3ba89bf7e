// Palettes and nearest-colour mapping for the palette icons; see
// colour_reduction.h. Everything here is deterministic: the same picture
// always gives the same palette in the same order.
#include "tools/resources/colour_reduction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

namespace picx::resources {
namespace {

constexpr size_t kAdaptiveColours = 255;  // plus black at index 0

uint32_t pack(const Rgb& c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

// A weighted RGB distance ("red mean"), close enough to how different two
// colours look for choosing among a handful of palette entries.
int64_t distance(const Rgb& a, const Rgb& b) {
    const int64_t mean_r = (int64_t(a.r) + b.r) / 2;
    const int64_t dr = int64_t(a.r) - b.r, dg = int64_t(a.g) - b.g, db = int64_t(a.b) - b.b;
    return (((512 + mean_r) * dr * dr) >> 8) + 4 * dg * dg + (((767 - mean_r) * db * db) >> 8);
}

uint8_t nearest(const Rgb& c, const Palette& palette) {
    size_t best = 0;
    int64_t best_distance = INT64_MAX;
    for (size_t i = 0; i < palette.size() && i < 256; ++i) {
        const int64_t d = distance(c, palette[i]);
        if (d < best_distance) {  // ties go to the lower index
            best = i;
            best_distance = d;
        }
    }
    return uint8_t(best);
}

struct CountedColour {
    Rgb colour;
    uint32_t count;
};

uint8_t channel(const Rgb& c, int which) { return which == 0 ? c.r : which == 1 ? c.g : c.b; }

// One box of median cut: the colours [begin, end) of the shared list.
struct ColourBox {
    size_t begin, end;
    int widest_channel;
    int range;
};

ColourBox measure(const std::vector<CountedColour>& colours, size_t begin, size_t end) {
    ColourBox box = {begin, end, 0, 0};
    for (int ch = 0; ch < 3; ++ch) {
        int lo = 255, hi = 0;
        for (size_t i = begin; i < end; ++i) {
            lo = std::min<int>(lo, channel(colours[i].colour, ch));
            hi = std::max<int>(hi, channel(colours[i].colour, ch));
        }
        if (hi - lo > box.range) {
            box.range = hi - lo;
            box.widest_channel = ch;
        }
    }
    return box;
}

Rgb average(const std::vector<CountedColour>& colours, const ColourBox& box) {
    uint64_t r = 0, g = 0, b = 0, n = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
        r += uint64_t(colours[i].colour.r) * colours[i].count;
        g += uint64_t(colours[i].colour.g) * colours[i].count;
        b += uint64_t(colours[i].colour.b) * colours[i].count;
        n += colours[i].count;
    }
    return {uint8_t((r + n / 2) / n), uint8_t((g + n / 2) / n), uint8_t((b + n / 2) / n)};
}

}  // namespace

int luma(uint8_t r, uint8_t g, uint8_t b) { return (299 * r + 587 * g + 114 * b + 500) / 1000; }

Palette black_and_white_palette() { return {{0, 0, 0}, {255, 255, 255}}; }

Palette standard_palette_16() {
    return {
        {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},     {128, 0, 128},
        {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},     {255, 255, 0},
        {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
    };
}

Palette adaptive_palette_256(const Picture& picture) {
    std::map<uint32_t, uint32_t> counts;  // ordered, so the result does not depend on hashing
    for (const Rgba& p : picture.pixels) {
        if (is_opaque(p)) ++counts[pack({p.r, p.g, p.b})];
    }
    std::vector<CountedColour> colours;
    colours.reserve(counts.size());
    for (const auto& [packed, count] : counts) {
        colours.push_back({{uint8_t(packed >> 16), uint8_t(packed >> 8), uint8_t(packed)}, count});
    }

    Palette palette = {{0, 0, 0}};
    if (colours.empty()) return palette;

    // Median cut: split the box with the widest channel range at the median
    // pixel along that channel until there are enough boxes or none can be
    // split; each box then contributes its pixel-weighted average colour.
    std::vector<ColourBox> boxes = {measure(colours, 0, colours.size())};
    while (boxes.size() < kAdaptiveColours) {
        size_t widest = boxes.size();
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].range > 0 && (widest == boxes.size() || boxes[i].range > boxes[widest].range)) widest = i;
        }
        if (widest == boxes.size()) break;  // every box holds a single colour
        const ColourBox box = boxes[widest];
        const int ch = box.widest_channel;
        std::sort(colours.begin() + ptrdiff_t(box.begin), colours.begin() + ptrdiff_t(box.end),
                  [ch](const CountedColour& a, const CountedColour& b) {
                      if (channel(a.colour, ch) != channel(b.colour, ch)) return channel(a.colour, ch) < channel(b.colour, ch);
                      return pack(a.colour) < pack(b.colour);
                  });
        uint64_t total = 0;
        for (size_t i = box.begin; i < box.end; ++i) total += colours[i].count;
        // The first colour past half the pixels starts the upper box; both
        // boxes keep at least one colour.
        size_t split = box.begin + 1;
        uint64_t seen = colours[box.begin].count;
        while (split < box.end - 1 && seen * 2 < total) seen += colours[split++].count;
        boxes[widest] = measure(colours, box.begin, split);
        boxes.push_back(measure(colours, split, box.end));
    }
    for (const ColourBox& box : boxes) palette.push_back(average(colours, box));
    return palette;
}

std::vector<uint8_t> map_to_palette(const Picture& picture, const Palette& palette) {
    std::vector<uint8_t> indexes(picture.pixels.size(), 0);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const Rgba& p = picture.pixels[i];
        if (is_opaque(p)) indexes[i] = nearest({p.r, p.g, p.b}, palette);
    }
    return indexes;
}

std::vector<uint8_t> map_to_black_and_white(const Picture& picture) {
    std::vector<uint8_t> indexes(picture.pixels.size(), 0);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const Rgba& p = picture.pixels[i];
        if (is_opaque(p) && luma(p.r, p.g, p.b) >= 128) indexes[i] = 1;
    }
    return indexes;
}

}  // namespace picx::resources
