// Finding containers: every zip end record is read first (a zip is known by
// its central directory, which may point far back), then the bytes are read
// from the start, each container taken where it starts and the search going
// on after its end, so that none overlaps another and what lies inside a
// member (stored or not) is left for the member's own reading. At each place
// the first that holds wins: a zip its end record found, a zip by its local
// headers, a gzip member's header, a tar header with the ustar magic, or an
// old tar header, which has no magic, at a multiple of 512 bytes from the
// start of the bytes (where a tar file's or a member's first header is).
#include <algorithm>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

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

// The first i below `count` where bytes[i] is `a` and bytes[i + 1] is `b`
// (bytes[count] is read), or `count`. The patterns' first bytes are common
// ones in executables ('P' is a push, and 'u' is in strings: millions of
// them in Wine's DLLs, each a restart of memchr); the pair of the first two
// is rare, and 16 candidates are tested at once for it.
#if defined(__i386__) || defined(__x86_64__)
__attribute__((target("sse2"))) size_t find_pair_sse2(const uint8_t* bytes, size_t count, uint8_t a, uint8_t b) {
    const __m128i first = _mm_set1_epi8(char(a)), second = _mm_set1_epi8(char(b));
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
        const unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second))));
        if (mask != 0) return i + unsigned(__builtin_ctz(mask));
    }
    for (; i < count; ++i) {
        if (bytes[i] == a && bytes[i + 1] == b) return i;
    }
    return count;
}

bool has_sse2() {
    static const bool sse2 = __builtin_cpu_supports("sse2");
    return sse2;
}
#endif

size_t find_pair(const uint8_t* bytes, size_t count, uint8_t a, uint8_t b) {
#if defined(__i386__) || defined(__x86_64__)
    if (has_sse2()) return find_pair_sse2(bytes, count, a, b);
#endif
    for (size_t i = 0; i < count;) {
        const void* hit = std::memchr(bytes + i, a, count - i);
        if (hit == nullptr) break;
        i = size_t(static_cast<const uint8_t*>(hit) - bytes);
        if (bytes[i + 1] == b) return i;
        ++i;
    }
    return count;
}

// The next place at or after `from` where `pattern` (two bytes or more) stands, `back` bytes
// before it (where the structure it marks starts); bytes.size when none.
class PatternSearch {
public:
    PatternSearch(ByteView bytes, const char* pattern, size_t length, size_t back)
        : bytes_(bytes), pattern_(reinterpret_cast<const uint8_t*>(pattern)), length_(length), back_(back) {}

    size_t next(size_t from) {
        if (found_ != kUnknown && found_ >= from) return found_;
        found_ = bytes_.size;
        if (from > bytes_.size - std::min(bytes_.size, back_)) return found_;
        size_t at = from + back_;
        while (at < bytes_.size && bytes_.size - at >= length_) {
            // Starts before bytes_.size - length_ + 1; the second byte of the last lies inside.
            const size_t count = bytes_.size - at - length_ + 1;
            const size_t hit = find_pair(bytes_.data + at, count, pattern_[0], pattern_[1]);
            if (hit == count) break;
            at += hit;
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
    size_t length_, back_;
    size_t found_ = kUnknown;
};

// The next multiple of 512 at or after `from` where an old tar header stands.
size_t next_old_tar_header(ByteView bytes, size_t from, size_t* cached) {
    if (*cached != ~size_t(0) && *cached >= from) return *cached;
    for (size_t at = (from + 511) / 512 * 512; at < bytes.size && bytes.size - at >= 512; at += 512) {
        if (walks::is_tar_header(bytes, at, true)) return *cached = at;
    }
    return *cached = bytes.size;
}

}  // namespace

std::vector<Container> find_containers(ByteView bytes, pictures::WalkBound* work) {
    pictures::WalkBound unbounded;
    pictures::WalkBound& steps = work ? *work : unbounded;
    std::vector<Container> found;
    if (bytes.data == nullptr || bytes.size == 0) return found;

    // Every zip its end record shows, in the order they start.
    std::vector<Container> by_end;
    PatternSearch end_records(bytes, "PK\5\6", 4, 0);
    for (size_t at = end_records.next(0); at < bytes.size; at = end_records.next(at + 1)) {
        if (!steps.take()) break;
        Container zip;
        if (walks::read_zip_by_end_record(bytes, at, steps, &zip)) by_end.push_back(std::move(zip));
    }
    std::stable_sort(by_end.begin(), by_end.end(),
                     [](const Container& a, const Container& b) { return a.start < b.start; });

    PatternSearch local_headers(bytes, "PK\3\4", 4, 0);
    PatternSearch gzip_headers(bytes, "\x1F\x8B\x08", 3, 0);
    PatternSearch ustar_headers(bytes, "ustar", 5, 257);
    size_t old_tar = ~size_t(0);
    size_t next_by_end = 0;
    for (size_t pos = 0; pos < bytes.size && !steps.spent();) {
        while (next_by_end < by_end.size() && by_end[next_by_end].start < pos) ++next_by_end;
        const size_t zip_at = next_by_end < by_end.size() ? size_t(by_end[next_by_end].start) : bytes.size;
        const size_t local_at = local_headers.next(pos);
        const size_t gzip_at = gzip_headers.next(pos);
        const size_t ustar_at = ustar_headers.next(pos);
        const size_t old_at = next_old_tar_header(bytes, pos, &old_tar);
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
