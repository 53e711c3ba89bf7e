// Finding containers: every zip end record is read first (a zip is known by
// its central directory, which may point far back), then the bytes are read
// from the start, each container taken where it starts and the search going
// on after its end, so that none overlaps another and what lies inside a
// member (stored or not) is left for the member's own reading. At each place
// the first that holds wins: a zip its end record found, a zip by its local
// headers, a gzip member's header, a tar header with the ustar magic, or an
// old tar header, which has no magic, at the start of the bytes (where a tar
// file's or a member's first header is).
#include <algorithm>
#include <cstring>

#include "platform/containers/walks.h"

namespace picx::containers {

const char* kind_name(Kind kind) {
    switch (kind) {
        case Kind::kZip: return "zip";
        case Kind::kGzip: return "gzip";
        case Kind::kTar: return "tar";
    }
    return "?";
}

const char* unpacked_reason(Unpacked result) {
    switch (result) {
        case Unpacked::kWhole: return "unpacked whole";
        case Unpacked::kCrcMismatch: return "its CRC-32 does not match";
        case Unpacked::kTooLarge: return "it is larger than the limit";
        case Unpacked::kDamaged: return "its data are damaged";
        case Unpacked::kTruncated: return "it is cut short";
        case Unpacked::kUnsupported: return "its method is not supported";
        case Unpacked::kRefused: return "its unpacking was stopped";
    }
    return "?";
}

namespace {

// The next place at or after `from` where `pattern` stands, `back` bytes
// before it (where the structure it marks starts); bytes.size when none.
// memchr looks for the pattern's `key` byte, the one least often met in
// files (K in "PK", 0x1F of gzip's, u of "ustar": a "P" stands every few
// dozen bytes of code, and each stop costs a call), and only there is the
// pattern compared.
class PatternSearch {
public:
    PatternSearch(ByteView bytes, const char* pattern, size_t length, size_t key, size_t back)
        : bytes_(bytes), pattern_(reinterpret_cast<const uint8_t*>(pattern)), length_(length), key_(key), back_(back) {}

    size_t next(size_t from) {
        if (found_ != kUnknown && found_ >= from) return found_;
        found_ = bytes_.size;
        if (from > bytes_.size - std::min(bytes_.size, back_)) return found_;
        size_t at = from + back_;  // where the pattern may start
        while (at < bytes_.size && bytes_.size - at >= length_) {
            const uint8_t* key = bytes_.data + at + key_;
            const void* hit = std::memchr(key, pattern_[key_], bytes_.size - at - length_ + 1);
            if (hit == nullptr) break;
            at += size_t(static_cast<const uint8_t*>(hit) - key);
            if (std::memcmp(bytes_.data + at, pattern_, length_) == 0) {
                found_ = at - back_;
                break;
            }
            ++at;
        }
        return found_;
    }

private:
    static constexpr size_t kUnknown = ~size_t(0);
    ByteView bytes_;
    const uint8_t* pattern_;
    size_t length_, key_, back_;
    size_t found_ = kUnknown;
};

// Where an old tar header stands: only at the start of the bytes, where a
// tar file's or a member's first header is (such a header has no magic, so
// a header looked for anywhere else would cost a checksum every 512 bytes of
// every file, and old tars do not come appended to other files).
size_t next_old_tar_header(ByteView bytes, size_t from) {
    return from == 0 && bytes.size >= 512 && walks::is_tar_header(bytes, 0, true) ? 0 : bytes.size;
}

}  // namespace

std::vector<Container> find_containers(ByteView bytes, pictures::WalkBound* work) {
    pictures::WalkBound unbounded;
    pictures::WalkBound& steps = work ? *work : unbounded;
    std::vector<Container> found;
    if (bytes.data == nullptr || bytes.size == 0) return found;

    // Every zip its end record shows, in the order they start.
    std::vector<Container> by_end;
    PatternSearch end_records(bytes, "PK\5\6", 4, 1, 0);
    for (size_t at = end_records.next(0); at < bytes.size; at = end_records.next(at + 1)) {
        if (!steps.take()) break;
        Container zip;
        if (walks::read_zip_by_end_record(bytes, at, steps, &zip)) by_end.push_back(std::move(zip));
    }
    std::stable_sort(by_end.begin(), by_end.end(),
                     [](const Container& a, const Container& b) { return a.start < b.start; });

    PatternSearch local_headers(bytes, "PK\3\4", 4, 1, 0);
    PatternSearch gzip_headers(bytes, "\x1F\x8B\x08", 3, 0, 0);
    PatternSearch ustar_headers(bytes, "ustar", 5, 0, 257);
    size_t next_by_end = 0;
    for (size_t pos = 0; pos < bytes.size && !steps.spent();) {
        while (next_by_end < by_end.size() && by_end[next_by_end].start < pos) ++next_by_end;
        const size_t zip_at = next_by_end < by_end.size() ? size_t(by_end[next_by_end].start) : bytes.size;
        const size_t local_at = local_headers.next(pos);
        const size_t gzip_at = gzip_headers.next(pos);
        const size_t ustar_at = ustar_headers.next(pos);
        const size_t old_at = next_old_tar_header(bytes, pos);
        const size_t at = std::min({zip_at, local_at, gzip_at, ustar_at, old_at});
        if (at >= bytes.size) break;
        if (!steps.take()) break;

        Container container;
        bool taken = false;
        if (at == zip_at) {
            container = std::move(by_end[next_by_end++]);
            taken = true;
        } else if (at == local_at) {
            taken = walks::read_zip_by_local_headers(bytes, at, steps, &container);
        } else if (at == gzip_at) {
            taken = walks::read_gzip(bytes, at, steps, &container);
        } else {
            taken = walks::read_tar(bytes, at, at == old_at, steps, &container);
        }
        if (taken && container.end > container.start) {
            pos = size_t(container.end);
            found.push_back(std::move(container));
        } else {
            pos = at + 1;
        }
    }
    return found;
}

}  // namespace picx::containers
