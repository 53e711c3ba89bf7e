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
#include <emmintrin.h>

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

// Where each mark that may start a container stands, found in one read of
// the bytes: at every place p, "PK\3\4" and "PK\5\6" at p, gzip's 1F 8B 08 at
// p, "ustar" at p + 257 (a tar header starting at p). Sixteen places at a
// time are tested for the marks' first two bytes (PK, 1F 8B, us), so that a
// file of code costs one pass rather than a call at every "K" or "u" it
// holds. At most kMostMarks are kept; a file that holds more (made so) is
// searched one mark at a time past the place where the lists filled up.
struct MarkLists {
    enum Mark { kEnd, kLocal, kGzip, kUstar, kMarks };
    std::vector<size_t> at[kMarks];
    size_t scanned = 0;  // every place before this one is in the lists
};

constexpr size_t kMostMarks = size_t(1) << 22;
constexpr size_t kUstarBack = 257;

struct MarkPattern {
    const char* bytes;
    size_t length, back;  // the mark stands `back` bytes after the place
};
constexpr MarkPattern kMarkPatterns[MarkLists::kMarks] = {
    {"PK\5\6", 4, 0}, {"PK\3\4", 4, 0}, {"\x1F\x8B\x08", 3, 0}, {"ustar", 5, kUstarBack}};

bool mark_at(ByteView bytes, size_t p, MarkLists::Mark m) {
    const MarkPattern& pattern = kMarkPatterns[m];
    return bytes.size - p >= pattern.back + pattern.length &&
           std::memcmp(bytes.data + p + pattern.back, pattern.bytes, pattern.length) == 0;
}

// Notes the marks at place p; false once a list is full.
bool note_marks(ByteView bytes, size_t p, MarkLists* lists) {
    for (int m = 0; m < MarkLists::kMarks; ++m) {
        if (!mark_at(bytes, p, MarkLists::Mark(m))) continue;
        if (lists->at[m].size() == kMostMarks) return false;
        lists->at[m].push_back(p);
    }
    return true;
}

__attribute__((target("sse2"))) void scan_marks_sse2(ByteView bytes, MarkLists* lists) {
    const uint8_t* d = bytes.data;
    // The places whose marks' two bytes (and "us" 257 on) lie inside.
    const size_t whole = bytes.size > kUstarBack + 2 + 16 ? bytes.size - (kUstarBack + 2 + 16) : 0;
    const __m128i p_ = _mm_set1_epi8('P'), k_ = _mm_set1_epi8('K'), g1 = _mm_set1_epi8(char(0x1F)),
                  g2 = _mm_set1_epi8(char(0x8B)), u_ = _mm_set1_epi8('u'), s_ = _mm_set1_epi8('s');
    size_t p = 0;
    for (; p < whole; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p + kUstarBack));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p + kUstarBack + 1));
        const __m128i pk = _mm_and_si128(_mm_cmpeq_epi8(a, p_), _mm_cmpeq_epi8(b, k_));
        const __m128i gz = _mm_and_si128(_mm_cmpeq_epi8(a, g1), _mm_cmpeq_epi8(b, g2));
        const __m128i us = _mm_and_si128(_mm_cmpeq_epi8(c, u_), _mm_cmpeq_epi8(e, s_));
        unsigned hits = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(pk, gz), us)));
        while (hits != 0) {
            const size_t at = p + size_t(__builtin_ctz(hits));
            hits &= hits - 1;
            if (!note_marks(bytes, at, lists)) {
                lists->scanned = at;
                return;
            }
        }
    }
    for (; p < bytes.size; ++p) {
        if (!note_marks(bytes, p, lists)) {
            lists->scanned = p;
            return;
        }
    }
    lists->scanned = bytes.size;
}

MarkLists scan_marks(ByteView bytes) {
    MarkLists lists;
    static const bool sse2 = __builtin_cpu_supports("sse2");
    if (sse2) scan_marks_sse2(bytes, &lists);  // else every mark is searched for alone
    return lists;
}

// The next place at or after `from` where a mark stands: from its list while
// the place lies where the lists were made, then by memchr of the mark's
// rarest byte (K of "PK", 0x1F of gzip's, u of "ustar"); bytes.size when none.
class MarkSearch {
public:
    MarkSearch(ByteView bytes, const MarkLists& lists, MarkLists::Mark mark, size_t key)
        : bytes_(bytes), list_(lists.at[mark]), scanned_(lists.scanned), pattern_(kMarkPatterns[mark]), key_(key) {}

    size_t next(size_t from) {
        if (found_ != kUnknown && found_ >= from) return found_;
        while (cursor_ < list_.size() && list_[cursor_] < from) ++cursor_;
        if (cursor_ < list_.size()) return found_ = list_[cursor_];
        return found_ = search(std::max(from, scanned_));
    }

private:
    size_t search(size_t from) const {
        const size_t length = pattern_.length, back = pattern_.back;
        for (size_t at = from + back; at < bytes_.size && bytes_.size - at >= length;) {
            const uint8_t* key = bytes_.data + at + key_;
            const void* hit = std::memchr(key, uint8_t(pattern_.bytes[key_]), bytes_.size - at - length + 1);
            if (hit == nullptr) break;
            at += size_t(static_cast<const uint8_t*>(hit) - key);
            if (std::memcmp(bytes_.data + at, pattern_.bytes, length) == 0) return at - back;
            ++at;
        }
        return bytes_.size;
    }

    static constexpr size_t kUnknown = ~size_t(0);
    ByteView bytes_;
    const std::vector<size_t>& list_;
    size_t scanned_;
    MarkPattern pattern_;
    size_t key_;
    size_t cursor_ = 0;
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
    const MarkLists marks = scan_marks(bytes);
    MarkSearch end_records(bytes, marks, MarkLists::kEnd, 1);
    for (size_t at = end_records.next(0); at < bytes.size; at = end_records.next(at + 1)) {
        if (!steps.take()) break;
        Container zip;
        if (walks::read_zip_by_end_record(bytes, at, steps, &zip)) by_end.push_back(std::move(zip));
    }
    std::stable_sort(by_end.begin(), by_end.end(),
                     [](const Container& a, const Container& b) { return a.start < b.start; });

    MarkSearch local_headers(bytes, marks, MarkLists::kLocal, 1);
    MarkSearch gzip_headers(bytes, marks, MarkLists::kGzip, 0);
    MarkSearch ustar_headers(bytes, marks, MarkLists::kUstar, 0);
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
