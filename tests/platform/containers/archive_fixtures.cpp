/*
 * Builds test archives by running real command-line tools in a throwaway folder, then reads the
 * result into memory. Python fixtures are wrapped as shell scripts, so both kinds take one path.
 * The remaining helpers assemble, patch and search byte buffers, or run the container code and
 * gather its output.
 */
#include "tests/platform/containers/archive_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace picx::containers::testing {

namespace {

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

Bytes made_by_script(const std::string& script, const std::string& made) {
    std::string folder = ::testing::TempDir() + "containers_XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr) {
        ADD_FAILURE() << "no temporary folder";
        return {};
    }
    // -e stops the script at its first failing command and -u at an unset variable, so the exit
    // status checked below reflects either.
    const std::string command = "cd " + shell_quoted(folder) + " && PY=" PICX_PYTHON3 " ZIP_TOOL=" PICX_ZIP " GZIP_TOOL=" PICX_GZIP
                                " TAR=" PICX_TAR " sh -euc " + shell_quoted(script);
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "the fixture's script failed:\n" << script;
        return {};
    }
    std::ifstream in(folder + "/" + made, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::system(("rm -rf " + shell_quoted(folder)).c_str());
    return bytes;
}

Bytes made_by_python(const std::string& program, const std::string& made) {
    // The quoted PY_END keeps the shell from expanding $ and backslashes in the program.
    return made_by_script("cat > make.py <<'PY_END'\nimport io, struct, zipfile, zlib\n" + program +
                              "\nPY_END\n$PY make.py",
                          made);
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

void put_u32le(Bytes& bytes, size_t at, uint32_t value) {
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = uint8_t(value >> (8 * i));
}

size_t find(const Bytes& bytes, const std::string& pattern, size_t from) {
    for (size_t at = from; at + pattern.size() <= bytes.size(); ++at)
        if (std::memcmp(bytes.data() + at, pattern.data(), pattern.size()) == 0) return at;
    return std::string::npos;
}

Unpacking unpack(const Bytes& file, const Container& container, const Member& member, uint64_t max_size) {
    KeptSink sink;
    Unpacking u;
    u.result = unpack_member(ByteView(file), container, member, max_size, sink, &u.stored_used);
    // Bytes taken before a failure are kept too, so tests can check how far unpacking went.
    u.bytes = std::move(sink.kept);
    return u;
}

std::vector<Container> containers_in(const Bytes& file) { return find_containers(ByteView(file), nullptr); }

}  // namespace picx::containers::testing
