// Fixtures for the extraction tests; see fixtures.h.
#include "tests/program/extraction/fixtures.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/system/os.h"
#include "platform/system/program_text.h"

namespace picx_test {

// Builds the byte strings that serve as test input, and moves them to and from disk. Pictures are
// put together by joining pieces or by patching header fields into filler, and helpers take their
// input by value, so a base picture can be reused for many variants. Temporary folders hold the
// files for a test, and reading a folder back gives a map that compares directly with the expected
// files.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes filler(size_t n, uint8_t seed) {
    Bytes out(n);
    // The arithmetic wraps in 32 bits by design, and a seed always gives the same bytes, so
    // expected files can be rebuilt by calling this again.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>('a' + (state >> 16) % 26);  // lower case: never "BM", 0x89 or "IEND"
    }
    return out;
}

const Bytes kPngHead = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52};
const Bytes kPngTail = {0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

Bytes png_chunk(const char* type, const Bytes& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    // PNG lengths are big-endian, unlike the fields with_field writes: 25 bytes of data give 0, 0,
    // 0, 25.
    Bytes out = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    out.insert(out.end(), type, type + 4);
    return out + data + Bytes{0x12, 0x34, 0x56, 0x78};  // the CRC, which nothing checks
}

// Must stay below kPngTail: constants in one file are initialised in the order of their
// definitions.
const Bytes kPngEnd = Bytes{0, 0, 0, 0} + kPngTail;

Bytes png(const Bytes& body) {
    const Bytes ihdr = {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};  // 1 x 1, 8-bit RGB
    return kPngHead + ihdr + Bytes{0x90, 0x77, 0x53, 0xDE} + png_chunk("tEXt", body) + kPngEnd;
}

Bytes with_field(Bytes bytes, size_t at, uint32_t value, size_t size) {
    // The size may be at most 4, the width of the value; at() throws if the field runs past the
    // end. For example, 300 in 2 bytes is written as 0x2C, 0x01.
    for (size_t i = 0; i < size; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
}

Bytes bmp(int32_t width, int32_t height, uint16_t bits, uint32_t info_size) {
    // Palette entries take 3 bytes with the core header and 4 otherwise, so 8 bits give 4 << 8 =
    // 1024 bytes.
    const uint32_t palette = bits <= 8 ? (info_size == 12 ? 3u : 4u) << bits : 0;
    // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, and (72 + 31) /
    // 32 * 4 = 12.
    const uint32_t row = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
    const uint32_t pixels_at = 14 + info_size + palette;
    // A negative height means top-down rows, so only its magnitude counts for the size.
    const uint32_t rows = row * static_cast<uint32_t>(height < 0 ? -height : height);
    Bytes out = filler(pixels_at + rows, 7);
    out[0] = 'B';
    out[1] = 'M';
    out = with_field(out, 2, pixels_at + rows);
    out = with_field(out, 10, pixels_at);
    out = with_field(out, 14, info_size);
    // The core header stores width and height in 16 bits, which moves planes and bit count to 22
    // and 24.
    if (info_size == 12) {
        out = with_field(out, 18, static_cast<uint32_t>(width), 2);
        out = with_field(out, 20, static_cast<uint32_t>(height), 2);
        out = with_field(out, 22, 1, 2);
        return with_field(out, 24, bits, 2);
    }
    out = with_field(out, 18, static_cast<uint32_t>(width));
    out = with_field(out, 22, static_cast<uint32_t>(height));
    out = with_field(out, 26, 1, 2);
    out = with_field(out, 28, bits, 2);
    // A 16-byte header ends at 14 + 16 = 30, so a compression field there would overwrite palette
    // or pixels.
    return info_size == 16 ? out : with_field(out, 30, 0);  // uncompressed
}

TempFolder::TempFolder() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/picx-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    path_ = made;
}

TempFolder::~TempFolder() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

void TempFolder::write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives no bytes, just like an empty one.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, Bytes> folder_files(const std::string& path) {
    std::map<std::string, Bytes> files;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return files;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") files[name] = read_bytes(path + "/" + name);
    }
    closedir(dir);
    return files;
}

std::string program_path(const std::string& native) {
    rtlib::text::ProgramText path;
    // ADD_FAILURE marks the test as failed but does not stop it, so the return below is still
    // reached.
    if (!rtlib::text::program_path(rtlib::text::NativePath{native}, &path)) ADD_FAILURE() << "no program path for " << native;
    return path.bytes;
}

}  // namespace picx_test
