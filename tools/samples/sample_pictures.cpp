// Drawing and encoding the sample pictures; see sample_pictures.h. Every
// multi-byte field is written explicitly: big-endian in PNG, little-endian in
// BMP.
#include "tools/samples/sample_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "platform/pictures/dib_header.h"
#include "tools/resources/png_encoding.h"
#include "tools/samples/zlib_stream.h"

namespace picx::samples {
namespace bitmap = pictures::bitmap;

using png::put_chunk;
using png::put_u32be;
using png::zlib_stored;
namespace {

// Both encoders blend and quantise these components, and quantise relies on the range: a value
// below 0 could not be converted to an unsigned sample. Alpha is kept apart from the other three,
// not multiplied into them.
struct Colour {
    double r = 0, g = 0, b = 0, a = 1;  // each in [0, 1]
};

// Interpolates linearly, alpha included: t = 0 gives p and t = 1 gives q. With t in [0, 1] the
// result stays between the two colours, so it needs no clamping.
Colour mix(const Colour& p, const Colour& q, double t) {
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

// Braces evaluate their elements from left to right, so the draws come in a fixed order, as a
// repeatable file needs. An opaque colour takes three draws and a translucent one four.
Colour random_colour(RandomSource& random, bool translucent) {
    return {random.unit(), random.unit(), random.unit(), translucent ? random.unit() : 1.0};
}

// A drawing as a level in [0, 1] at every pixel; the colours are laid over
// the levels afterwards, so one drawing serves every colour type.
class Drawing {
public:
    // Every parameter is drawn whichever kind was chosen, so all kinds use up the same draws.
    // Members initialise in declaration order, so moving seed_ before kind_ would swap their draws
    // and change the pictures for a given seed.
    Drawing(RandomSource& random, int width, int height)
        : kind_(int(random.below(6))), width_(width), height_(height), seed_(random.next()) {
        angle_ = random.unit() * 6.283185307179586;
        // The period is at least 2 pixels, which keeps the divisions in level() away from zero.
        period_ = 2.0 + random.unit() * std::max(width, height) / 2.0;
        cx_ = random.unit() * width;
        cy_ = random.unit() * height;
        radius_ = (0.2 + random.unit() * 0.6) * std::min(width, height);
    }

    // Depends only on the position and the stored parameters, so pixels may be asked for in any
    // order; make_bmp goes through the rows backwards for bottom-up files.
    double level(int x, int y) const {
        // Samples at the pixel's centre. Both coordinates are therefore positive, and the int
        // conversions below round down.
        const double fx = x + 0.5, fy = y + 0.5;
        switch (kind_) {
        case 0: {  // linear gradient
            const double along = fx * std::cos(angle_) + fy * std::sin(angle_);
            const double span = std::abs(width_ * std::cos(angle_)) + std::abs(height_ * std::sin(angle_));
            return clamp01(0.5 + along / std::max(span, 1.0));
        }
        case 1:  // rings
            return 0.5 + 0.5 * std::sin(std::hypot(fx - cx_, fy - cy_) * 6.283185307179586 / period_);
        case 2:  // checks
            // The parity of the cell's column plus row picks the level. With a period of 4, pixel
            // (5, 2) is in column 5.5 / 4 = 1 and row 2.5 / 4 = 0; the sum 1 is odd, so the level
            // is 1.
            return ((int(fx / period_) + int(fy / period_)) & 1) ? 1.0 : 0.0;
        case 3:  // a disc with a soft edge
            // The level falls from 1 to 0 across one pixel: it is 1 up to radius_ - 0.5 from the
            // centre and 0 from radius_ + 0.5 on.
            return clamp01(radius_ - std::hypot(fx - cx_, fy - cy_) + 0.5);
        case 4:  // stripes
            // Without the abs, fmod would return negative remainders on one side of the origin
            // line, all below period_ / 2, and that side would be one solid area.
            return std::fmod(std::abs(fx * std::cos(angle_) + fy * std::sin(angle_)), period_) < period_ / 2 ? 1.0 : 0.0;
        default: {  // blotches: smoothed noise on a coarse grid
            const double gx = fx / period_, gy = fy / period_;
            const int ix = int(gx), iy = int(gy);
            const double tx = gx - ix, ty = gy - iy;
            // Blends the four surrounding grid points, first along x and then along y.
            // Neighbouring cells share their corner values, so no seams show between them.
            const double top = noise(ix, iy) + (noise(ix + 1, iy) - noise(ix, iy)) * tx;
            const double bottom = noise(ix, iy + 1) + (noise(ix + 1, iy + 1) - noise(ix, iy + 1)) * tx;
            return top + (bottom - top) * ty;
        }
        }
    }

private:
    static double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }
    // Seeds a new generator from the grid point, so a point gives the same value each time it is
    // asked for and the caller's random stream doesn't move. x and y fill separate halves of the
    // word, which keeps the seeds of different points distinct.
    double noise(int x, int y) const {
        RandomSource cell(seed_ ^ (uint64_t(uint32_t(x)) << 32) ^ uint32_t(y));
        return cell.unit();
    }

    int kind_, width_, height_;
    uint64_t seed_;
    double angle_, period_, cx_, cy_, radius_;
};

// Most pictures are icon-sized; one in ten is larger when larger ones may be.
int random_side(RandomSource& random, int largest) {
    // When largest is kIconSide or less, the && skips the chance draw, so the limit also changes
    // how much of the random stream is used. largest must be at least 1.
    if (largest > kIconSide && random.chance(10)) return int(random.between(kIconSide + 1, largest));
    return int(random.between(1, std::min(largest, kIconSide)));
}

// Cuts [0, 1] into equal bins numbered from 0. With 4 levels, 0.5 gives 2; 1.0 would give 4, one
// past the end, so min brings it back to 3.
uint32_t quantise(double v, uint32_t levels) { return std::min(levels - 1, uint32_t(v * levels)); }

// --- PNG ---------------------------------------------------------------------

enum PngColourType : uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// Samples per pixel. A palette picture stores one index per pixel, so it counts as 1, like grey.
int channels_of(uint8_t colour_type) {
    switch (colour_type) {
    case kRgb: return 3;
    case kGreyAlpha: return 2;
    case kRgba: return 4;
    default: return 1;
    }
}

// Offers only the depths PNG allows for the colour type. The argument of each below() must match
// the length of its array.
uint8_t random_depth(RandomSource& random, uint8_t colour_type) {
    static constexpr uint8_t grey[] = {1, 2, 4, 8, 16}, palette[] = {1, 2, 4, 8}, wide[] = {8, 16};
    switch (colour_type) {
    case kGrey: return grey[random.below(5)];
    case kPalette: return palette[random.below(4)];
    default: return wide[random.below(2)];
    }
}

// Packs the samples of one row at `depth` bits each, most significant first
// within a byte (depths below 8) and big-endian (depth 16).
void pack_row(const std::vector<uint32_t>& samples, uint8_t depth, std::vector<uint8_t>& out) {
    if (depth == 16) {
        for (uint32_t s : samples) out.insert(out.end(), {uint8_t(s >> 8), uint8_t(s)});
    } else if (depth == 8) {
        for (uint32_t s : samples) out.push_back(uint8_t(s));
    } else {
        // Depths 1, 2 and 4 divide 8, so filled reaches exactly 8 and no sample straddles two
        // bytes. Each sample must be below 2^depth, or its upper bits would corrupt the samples
        // packed before it.
        uint32_t pending = 0;
        int filled = 0;
        for (uint32_t s : samples) {
            pending = (pending << depth) | s;
            filled += depth;
            if (filled == 8) {
                out.push_back(uint8_t(pending));
                pending = 0;
                filled = 0;
            }
        }
        // Moves a partial last byte up against the top bit. Three 1-bit samples 1, 0, 1 leave
        // pending = 5 and filled = 3, written as 5 << 5 = 0xA0. The next row thus starts on a byte
        // of its own.
        if (filled > 0) out.push_back(uint8_t(pending << (8 - filled)));
    }
}

// Returns whichever of left (a), above (b) and above-left (c) lies nearest to a + b - c. For 10,
// 20 and 12 the estimate is 18, so b wins. Ties must go to a, then b, then c, because a decoder
// repeats the same choice.
uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Filters each row with its own filter type (0 to 4) and prefixes the type.
std::vector<uint8_t> filter_rows(const std::vector<std::vector<uint8_t>>& rows, size_t bpp, RandomSource& random) {
    const int fixed_filter = random.chance(50) ? int(random.below(5)) : -1;  // -1: a type per row
    std::vector<uint8_t> out;
    // Stands in for the row above the first one, which PNG takes as zeros. The rows must all have
    // the same length, since above is indexed by the current row's positions.
    std::vector<uint8_t> none(rows.empty() ? 0 : rows[0].size(), 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        const std::vector<uint8_t>& row = rows[y];
        const std::vector<uint8_t>& above = y == 0 ? none : rows[y - 1];
        const int type = fixed_filter >= 0 ? fixed_filter : int(random.below(5));
        out.push_back(uint8_t(type));
        for (size_t i = 0; i < row.size(); ++i) {
            // The neighbours are taken from the unfiltered rows, because a decoder has already
            // restored those bytes when it needs them. Positions left of the first pixel count as
            // 0.
            const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            switch (type) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            default: break;
            }
            // The difference wraps modulo 256: 5 - 250 = -245 is stored as 11, and a decoder gets
            // 250 + 11 = 261, which is 5 again.
            out.push_back(uint8_t(row[i] - predicted));
        }
    }
    return out;
}

}  // namespace

