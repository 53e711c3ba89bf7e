// The pictures of a resource table, each as the file picx writes for it:
//   icon group (14)   -> Icon_<name>.ico   icon file directory + its icon images
//   cursor group (12) -> Cursor_<name>.cur cursor file directory + its images,
//                                          hot spots from each image's first 4 bytes
//   bitmap (2)        -> Bitmap_<name>.bmp 14-byte file header + the resource
//   any other type whose bytes are a whole PNG, BMP, GIF, JPEG, ICO or CUR file
//                     -> Resource_<type>_<name>.<ext>, byte for byte
// Icon and cursor images (types 3 and 1) are written inside their groups only.
// A name gets `_<language, 4 hex digits>` when it has several languages.
//
// Groups can name images over and over, so a small file could ask for
// pictures far larger than itself: a group takes each image once, and all
// pictures together stay within kOutputFactor times the file's size (plus
// kOutputSlack bytes); what lies beyond is skipped and said.
//
// Pure functions of the table: the host writes the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/peres/resource_table.h"

namespace picx::peres {

struct ResourcePicture {
    std::string file_name;  // safe: no separators, no "..", bounded length
    std::string format;     // "ico", "cur", "bmp", "png", "gif", "jpg"
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint64_t file_offset = 0;  // of the resource's data (a group's directory)
    uint32_t width = 0;        // of the largest image
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
};

struct ResourcePictures {
    std::vector<ResourcePicture> pictures;  // in the table's order
    std::vector<std::string> problems;      // the table's, then the pictures'
};

constexpr uint64_t kOutputFactor = 8, kOutputSlack = 1 << 20;
ResourcePictures resource_pictures(const ResourceTable& table);

// A resource's number or name as the safe part of a file name: ASCII letters,
// digits, '-' and '_' kept, every other byte '_', at most kSafeNameLength
// bytes. The fixed prefix in front (Icon_, ...) means that no whole file name
// can be a reserved device name.
constexpr size_t kSafeNameLength = 64;
std::string safe_name(const ResourceId& id);

// The bytes as a whole picture file of one of the formats above, with the
// size of its (largest) image; false when they are anything else or when the
// picture does not end exactly where the bytes do.
struct WholePicture {
    const char* format = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};
bool whole_picture(ByteView bytes, WholePicture* found);

// The width and height (a top-down bitmap's too) that a bitmap's core or
// info header gives; false when the bytes hold neither.
bool dib_size(ByteView header, uint32_t* width, uint32_t* height);

// A bitmap resource (a DIB without file header) as a .bmp file; false when
// its header is unreadable or its pixels would start past its end.
bool bitmap_file(ByteView dib, std::vector<uint8_t>* file, std::string* why);

}  // namespace picx::peres
