// The icon's scene and its renderer.
//
// The scene is laid out on a grid of 16 × 16 units, so that its straight
// horizontal and vertical edges fall on pixel edges at every icon size (16, 32,
// 48 and 128 are all multiples of 16) and the frame stays crisp at 16 × 16.
// Each pixel is the average of 8 × 8 point samples, and each sample takes the
// colour of the front-most shape that holds it, so shapes need no edge maths:
// the averaging gives smooth edges and the alpha of the outline.
#include "tools/resources/artwork.h"

#include <algorithm>
#include <cmath>

namespace picx::resources {
namespace {

constexpr int kSamplesPerAxis = 8;
constexpr double kGridUnits = 16.0;

struct Point {
    double x, y;
};

struct Colour {
    double r, g, b;  // 0..255, sRGB as stored
};

struct Box {
    double x0, y0, x1, y1;
};

// --- the scene, in grid units (y grows downwards) ---------------------------
// The colours are chosen so that the picture also survives the reduction to
// black and white: frame, sun and mountains are dark, sky and snow light.
constexpr Box kFrame = {0.0, 1.0, 16.0, 15.0};
constexpr double kFrameCornerRadius = 1.5;
constexpr Box kPictureArea = {2.0, 3.0, 14.0, 13.0};

constexpr Colour kOutlineColour = {58, 36, 18};
constexpr Colour kWoodColour = {138, 90, 44};
constexpr Colour kWoodLightColour = {170, 118, 62};  // the frame's lit upper and left sides
constexpr Colour kSkyTopColour = {112, 186, 236};
constexpr Colour kSkyBottomColour = {214, 239, 252};
constexpr Colour kSunColour = {229, 70, 28};
constexpr Colour kFarMountainColour = {74, 140, 94};
constexpr Colour kNearMountainColour = {45, 106, 74};
constexpr Colour kSnowColour = {246, 250, 252};

constexpr Point kSunCentre = {11.0, 6.0};
constexpr double kSunRadius = 1.85;

// Both mountains reach below the picture's lower edge; the picture area clips them.
constexpr Point kFarMountain[] = {{7.0, 13.5}, {11.5, 9.0}, {12.5, 9.8}, {16.0, 13.5}};
constexpr Point kNearMountain[] = {{0.0, 13.5}, {6.5, 5.5}, {13.5, 13.5}};
constexpr Point kSnowCap[] = {{6.5, 5.5}, {7.85, 7.2}, {7.1, 6.9}, {6.5, 7.6}, {5.9, 6.9}, {5.2, 7.1}};

// --- shape tests ------------------------------------------------------------
bool inside_box(Point p, const Box& b) { return p.x >= b.x0 && p.x < b.x1 && p.y >= b.y0 && p.y < b.y1; }

bool inside_rounded_box(Point p, const Box& b, double radius) {
    if (!inside_box(p, b)) return false;
    // Only the four corner squares can cut a point away.
    const double cx = std::clamp(p.x, b.x0 + radius, b.x1 - radius);
    const double cy = std::clamp(p.y, b.y0 + radius, b.y1 - radius);
    const double dx = p.x - cx, dy = p.y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

bool inside_circle(Point p, Point centre, double radius) {
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    return dx * dx + dy * dy <= radius * radius;
}

template <size_t N>
bool inside_polygon(Point p, const Point (&corners)[N]) {
    bool inside = false;  // even-odd rule: count the edges crossed by a ray to the right
    for (size_t i = 0, j = N - 1; i < N; j = i++) {
        const Point a = corners[i], b = corners[j];
        if ((a.y > p.y) != (b.y > p.y)) {
            const double x_cross = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < x_cross) inside = !inside;
        }
    }
    return inside;
}

Colour mix(const Colour& a, const Colour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The colour of the scene at one point, or false where the point is outside it.
// outline is the width of the frame's dark edge in grid units.
bool paint(Point p, double outline, Colour* out) {
    if (!inside_rounded_box(p, kFrame, kFrameCornerRadius)) return false;
    const Box wood = {kFrame.x0 + outline, kFrame.y0 + outline, kFrame.x1 - outline, kFrame.y1 - outline};
    if (!inside_rounded_box(p, wood, kFrameCornerRadius - outline)) {
        *out = kOutlineColour;
        return true;
    }
    if (!inside_box(p, kPictureArea)) {
        // Light falls from the upper left: the top and left sides are lit,
        // and the diagonal from the lower left corner splits the left side
        // from the bottom.
        const double along = (p.x - wood.x0) / (wood.x1 - wood.x0) + (p.y - wood.y0) / (wood.y1 - wood.y0);
        const bool lit = p.y < kPictureArea.y0 || (p.x < kPictureArea.x0 && along < 1.0);
        *out = lit ? kWoodLightColour : kWoodColour;
        return true;
    }
    if (inside_polygon(p, kSnowCap)) {
        *out = kSnowColour;
    } else if (inside_polygon(p, kNearMountain)) {
        *out = kNearMountainColour;
    } else if (inside_polygon(p, kFarMountain)) {
        *out = kFarMountainColour;
    } else if (inside_circle(p, kSunCentre, kSunRadius)) {
        *out = kSunColour;
    } else {
        const double t = (p.y - kPictureArea.y0) / (kPictureArea.y1 - kPictureArea.y0);
        *out = mix(kSkyTopColour, kSkyBottomColour, t);
    }
    return true;
}

uint8_t to_byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

}  // namespace

Picture render_artwork(int size) {
    Picture picture;
    if (size <= 0) return picture;
    picture.size = size;
    picture.pixels.resize(size_t(size) * size_t(size));
    const double units_per_pixel = kGridUnits / double(size);
    const double units_per_sample = units_per_pixel / kSamplesPerAxis;
    // The frame's dark edge is a whole number of pixels, at least one, so that
    // it stays a clean line at the small sizes: 1 pixel at 16 and 32, then
    // growing with the size (2 at 48, 4 at 128).
    const double outline = double(std::max(1L, std::lround(size / 32.0))) * units_per_pixel;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Premultiplied sums: a sample outside the scene adds nothing.
            double r = 0, g = 0, b = 0;
            int covered = 0;
            for (int sy = 0; sy < kSamplesPerAxis; ++sy) {
                for (int sx = 0; sx < kSamplesPerAxis; ++sx) {
                    const Point p = {((x * kSamplesPerAxis) + sx + 0.5) * units_per_sample,
                                     ((y * kSamplesPerAxis) + sy + 0.5) * units_per_sample};
                    Colour c;
                    if (!paint(p, outline, &c)) continue;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    ++covered;
                }
            }
            Rgba& out = picture.pixels[size_t(y) * size_t(size) + size_t(x)];
            if (covered == 0) continue;  // fully transparent pixels stay all zero
            out.r = to_byte(r / covered);
            out.g = to_byte(g / covered);
            out.b = to_byte(b / covered);
            out.a = to_byte(255.0 * covered / (kSamplesPerAxis * kSamplesPerAxis));
        }
    }
    return picture;
}

}  // namespace picx::resources
