// Runs a fuzz target once over every file of the folders or files given: the
// seed corpus as a regression test in every build, libFuzzer or not.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

size_t run_path(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        size_t runs = 0;
        DIR* dir = opendir(path.c_str());
        for (dirent* e = dir != nullptr ? readdir(dir) : nullptr; e != nullptr; e = readdir(dir)) {
            if (e->d_name[0] != '.') runs += run_path(path + "/" + e->d_name);
        }
        if (dir != nullptr) closedir(dir);
        return runs;
    }
    std::ifstream in(path, std::ios::binary);
    // An exact copy, so that the sanitizers see any read past the input.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) runs += run_path(argv[i]);
    std::printf("%zu inputs\n", runs);
    return runs == 0 ? 1 : 0;
}
