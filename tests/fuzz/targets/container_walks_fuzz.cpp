// Fuzz targets of the container walks (one source, three targets: zip, gzip
// and tar, each with its own seeds and its walk tried at the input's start
// too): any bytes searched for containers, every member unpacked into a
// bounded sink, every name made into a path. Beyond not crashing (the
// sanitizers watch every read), the containers lie inside the bytes in start
// order without overlapping, no sink takes more than the limit, and every
// path part is one picx may create.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/containers/containers.h"
#include "platform/containers/walks.h"

namespace {

using namespace picx::containers;

void require(bool holds) {
    if (!holds) std::abort();
}

constexpr uint64_t kMostOut = 1 << 20;

class CountingSink : public MemberSink {
public:
    bool take(const uint8_t* bytes, size_t count) override {
        require(count > 0 && count <= walks::kPieceBytes);
        volatile uint8_t touch = bytes[0] ^ bytes[count - 1];  // the piece must be readable
        (void)touch;
        taken += count;
        return true;
    }
    uint64_t taken = 0;
};

void check_container(picx::ByteView bytes, const Container& container) {
    require(container.start < container.end && container.end <= bytes.size);
    for (const Member& member : container.members) {
        CountingSink sink;
        uint64_t used = 0;
        const Unpacked result = unpack_member(bytes, container, member, kMostOut, sink, &used);
        require(sink.taken <= kMostOut);
        require(result != Unpacked::kWhole || member.is_folder || sink.taken == member.size);
        require(used <= member.stored_size);
        for (const std::string& part : safe_member_path(member.name)) {
            require(!part.empty() && part.size() <= kMostPartBytes && part != "." && part != "..");
            for (const char c : part) require(c != '/' && c != '\\' && c != ':' && uint8_t(c) >= 0x20);
            require(part.back() != '.' && part.back() != ' ');
        }
        require(safe_member_path(member.name).size() <= kMostParts);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const picx::ByteView bytes(data, size);
    picx::pictures::WalkBound bound;
    bound.limit = 100000;
    const std::vector<Container> found = find_containers(bytes, &bound);
    uint64_t after = 0;
    for (const Container& container : found) {
        require(container.start >= after);
        after = container.end;
        check_container(bytes, container);
    }
    // The walk of this target's kind, at the start of the input whatever else is there.
    Container container;
    picx::pictures::WalkBound at_start;
    at_start.limit = 100000;
#if defined(PICX_FUZZ_ZIP)
    // The end record is looked for where a zip's stands: after the last
    // bytes that could be one's.
    for (size_t at = size >= 22 ? size - 22 : 0; at > 0 && size - at < 22 + 65535; --at) {
        if (std::memcmp(data + at, "PK\5\6", 4) != 0) continue;
        if (walks::read_zip_by_end_record(bytes, at, at_start, &container)) check_container(bytes, container);
        break;
    }
    container = Container();
    if (walks::read_zip_by_local_headers(bytes, 0, at_start, &container)) check_container(bytes, container);
#elif defined(PICX_FUZZ_GZIP)
    if (walks::read_gzip(bytes, 0, at_start, &container)) check_container(bytes, container);
#elif defined(PICX_FUZZ_TAR)
    if (walks::read_tar(bytes, 0, true, at_start, &container)) check_container(bytes, container);
#endif
    return 0;
}
