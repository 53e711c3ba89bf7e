// Small pictures and files for the extraction tests: pictures are built from
// their marks and header fields only, since that is all the passes look at.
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

// A PNG: head mark, `body` (standing for IHDR data and later chunks), tail.
Bytes png(const Bytes& body);
// A bitmap of `size` bytes: "BM", its size field, and `bits` per pixel at
// offsets 28..29.
Bytes bmp(uint32_t size, int16_t bits);
// The same bytes with another value in the size field.
Bytes with_size_field(Bytes bitmap, uint32_t size_field);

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
