// Running picx and picx-sample from a test; see picx_run.h.
#include "tests/tools/samples/picx_run.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace picx_test {

// The PNG signature together with the length (13) and type of the IHDR chunk, so a bare signature
// does not match.
const Bytes kPngHeadMark = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                            0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52};
// The IEND chunk's type and CRC; its zero length field is left out, so a match starts four bytes
// into the chunk.
const Bytes kPngTailMark = {0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
const Bytes kBmpMark = {'B', 'M'};

Scratch::Scratch() {
    // An array, because mkdtemp writes the final name over the X's. If it fails, path_ stays empty
    // and the destructor removes nothing.
    char name[] = "/tmp/picx-sample-test-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = name;
}

Scratch::~Scratch() {
    if (!path_.empty()) std::system(("rm -rf " + shell_word(path_)).c_str());
}

std::string shell_word(const std::string& s) { return "'" + s + "'"; }

// A file that cannot be opened reads as empty, which tests use to see that no sample was written.
Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
    const Bytes b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int make_sample(const std::string& arguments) {
    return WEXITSTATUS(std::system((shell_word(PICX_SAMPLE_TOOL) + " " + arguments + " 2>/dev/null").c_str()));
}

PicxRun run_picx(const std::string& file, const Scratch& scratch) {
    PicxRun run;
    const std::string out = scratch.path() + "/out", log = scratch.path() + "/picx.log";
    // Tests run picx twice on one Scratch; without this, pictures of the first run would be
    // reported again.
    std::system(("rm -rf " + shell_word(out)).c_str());
    mkdir(out.c_str(), 0755);
    const std::string command = shell_word(PICX_PROGRAM) + " " + shell_word(file) + " " + shell_word(out) + " > " +
                                shell_word(log) + " 2>&1";
    run.status = WEXITSTATUS(std::system(command.c_str()));
    run.message = read_text(log);
    const std::string folder = out + "/Img1";
    // With no Img1 folder, written stays empty, just as when picx finds no picture.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") run.written[name] = read_bytes(folder + "/" + name);
        }
        closedir(dir);
    }
    return run;
}

std::vector<size_t> occurrences(const Bytes& bytes, const Bytes& mark) {
    std::vector<size_t> found;
    for (auto at = bytes.begin();;) {
        at = std::search(at, bytes.end(), mark.begin(), mark.end());
        if (at == bytes.end()) return found;
        found.push_back(size_t(at - bytes.begin()));
        // Skips the whole match: "BMBM" gives 0 and 2. The mark must not be empty, or the search
        // would stay in place.
        at += std::ptrdiff_t(mark.size());
    }
}

}  // namespace picx_test
