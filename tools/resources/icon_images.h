// picx's icon: the nine images of icon group 129 and their encoding as icon
// resources.
//
// Each image is an uncompressed device-independent bitmap, the layout icon
// resources use:
//
//   BITMAPINFOHEADER  40 bytes; height twice the icon's (colour rows + mask)
//   colour table      2, 16 or 256 RGBQUADs for 1, 4 and 8 bits; none for 32
//   colour rows       bottom row first, each padded to 4 bytes; 32-bit rows
//                     are BGRA with straight alpha
//   mask rows         1 bit per pixel (1 = transparent), bottom row first,
//                     each padded to 4 bytes
//
// The group resource (GRPICONDIR) is a 6-byte head (reserved 0, type 1, count)
// followed by one 14-byte entry per image: width, height (0 means 256), colour
// count, reserved, planes, bit count, byte size, resource id.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/resources/picture.h"

namespace picx::resources {

constexpr uint16_t kIconGroupId = 129;

struct IconImageEntry {
    uint16_t id;  // RT_ICON resource id
    int size;     // width and height in pixels
    int bits;     // 1, 4, 8 or 32 bits per pixel
};

// The group's entries in their order.
constexpr std::array<IconImageEntry, 9> kIconImages = {{
    {1, 32, 1},
    {2, 48, 4},
    {3, 48, 8},
    {4, 32, 8},
    {5, 16, 8},
    {6, 128, 32},
    {7, 48, 32},
    {8, 32, 32},
    {9, 16, 32},
}};

// The encoded image for a picture at the given bit count (1, 4, 8 or 32); its
// byte size follows from the picture's size and the bit count alone.
std::vector<uint8_t> encode_icon_image(const Picture& picture, int bits);

// The group resource for kIconImages, given each image's encoded size.
std::vector<uint8_t> encode_icon_group(const std::array<uint32_t, kIconImages.size()>& image_bytes);

}  // namespace picx::resources