// Everything comes from one random stream, so adding, dropping or moving a draw changes the rest
// of this picture and whatever is drawn after it. largest_side must be at least 1.
std::vector<uint8_t> make_png(RandomSource& random, int largest_side) {
    static constexpr uint8_t kTypes[] = {kGrey, kRgb, kPalette, kGreyAlpha, kRgba};
    const uint8_t colour_type = kTypes[random.below(5)];
    const uint8_t depth = random_depth(random, colour_type);
    const int width = random_side(random, largest_side), height = random_side(random, largest_side);
    const Drawing drawing(random, width, height);
    const bool translucent = colour_type == kGreyAlpha || colour_type == kRgba || colour_type == kPalette;
    const Colour from = random_colour(random, translucent), to = random_colour(random, translucent);
    const uint32_t top = (1u << depth) - 1;  // the largest sample value
    const uint32_t palette_size = colour_type == kPalette ? uint32_t(random.between(2, 1 << depth)) : 0;
    const bool palette_alpha = colour_type == kPalette && random.chance(40);

    // Rows are packed separately first, because filtering a row needs the raw bytes of the one
    // above it.
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
    std::vector<uint32_t> samples;
    for (int y = 0; y < height; ++y) {
        samples.clear();
        for (int x = 0; x < width; ++x) {
            const double level = drawing.level(x, y);
            const Colour c = mix(from, to, level);
            const double grey = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
            switch (colour_type) {
            case kGrey: samples.push_back(quantise(grey, top + 1)); break;
            // The level itself picks the entry, since PLTE below holds the ramp between the two
            // colours. With 4 entries, level 0.6 gives index 2, which is the colour two thirds of
            // the way along.
            case kPalette: samples.push_back(quantise(level, palette_size)); break;
            case kGreyAlpha: samples.insert(samples.end(), {quantise(grey, top + 1), quantise(c.a, top + 1)}); break;
            case kRgb: samples.insert(samples.end(), {quantise(c.r, top + 1), quantise(c.g, top + 1), quantise(c.b, top + 1)}); break;
            default:
                samples.insert(samples.end(), {quantise(c.r, top + 1), quantise(c.g, top + 1), quantise(c.b, top + 1),
                                               quantise(c.a, top + 1)});
                break;
            }
        }
        pack_row(samples, depth, rows[size_t(y)]);
    }
    // The filters' distance to the left neighbour, in whole bytes: RGB at 16 bits gives 3 * 16 / 8
    // = 6. Grey at 1 bit gives 0, raised to 1 so that the previous byte is used.
    const size_t bpp = std::max<size_t>(1, size_t(channels_of(colour_type)) * depth / 8);
    const std::vector<uint8_t> filtered = filter_rows(rows, bpp, random);
    const std::vector<uint8_t> image_data = random.chance(75) ? zlib_fixed_huffman(filtered) : zlib_stored(filtered);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_u32be(header, uint32_t(width));
    put_u32be(header, uint32_t(height));
    header.insert(header.end(), {depth, colour_type, 0, 0, 0});  // deflate, adaptive filters, no interlace
    put_chunk(png, "IHDR", header);
    // The chunk order matters from here: gAMA and sRGB must precede PLTE, tRNS must follow it, and
    // all of them, with pHYs, must precede the first IDAT.
    if (random.chance(30)) {
        std::vector<uint8_t> gamma;
        put_u32be(gamma, 45455);  // 1 / 2.2
        put_chunk(png, "gAMA", gamma);
    }
    if (random.chance(20)) put_chunk(png, "sRGB", {0});
    if (colour_type == kPalette) {
        std::vector<uint8_t> palette, alpha;
        for (uint32_t i = 0; i < palette_size; ++i) {
            const Colour c = mix(from, to, palette_size == 1 ? 0.0 : double(i) / (palette_size - 1));
            palette.insert(palette.end(), {uint8_t(quantise(c.r, 256)), uint8_t(quantise(c.g, 256)), uint8_t(quantise(c.b, 256))});
            alpha.push_back(uint8_t(quantise(c.a, 256)));
        }
        put_chunk(png, "PLTE", palette);
        if (palette_alpha) put_chunk(png, "tRNS", alpha);
    }
    if (random.chance(30)) {
        std::vector<uint8_t> physical;
        const uint32_t per_metre = random.chance(50) ? 2835 : 3780;
        put_u32be(physical, per_metre);
        put_u32be(physical, per_metre);
        physical.push_back(1);  // the unit is the metre
        put_chunk(png, "pHYs", physical);
    }
    if (random.chance(20)) {
        // The NUL between keyword and text is appended as a char; inside one string literal it
        // would end the conversion to std::string early.
        const std::string text = std::string("Comment") + '\0' + "drawn by picx-sample";
        put_chunk(png, "tEXt", std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The image data in one IDAT or split into several at random points.
    size_t at = 0;
    // A decoder joins the IDAT chunks before inflating, so a cut may fall anywhere, but no other
    // chunk may come between them. n is at least 1, so the loop ends.
    do {
        const size_t left = image_data.size() - at;
        const size_t n = random.chance(70) || left < 2 ? left : size_t(random.between(1, int64_t(left)));
        put_chunk(png, "IDAT", std::vector<uint8_t>(image_data.begin() + ptrdiff_t(at), image_data.begin() + ptrdiff_t(at + n)));
        at += n;
    } while (at < image_data.size());
    put_chunk(png, "IEND", {});
    return png;
}

// --- BMP ---------------------------------------------------------------------

namespace {

void put_u16le(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void put_u32le(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
// Overwrites four bytes already in the buffer, for fields whose value is known only after the
// pixels are written.
void set_u32le(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The channel masks of a layout with bit fields: red, green, blue, alpha.
std::array<uint32_t, 4> channel_masks(const BmpLayout& layout) {
    // A 40-byte header is followed by three masks only, which leaves no place for alpha; the
    // larger headers have a fourth mask field.
    if (layout.bits == 32) return {0x00FF0000u, 0x0000FF00u, 0x000000FFu, layout.info_size > 40 ? 0xFF000000u : 0u};
    if (layout.rgb565) return {0xF800u, 0x07E0u, 0x001Fu, 0};
    // Also the answer for layouts without bit fields. make_bmp relies on that when it packs plain
    // 16-bit pixels as 5-5-5.
    return {0x7C00u, 0x03E0u, 0x001Fu, 0};
}

// One row of palette indexes as runs: a count and the index (twice in a byte
// for 4 bits), closed by the end-of-line escape (0, 0).
void encode_runs(const std::vector<uint8_t>& indexes, uint32_t bits, std::vector<uint8_t>& out) {
    // x moves by the length of each run, at least 1, so no run is written with the count 0 that
    // introduces an escape. At 4 bits the indexes 3, 3, 3, 7 become 03 33 01 77, then 00 00. The
    // count is a single byte, hence the limit of 255.
    for (size_t x = 0; x < indexes.size();) {
        size_t n = 1;
        while (x + n < indexes.size() && n < 255 && indexes[x + n] == indexes[x]) ++n;
        out.push_back(uint8_t(n));
        out.push_back(bits == 4 ? uint8_t(indexes[x] << 4 | indexes[x]) : indexes[x]);
        x += n;
    }
    out.insert(out.end(), {0, 0});
}

}  // namespace

const std::vector<BmpLayout>& bmp_layouts() {
    static const std::vector<BmpLayout> layouts = {
        {12, 1, bitmap::kUncompressed}, {12, 4, bitmap::kUncompressed}, {12, 8, bitmap::kUncompressed},
        {12, 24, bitmap::kUncompressed},
        {40, 1, bitmap::kUncompressed}, {40, 4, bitmap::kUncompressed}, {40, 8, bitmap::kUncompressed},
        {40, 16, bitmap::kUncompressed}, {40, 24, bitmap::kUncompressed}, {40, 32, bitmap::kUncompressed},
        {40, 8, bitmap::kRunLength8}, {40, 4, bitmap::kRunLength4},
        {40, 16, bitmap::kBitFields, true}, {40, 32, bitmap::kBitFields},
        {108, 16, bitmap::kBitFields, true}, {108, 24, bitmap::kUncompressed}, {108, 32, bitmap::kBitFields},
        {124, 16, bitmap::kBitFields}, {124, 24, bitmap::kUncompressed}, {124, 32, bitmap::kBitFields},
    };
    return layouts;
}

std::vector<uint8_t> make_bmp(RandomSource& random, int largest_side) {
    const std::vector<BmpLayout>& layouts = bmp_layouts();
    // A copy, because top_down is set per picture and the shared table must not change. The
    // 12-byte header is kept bottom-up, as its height field is unsigned and can't carry the minus
    // sign that marks top-down rows.
    BmpLayout layout = layouts[random.below(layouts.size())];
    // Rows may run top-down wherever they are stored as they are.
    layout.top_down = layout.info_size != 12 && layout.compression != bitmap::kRunLength8 &&
                      layout.compression != bitmap::kRunLength4 && random.chance(20);
    return make_bmp(random, layout, largest_side);
}

// Takes the layout as given, without checking that its fields fit together; bmp_layouts() lists
// the combinations in use. The header is written first with two sizes left at 0, then the palette
// and rows, and the sizes are filled in last.
std::vector<uint8_t> make_bmp(RandomSource& random, const BmpLayout& layout, int largest_side) {
    const uint32_t bits = layout.bits;
    const bool core = layout.info_size == 12;
    const bool runs = layout.compression == bitmap::kRunLength8 || layout.compression == bitmap::kRunLength4;
    const bool indexed = bits <= 8;
    const int width = random_side(random, largest_side), height = random_side(random, largest_side);
    const Drawing drawing(random, width, height);
    const Colour from = random_colour(random, false), to = random_colour(random, false);
    // The core header has no colour count: its palette has every entry.
    const uint32_t palette_size = !indexed ? 0 : core ? 1u << bits : uint32_t(random.between(2, 1 << bits));
    const uint32_t entry_size = core ? 3 : 4;
    const uint32_t masks_size = layout.compression == bitmap::kBitFields && layout.info_size == 40 ? 12 : 0;
    const std::array<uint32_t, 4> masks = channel_masks(layout);
    // For 5 pixels at 24 bits, (120 + 31) / 32 * 4 = 16: 15 bytes of pixels and one of padding.
    const uint32_t stride = (uint32_t(width) * bits + 31) / 32 * 4;  // rows are padded to 4 bytes
    // Written into the header before the parts it adds up, and not corrected later, so the code
    // below must emit exactly these sizes. A 40-byte header with 16 colours gives 14 + 40 + 0 + 64
    // = 118.
    const uint32_t pixels_at = 14 + layout.info_size + masks_size + entry_size * palette_size;

    std::vector<uint8_t> bmp = {'B', 'M'};
    put_u32le(bmp, 0);  // the file size, once known
    put_u32le(bmp, 0);  // two reserved words
    put_u32le(bmp, pixels_at);
    put_u32le(bmp, layout.info_size);
    if (core) {
        put_u16le(bmp, uint32_t(width));
        put_u16le(bmp, uint32_t(height));
        put_u16le(bmp, 1);  // planes
        put_u16le(bmp, bits);
    } else {
        put_u32le(bmp, uint32_t(width));
        // A negative height marks top-down rows; 10 rows are stored as 0xFFFFFFF6.
        put_u32le(bmp, layout.top_down ? uint32_t(-height) : uint32_t(height));
        put_u16le(bmp, 1);  // planes
        put_u16le(bmp, bits);
        put_u32le(bmp, layout.compression);
        put_u32le(bmp, 0);  // the image size, once known (may stay 0 when uncompressed)
        const uint32_t per_metre = random.chance(50) ? 2835 : 3780;
        put_u32le(bmp, per_metre);
        put_u32le(bmp, per_metre);
        put_u32le(bmp, indexed && palette_size == (1u << bits) && random.chance(50) ? 0 : palette_size);  // 0: all of them
        put_u32le(bmp, 0);  // all colours matter
        if (layout.info_size > 40) {
            // The four fields are written even without bit fields, as zeros, because the header's
            // size is fixed: 40 + 16 + 4 + 48 = 108 bytes.
            for (uint32_t m : masks) put_u32le(bmp, layout.compression == bitmap::kBitFields ? m : 0);
            put_u32le(bmp, 0x73524742);  // "sRGB": the colour space, with no end points or gamma
            bmp.resize(bmp.size() + 36 + 12, 0);
        }
        if (layout.info_size > 108) {
            put_u32le(bmp, 4);  // perceptual rendering
            put_u32le(bmp, 0);  // no profile
            put_u32le(bmp, 0);
            put_u32le(bmp, 0);  // reserved
        }
        if (masks_size != 0) {
            for (int i = 0; i < 3; ++i) put_u32le(bmp, masks[size_t(i)]);
        }
    }
    for (uint32_t i = 0; i < palette_size; ++i) {
        // The divisor can't be 0: a palette has at least 2 entries, and without one the loop
        // doesn't run.
        const Colour c = mix(from, to, double(i) / (palette_size - 1));
        bmp.insert(bmp.end(), {uint8_t(quantise(c.b, 256)), uint8_t(quantise(c.g, 256)), uint8_t(quantise(c.r, 256))});
        // The fourth byte of an entry, matching entry_size; the core header's entries have three.
        if (!core) bmp.push_back(0);
    }

    // A 16-bit pixel: 5 bits a channel, or 6 for green in 5-6-5.
    const bool wide_green = bits == 16 && masks[1] == 0x07E0u;
    std::vector<uint32_t> samples;
    std::vector<uint8_t> indexes;
    for (int row = 0; row < height; ++row) {
        // Bottom-up files start with the drawing's last row: with a height of 3, rows 0, 1, 2 hold
        // y = 2, 1, 0.
        const int y = layout.top_down ? row : height - 1 - row;
        samples.clear();
        indexes.clear();
        for (int x = 0; x < width; ++x) {
            const double level = drawing.level(x, y);
            if (indexed) {
                indexes.push_back(uint8_t(quantise(level, palette_size)));
                continue;
            }
            const Colour c = mix(from, to, level);
            if (bits == 16) {
                // Green starts at bit 5 in both forms; its sixth bit is what moves red from bit 10
                // to bit 11. Full red is 0xF800 in 5-6-5 and 0x7C00 in 5-5-5.
                const uint32_t g = wide_green ? quantise(c.g, 64) << 5 : quantise(c.g, 32) << 5;
                samples.push_back(quantise(c.r, 32) << (wide_green ? 11 : 10) | g | quantise(c.b, 32));
            } else {
                // Built as 0xAARRGGBB and written low byte first below, which gives the file order
                // blue, green, red, alpha. Alpha follows the drawing's level, as both end colours
                // are opaque.
                samples.push_back(quantise(c.r, 256) << 16 | quantise(c.g, 256) << 8 | quantise(c.b, 256) |
                                  (bits == 32 && masks[3] != 0 ? quantise(level, 256) << 24 : 0));
            }
        }
        // Encoded rows end with their own escape and have no fixed length, so they skip the
        // padding to stride.
        if (runs) {
            encode_runs(indexes, bits, bmp);
            continue;
        }
        // Padding is counted from the start of the row, not of the file, since the pixels may
        // start at an offset that isn't a multiple of 4, such as 26 + 768 = 794.
        const size_t row_at = bmp.size();
        if (indexed) {
            for (uint8_t index : indexes) samples.push_back(index);
            pack_row(samples, uint8_t(bits), bmp);  // most significant first, as in PNG
        } else {
            for (uint32_t s : samples) {
                for (uint32_t k = 0; k < bits / 8; ++k) bmp.push_back(uint8_t(s >> (8 * k)));
            }
        }
        bmp.resize(row_at + stride, 0);
    }
    if (runs) bmp.insert(bmp.end(), {0, 1});  // the end of the bitmap
    set_u32le(bmp, 2, uint32_t(bmp.size()));
    // Offset 34 is the image size field, 20 bytes into the info header. With a core header that
    // offset lies past the header, in the palette or pixels, so it must not be written. Run-length
    // data always gets its size, as it can't be worked out from width and height.
    if (!core && (runs || random.chance(50))) set_u32le(bmp, 34, uint32_t(bmp.size()) - pixels_at);
    return bmp;
}

}  // namespace picx::samples
