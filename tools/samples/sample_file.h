// A sample file for picx: an executable-like file with real pictures at random
// offsets, and the list of exactly those pictures.
//
// The promise a sample keeps: the pictures that picx finds in the file are
// exactly the listed ones, each at its offset and of its length. So the only
// PNG head and tail marks in the file are those of the listed PNGs, and every
// "BM" in the file that does not start a listed BMP fails picx's test for a
// bitmap header. The filler may hold "BM" (real executables do); where one
// would pass that test, a filler byte of it or of its info header size is
// changed. A picture whose own bytes would fool picx is drawn again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "tools/samples/sample_pictures.h"

namespace picx::samples {

struct SampleOptions {
    uint64_t size = 1 << 20;  // the file's length in bytes
    uint64_t seed = 1;
    uint32_t pngs = 5;
    uint32_t bmps = 4;
    int largest_side = kLargestSide;  // in pixels, for files with many small pictures
};

enum class PictureKind { png, bmp };

struct EmbeddedPicture {
    size_t offset = 0;
    PictureKind kind = PictureKind::png;
    size_t length = 0;
};

struct SampleFile {
    std::vector<uint8_t> bytes;
    std::vector<EmbeddedPicture> pictures;  // in file order
    size_t screened = 0;                    // filler bytes changed so that picx finds no chance picture
};

Result<SampleFile> make_sample_file(const SampleOptions& options);

// Changes filler bytes (bytes outside the pictures, which are listed in file
// order and do not overlap) until picx would find exactly the listed pictures;
// the number of bytes changed. Fails, naming the offset, when a stray mark or
// bitmap header lies wholly inside a picture.
Result<size_t> screen_filler(std::vector<uint8_t>& bytes, const std::vector<EmbeddedPicture>& pictures);

// One line per picture, in file order: "<offset> <png|bmp> <length>", decimal.
std::string manifest_text(const SampleFile& sample);

}  // namespace picx::samples
