// Archives for the container tests, made by real tools in a fresh folder, and
// a sink that keeps what a member unpacks to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/containers/containers.h"

namespace picx::containers::testing {

using Bytes = std::vector<uint8_t>;

// Runs the shell `script` in a new empty folder (the tools are $PY,
// $ZIP_TOOL, $GZIP_TOOL and $TAR there: zip and gzip take $ZIP and $GZIP for
// options) and gives back the bytes of the file it left as `made`. Fails
// the test (and gives nothing) when the script fails.
Bytes made_by_script(const std::string& script, const std::string& made = "out");
// The same with a python program (zipfile, struct, zlib imported).
Bytes made_by_python(const std::string& program, const std::string& made = "out");

Bytes bytes_of(const std::string& text);
Bytes cat(std::initializer_list<Bytes> parts);
void put_u32le(Bytes& bytes, size_t at, uint32_t value);
size_t find(const Bytes& bytes, const std::string& pattern, size_t from = 0);

class KeptSink : public MemberSink {
public:
    explicit KeptSink(size_t refuse_after = ~size_t(0)) : refuse_after_(refuse_after) {}
    bool take(const uint8_t* bytes, size_t count) override {
        kept.insert(kept.end(), bytes, bytes + count);
        ++pieces;
        return kept.size() < refuse_after_;
    }
    Bytes kept;
    size_t pieces = 0;

private:
    size_t refuse_after_;
};

struct Unpacking {
    Unpacked result;
    Bytes bytes;
    uint64_t stored_used = 0;
};
Unpacking unpack(const Bytes& file, const Container& container, const Member& member,
                 uint64_t max_size = uint64_t(1) << 30);

// find_containers with no bound.
std::vector<Container> containers_in(const Bytes& file);

}  // namespace picx::containers::testing
