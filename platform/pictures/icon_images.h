// The images inside one icon or cursor, for the choices a run makes of them
// (--icon-size, --largest) and for writing each image as a file of its own
// (--split-icons), and the images of ICNS files. Shared by the resource step (icon and cursor groups) and
// the ICO and CUR passes (icon files found raw); both rewrite only the
// directory, never an image's bytes.
//
// A split image is a PNG as it is stored, or a bitmap rebuilt as a BMP file:
//   14-byte file header, a 124-byte version 5 info header (BI_BITFIELDS,
//   masks R 00FF0000, G 0000FF00, B 000000FF, A FF000000, colour space
//   sRGB), then 32-bit BGRA rows bottom-up, width x height of the image's
//   colour rows. Each pixel is the colour the image's own depth gives it
//   (palette entries for 1, 4 and 8 bits, 5-5-5 for 16, BGR for 24, BGRA for
//   32); its alpha is 0 where the image's AND mask bit is 1 and 255 where it
//   is 0, except for a 32-bit image whose alpha is not all 0: it keeps its
//   own. A 32-bit image without mask rows reads its mask as all 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace picx::pictures {

struct IconChoice {
    uint32_t size = 0;     // keep only the images of size x size; 0: any size
    bool largest = false;  // keep only the largest image
    bool split = false;    // write every kept image as a file of its own too
    bool filters() const { return size != 0 || largest; }
};

struct IconImage {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t width = 0, height = 0;
    uint32_t bits = 0;  // a bitmap's bits per pixel; a PNG's bit depth times its channels
    bool png = false;
};

// The image's size and depth from its own header (IHDR, or the info header
// with the mask rows taken off its height); false when it has neither.
bool read_icon_image(const uint8_t* data, size_t size, IconImage* image);

// The indices of the images `choice` keeps, in their order: those of
// size x size, then of those the largest (by width x height, then bits, the
// first of equals). Empty only when no image has the size asked for.
std::vector<size_t> chosen_icon_images(const std::vector<IconImage>& images, const IconChoice& choice);

// The part of a split image's file name after its icon's: "_48x48", or
// "_48x48_8bit" when another of `images` has the same size.
std::string split_suffix(const std::vector<IconImage>& images, size_t index);

// A bitmap image rebuilt as a BMP file (above); false, with why, when its
// header is not one this can rebuild (compressed, top-down, core header) or
// its rows lie past its bytes.
bool split_bitmap(const IconImage& image, std::vector<uint8_t>* bmp, std::string* why);

// The head of such a BMP file of width x height, its rows to follow.
void bgra_bmp_head(uint32_t width, uint32_t height, std::vector<uint8_t>* bmp);

// The images of an ICNS file whose chunks chain whole (as the ICNS rule found
// them): each chunk of an icon type that holds a PNG (written as it is, .png),
// a JPEG 2000 file (.jp2), or 24-bit RLE colour planes ("is32", "il32",
// "ih32", "it32"; "ic04" and "ic05" ARGB planes), which icns_bitmap rebuilds
// as a BMP as above, alpha from the size's 8-bit mask chunk ("s8mk", "l8mk",
// "h8mk", "t8mk"; 255 without one), or the ARGB planes' own. The old 1, 4 and
// 8-bit types, which use fixed palettes, are not among them.
struct IcnsImage {
    const uint8_t* data = nullptr;  // the chunk's data, after its 8-byte header
    size_t size = 0;
    char type[5] = {};
    uint32_t width = 0, height = 0;  // a PNG's own, else the type's
    const char* extension = "";      // "png", "jp2" or "bmp"
};
std::vector<IcnsImage> icns_images(const uint8_t* data, size_t size);
// The BMP of an RLE image of icns_images; false, with why, when its planes
// do not decode to width x height.
bool icns_bitmap(const uint8_t* icns, size_t size, const IcnsImage& image, std::vector<uint8_t>* bmp, std::string* why);
// "_32x32", or "_32x32_il32" (the type's bytes outside [A-Za-z0-9] made '_')
// when another of `images` has the same size.
std::string icns_split_suffix(const std::vector<IcnsImage>& images, size_t index);

// The images of an icon or cursor file whose directory and images are whole
// (as the ICO and CUR rule found them), each with its 16-byte entry.
struct IconFileImage {
    IconImage image;
    const uint8_t* entry = nullptr;
};
std::vector<IconFileImage> icon_file_images(const uint8_t* data, size_t size);
// The directory of a file of `type` (1 icon, 2 cursor) that holds the chosen
// images, in their order, right after it: the entries as they were but for
// their offsets.
std::vector<uint8_t> icon_file_directory(uint16_t type, const std::vector<IconFileImage>& images,
                                         const std::vector<size_t>& chosen);

}  // namespace picx::pictures
