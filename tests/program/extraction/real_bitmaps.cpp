// The real bitmaps for the BMP pass's tests; see real_bitmaps.h.
#include "tests/program/extraction/real_bitmaps.h"

#include <cstdlib>

#include "tools/samples/random_source.h"
#include "tools/samples/sample_pictures.h"

namespace picx_test {
namespace {

// convert's built-in 70 x 46 picture, written with the arguments, which end
// in the output format's prefix.
Bytes convert(const std::string& arguments) {
    // The folder is a local, so the return value is built from the file before the folder's
    // destructor runs.
    TempFolder folder;
    // The arguments end in a prefix such as BMP3: and the quoted path follows with no space, so
    // the shell passes both as one word, BMP3:/path/out.bmp. The prefix, not the .bmp ending,
    // picks the variant that is written.
    const std::string command = std::string(PICX_CONVERT) + " rose: " + arguments + "'" + folder.file("out.bmp") + "'";
    if (std::system(command.c_str()) != 0) return {};
    return read_bytes(folder.file("out.bmp"));
}

}  // namespace

std::vector<RealBitmap> real_bitmaps() {
    using picx::samples::BmpLayout;
    // For a row with arguments the layout is not passed to convert. It only records what those
    // arguments should give, so the two must be changed together.
    struct Made {
        const char* what;
        const char* arguments;  // for convert, else null
        BmpLayout layout;       // for the sample maker, and the kind expected
    };
    // The numbers are the info header's size, the bits per pixel and the BMP compression code: 0
    // for none, 1 for 8-bit runs, 2 for 4-bit runs and 3 for bit fields.
    const Made made[] = {
        {"core header, 1 bit", "-colors 2 -type Palette BMP2:", {12, 1, 0}},
        {"core header, 4 bits", "-colors 16 -type Palette BMP2:", {12, 4, 0}},
        {"core header, 8 bits", "-colors 200 -type Palette BMP2:", {12, 8, 0}},
        {"core header, 24 bits", "-type TrueColor BMP2:", {12, 24, 0}},
        {"40-byte header, 1 bit", "-colors 2 -type Palette -compress None BMP3:", {40, 1, 0}},
        {"40-byte header, 4 bits", "-colors 16 -type Palette -compress None BMP3:", {40, 4, 0}},
        {"40-byte header, 8 bits", "-colors 200 -type Palette -compress None BMP3:", {40, 8, 0}},
        {"40-byte header, 24 bits", "-type TrueColor BMP3:", {40, 24, 0}},
        {"8-bit runs", "-colors 200 -type Palette -compress RLE BMP3:", {40, 8, 1}},
        {"16-bit 5-6-5 bit fields, V4 header", "-define bmp:subtype=RGB565 -intent Undefined BMP:", {108, 16, 3}},
        {"16-bit 5-5-5 bit fields, V5 header", "-define bmp:subtype=RGB555 BMP:", {124, 16, 3}},
        {"24 bits, V4 header", "-intent Undefined BMP:", {108, 24, 0}},
        {"32 bits with alpha, V4 header", "-alpha set -intent Undefined BMP:", {108, 32, 3}},
        {"24 bits, V5 header", "BMP:", {124, 24, 0}},
        {"32 bits with alpha, V5 header", "-alpha set BMP:", {124, 32, 3}},
        {"4-bit runs", nullptr, {40, 4, 2}},
        {"32 bits uncompressed", nullptr, {40, 32, 0}},
        {"16-bit 5-6-5 bit fields, 40-byte header", nullptr, {40, 16, 3, true}},
        {"16 bits uncompressed (5-5-5)", nullptr, {40, 16, 0}},
        {"8 bits, top-down", nullptr, {40, 8, 0, false, true}},
        {"24 bits, top-down, V5 header", nullptr, {124, 24, 0, false, true}},
    };
    std::vector<RealBitmap> bitmaps;
    // The fixed seed gives the sample maker the same starting point on each run.
    picx::samples::RandomSource random(2024);
    for (const Made& m : made) {
        const Bytes bytes = m.arguments != nullptr ? convert(m.arguments) : picx::samples::make_bmp(random, m.layout);
        // The kind comes from the table and not from the bytes, so a test can check one against
        // the other. A failed conversion still adds its entry, with empty bytes.
        bitmaps.push_back({m.what, bytes, m.layout.info_size, m.layout.bits, m.layout.compression, m.layout.top_down});
    }
    return bitmaps;
}

}  // namespace picx_test
