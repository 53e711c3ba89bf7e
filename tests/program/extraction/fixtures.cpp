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

#include "platform/rtlib/os.h"

namespace picx_test {

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes filler(size_t n, uint8_t seed) {
    Bytes out(n);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>('a' + (state >> 16) % 26);  // lower case: never "BM", 0x89 or "IEND"
    }
    return out;
}

const Bytes kPngHead = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52};
const Bytes kPngTail = {0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

Bytes png(const Bytes& body) { return kPngHead + body + kPngTail; }

Bytes with_size_field(Bytes bitmap, uint32_t size_field) {
    for (int i = 0; i < 4; ++i) bitmap[2 + i] = static_cast<uint8_t>(size_field >> (8 * i));
    return bitmap;
}

Bytes bmp(uint32_t size, int16_t bits) {
    Bytes out = with_size_field(filler(size < 30 ? 30 : size, 7), size);
    out[0] = 'B';
    out[1] = 'M';
    out[14] = 40;  // a 40-byte info header
    out[15] = out[16] = out[17] = 0;
    out[28] = static_cast<uint8_t>(bits);
    out[29] = static_cast<uint8_t>(static_cast<uint16_t>(bits) >> 8);
    out.resize(size);
    return out;
}

TempFolder::TempFolder() {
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
    std::string path;
    if (!rtlib::text::program_path(native, &path)) ADD_FAILURE() << "no program path for " << native;
    return path;
}

}  // namespace picx_test
