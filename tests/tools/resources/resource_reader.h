// A reader of Windows resources for picx's tests, written apart from the
// resource builder so that the two cannot share a mistake: it takes the
// resource tree out of a 32-bit PE executable or out of a COFF object with a
// .rsrc section, and decodes the three kinds of resource picx.exe carries.
//
// Every read is bounded by the bytes given; damaged input gives an error
// naming the field and its offset, never a read outside the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/bytes.h"

namespace picx::resource_check {

struct FoundResource {
    uint32_t type = 0;
    uint32_t id = 0;
    uint32_t language = 0;
    uint32_t code_page = 0;  // from the data entry
    uint32_t reserved = 0;   // the data entry's last field
    std::vector<uint8_t> bytes;
};

// The resources in tree order (type, then id, then language). The input is a
// PE executable when it starts with "MZ", else an i386 COFF object. Names
// (instead of numeric ids) and entries out of ascending order are errors: the
// system looks resources up by binary search over numeric ids.
Result<std::vector<FoundResource>> read_resources(ByteView file);

// --- icon group (GRPICONDIR) -------------------------------------------------
struct IconGroupEntry {
    uint8_t width, height, colour_count, reserved;
    uint16_t planes, bit_count;
    uint32_t bytes;
    uint16_t id;
};
struct IconGroup {
    uint16_t reserved = 0, type = 0;
    std::vector<IconGroupEntry> entries;
};
Result<IconGroup> read_icon_group(ByteView bytes);

// --- icon image (BITMAPINFOHEADER DIB with mask) ------------------------------
struct Colour {
    uint8_t r = 0, g = 0, b = 0, a = 0;  // a: the RGBQUAD's reserved byte, or alpha at 32 bits
    bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Colour& o) const { return !(*this == o); }
};
struct IconImage {
    uint32_t header_size = 0;
    int32_t width = 0, height = 0;  // height as stored: colour rows plus mask
    uint16_t planes = 0, bit_count = 0;
    uint32_t compression = 0, size_image = 0;
    int32_t x_pixels_per_metre = 0, y_pixels_per_metre = 0;
    uint32_t colours_used = 0, colours_important = 0;
    std::vector<Colour> colour_table;
    // Decoded, row by row from the top, width × width pixels:
    std::vector<uint8_t> indexes;    // palette index per pixel (bit counts up to 8)
    std::vector<Colour> pixels;      // the pixel's colour (from the table, or BGRA at 32 bits)
    std::vector<bool> transparent;   // the mask bit
};
// The image must be square (height twice the width), uncompressed, at 1, 4, 8
// or 32 bits, with exactly the bytes its header implies.
Result<IconImage> read_icon_image(ByteView bytes);

// --- version block -------------------------------------------------------------
struct VersionNode {
    uint16_t length = 0, value_length = 0, type = 0;
    std::string key;             // UTF-8
    std::vector<uint8_t> value;  // raw: value_length bytes (type 0) or units × 2 (type 1)
    std::vector<VersionNode> children;
};
// The root node; its length must equal the resource's size.
Result<VersionNode> read_version_block(ByteView bytes);

// UTF-16LE bytes (an even count, no NUL) as UTF-8; unpaired surrogates fail.
Result<std::string> utf16_to_utf8(ByteView bytes);

}  // namespace picx::resource_check
