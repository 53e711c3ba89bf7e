// Whole-file reads and writes for the build tools; see tool_files.h.
#include "tools/linker/tool_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace picx {

// Moves whole files between disk and memory, reporting failure as a Result whose text begins with
// the path concerned. Neither function throws away an open handle: both close it before judging
// the outcome.
Result<std::vector<uint8_t>> read_whole_file(const std::string& path) {
    using R = Result<std::vector<uint8_t>>;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return R::failure(path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    // fread returns 0 both at the end and on an error, so the stream must be asked before fclose
    // ends it.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return R::failure(path + ": read error");
    return R::success(std::move(bytes));
}

Result<bool> write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".partial";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) return Result<bool>::failure(temporary + ": " + std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only here, so a full disk can first show up as a failed
    // close.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Copied before remove, which may change errno.
        const std::string why = std::strerror(errno);
        std::remove(temporary.c_str());
        return Result<bool>::failure(path + ": " + why);
    }
    return Result<bool>::success(true);
}

}  // namespace picx
