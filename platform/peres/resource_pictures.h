// The pictures of a resource table, each as the file picx writes for it:
//   icon group (14)   -> Icon_<name>.ico   icon file directory + its icon images
//   cursor group (12) -> Cursor_<name>.cur cursor file directory + its images,
//                                          hot spots from each image's first 4 bytes
//   bitmap (2)        -> Bitmap_<name>.bmp 14-byte file header + the resource
//   any other type whose bytes are a whole picture file of a format the passes
//   know (PNG, BMP, GIF, JPEG, ICO, CUR, WebP, ANI, ICNS, TIFF, MPO: animated
//   cursors and icons, types 21 and 22, are ANI files)
//                     -> Resource_<type>_<name>.<ext>, byte for byte
// Icon and cursor images (types 3 and 1) are written inside their groups only.
// A name gets `_<language, 4 hex digits>` when it has several languages.
//
// Groups can name images over and over, so a small file could ask for
// pictures far larger than itself: a group takes each image once, and all
// pictures together stay within kOutputFactor times the file's size (plus
// kOutputSlack bytes); what lies beyond is skipped and said.
//
// The pictures are made one at a time and handed to a sink as they are
// made: a picture is the few bytes made for its file (a directory, a file
// header) followed by stretches of the table's input, never copied, so
// making them costs one picture's head beyond the table however large the
// images. The host writes the files.
//
// The walks count against a bound when one is given (the run's): one step
// for each resource and each group entry, and the steps of the picture rules
// that test a resource for a whole picture, each distinct stretch of bytes
// tested once however many resources name it. Once it is spent the making
// stops and one line says so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/peres/resource_table.h"

namespace picx::peres {

struct ResourcePicture {
    std::string file_name;  // safe: no separators, no "..", bounded length
    std::string format;     // the extension: "ico", "cur", "bmp", "png", "gif", "jpg", "webp", "ani", "icns", "tif", "mpo"
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint64_t file_offset = 0;  // of the resource's data (a group's directory)
    uint32_t width = 0;        // of the largest image, by its own header
    uint32_t height = 0;
    // The file is head, then body: head the bytes made for it (an .ico or
    // .cur directory, a bitmap's 14-byte file header; empty for a whole
    // picture), body stretches of the table's input bytes, in order.
    std::vector<uint8_t> head;
    std::vector<ByteView> body;

    uint64_t size() const;
};

class ResourcePictureSink {
public:
    virtual ~ResourcePictureSink() = default;
    // Each picture as soon as it is made, in the table's order. The picture
    // lives only for the call, its body's bytes as long as the table's input.
    virtual void picture(const ResourcePicture& p) = 0;
    // The table's problems first, then each picture's as it is met.
    virtual void problem(const std::string& line) = 0;
};

constexpr uint64_t kOutputFactor = 8, kOutputSlack = 1 << 20;
void make_resource_pictures(const ResourceTable& table, ResourcePictureSink& sink, pictures::WalkBound* work = nullptr);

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
bool whole_picture(ByteView bytes, WholePicture* found, pictures::WalkBound* work = nullptr);

// The 14-byte file header that makes a bitmap resource (a DIB) a .bmp file
// when the DIB follows it; false when its header is unreadable or its pixels
// would start past its end.
bool bitmap_file_header(ByteView dib, std::vector<uint8_t>* file_header, std::string* why);

}  // namespace picx::peres
