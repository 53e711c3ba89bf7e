// Running picx and picx-sample from a test, and reading back what they wrote.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace picx_test {

using Bytes = std::vector<uint8_t>;

extern const Bytes kPngHeadMark;
extern const Bytes kPngTailMark;
extern const Bytes kBmpMark;

// A scratch folder for one test, removed with everything in it at its end.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string shell_word(const std::string& s);
Bytes read_bytes(const std::string& path);
std::string read_text(const std::string& path);
void write_bytes(const std::string& path, const Bytes& bytes);

// Runs picx-sample with the (shell-quoted) arguments; its exit status.
int make_sample(const std::string& arguments);

// What one run of `picx FILE FOLDER` did: its exit status, what it printed,
// and every file of FOLDER/Img1 by name.
struct PicxRun {
    int status = -1;
    std::string message;
    std::map<std::string, Bytes> written;
};
PicxRun run_picx(const std::string& file, const Scratch& scratch);

// Offsets of the mark's occurrences, left to right and not overlapping, as
// picx cuts a file.
std::vector<size_t> occurrences(const Bytes& bytes, const Bytes& mark);

}  // namespace picx_test
