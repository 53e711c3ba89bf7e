// Small pictures and files for the extraction tests: pictures are built from
// their marks and header fields, with filler for the rest, since that is all
// the passes look at.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace picx_test {

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b);
Bytes text_bytes(const std::string& s);
// Filler that holds neither mark ("BM", the PNG head or tail).
Bytes filler(size_t n, uint8_t seed = 1);

extern const Bytes kPngHead;  // signature + IHDR chunk header
extern const Bytes kPngTail;  // "IEND" + its CRC
extern const Bytes kPngEnd;   // the whole IEND chunk: its length 0, then the tail

// A chunk: its length, the type, the data and a CRC (which nothing checks).
Bytes png_chunk(const char* type, const Bytes& data);
// A PNG: head mark, IHDR's data and CRC, `body` as the data of a tEXt chunk,
// and the IEND chunk.
Bytes png(const Bytes& body);
// An uncompressed bitmap of width x height pixels at `bits` each, with an
// info header of `info_size` bytes (12: the core header), a full palette at 8
// bits and fewer, and filler for the header's other fields, the palette and
// the pixels. Its file size field is its length.
Bytes bmp(int32_t width, int32_t height, uint16_t bits, uint32_t info_size = 40);
// The bytes with `value` written little-endian into the `size` bytes at `at`.
Bytes with_field(Bytes bytes, size_t at, uint32_t value, size_t size = 4);

// A fresh folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const Bytes& bytes) const;

private:
    std::string path_;
};

// Every file of a folder with its bytes; empty when the folder is missing.
std::map<std::string, Bytes> folder_files(const std::string& path);
Bytes read_bytes(const std::string& path);

// A native path as the program holds it: Windows-style.
std::string program_path(const std::string& native);

}  // namespace picx_test
