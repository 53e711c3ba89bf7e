// Pattern search; see byte_search.h.
//
// One scan, for either vector width: it tests sixteen (SSE2) or thirty-two
// (AVX2) candidate positions at a time for two bytes of the pattern together,
// and compares the whole pattern only where both match. The two are the
// pattern's least common bytes by a fixed ranking (zeros and 0xFF fill whole
// pages of executables, letters fill texts), so that for the marks picx
// searches for ("\x89PNG...", "BM", "GIF8", FF D8 FF, 00 00 01 00, "RIFF")
// nearly every candidate is a real occurrence and the scan runs at memory
// speed; testing the first and last byte of 00 00 01 00 would stop at every
// position of a page of zeros.
#include "platform/runtime/byte_search.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace rtlib {

namespace {

// How often a byte stands in the files picx reads, roughly: the lower, the
// better a filter it makes.
int commonness(uint8_t byte) {
    if (byte == 0x00) return 4;
    if (byte == 0xFF) return 3;
    if (byte == ' ' || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return 1;
    return 0;
}

// The two positions of the pattern that the scan tests: the least common
// byte, and the least common other byte (a different value where there is
// one), in the pattern's order.
struct FilterPair {
    size_t first, second;
};
FilterPair filter_pair(const uint8_t* pattern, size_t pattern_size) {
    size_t best = 0;
    for (size_t i = 1; i < pattern_size; ++i) {
        if (commonness(pattern[i]) < commonness(pattern[best])) best = i;
    }
    size_t other = best == 0 ? pattern_size - 1 : 0;
    for (size_t i = 0; i < pattern_size; ++i) {
        if (i == best) continue;
        const bool differs = pattern[i] != pattern[best], other_differs = pattern[other] != pattern[best];
        if ((differs && !other_differs) ||
            (differs == other_differs && commonness(pattern[i]) < commonness(pattern[other]))) {
            other = i;
        }
    }
    return best < other ? FilterPair{best, other} : FilterPair{other, best};
}

size_t find_one_by_one(const uint8_t* bytes, size_t size, const uint8_t* pattern, size_t pattern_size) {
    if (size < pattern_size) return size;  // the tail of a vector scan may be shorter than the pattern
    const uint8_t* at = bytes;
    const uint8_t* const end = bytes + (size - pattern_size) + 1;  // candidates start before here
    while (at < end) {
        at = static_cast<const uint8_t*>(std::memchr(at, pattern[0], static_cast<size_t>(end - at)));
        if (at == nullptr) return size;
        if (std::memcmp(at + 1, pattern + 1, pattern_size - 1) == 0) return static_cast<size_t>(at - bytes);
        ++at;
    }
    return size;
}

// The candidate positions one vector register holds, and the test of them all
// for the pattern's two filter bytes.
struct Sse2Lanes {
    static constexpr size_t kWidth = 16;
    __m128i first, last;
    __attribute__((target("sse2"))) Sse2Lanes(uint8_t f, uint8_t l)
        : first(_mm_set1_epi8(static_cast<char>(f))), last(_mm_set1_epi8(static_cast<char>(l))) {}
    // Bit k: a match may start at at_first + k.
    __attribute__((target("sse2"))) unsigned both(const uint8_t* at_first, const uint8_t* at_last) const {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_first));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_last));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(f, first), _mm_cmpeq_epi8(l, last))));
    }
};

struct Avx2Lanes {
    static constexpr size_t kWidth = 32;
    __m256i first, last;
    __attribute__((target("avx2"))) Avx2Lanes(uint8_t f, uint8_t l)
        : first(_mm256_set1_epi8(static_cast<char>(f))), last(_mm256_set1_epi8(static_cast<char>(l))) {}
    __attribute__((target("avx2"))) unsigned both(const uint8_t* at_first, const uint8_t* at_last) const {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at_first));
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at_last));
        return static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(f, first), _mm256_cmpeq_epi8(l, last))));
    }
};

// Tests kWidth candidates at a time; the last few, fewer than kWidth, one by
// one. Instantiated only inside the flattened functions below, which carry the
// target, so that the lanes' code is inlined into a function that may use it.
template <typename Lanes>
inline size_t find_by_two_bytes(const uint8_t* bytes, size_t size, const uint8_t* pattern, size_t pattern_size) {
    const FilterPair pair = filter_pair(pattern, pattern_size);
    const Lanes lanes(pattern[pair.first], pattern[pair.second]);
    const size_t candidates = size - pattern_size + 1;  // positions a match can start at
    size_t i = 0;
    for (; i + Lanes::kWidth <= candidates; i += Lanes::kWidth) {
        unsigned mask = lanes.both(bytes + i + pair.first, bytes + i + pair.second);
        while (mask != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(bytes + i + bit, pattern, pattern_size) == 0) return i + bit;
            mask &= mask - 1;
        }
    }
    const size_t rest = find_one_by_one(bytes + i, size - i, pattern, pattern_size);
    return rest == size - i ? size : i + rest;
}

// Several patterns at once, after Teddy: each pattern falls in one of eight
// buckets (patterns with the same first four bytes share one, and others
// share one where there are more), and each of
// the first four positions has two 16-entry tables, by a byte's low and high
// nibble, of the buckets whose pattern may have that byte there. Looking up
// both nibbles of the 32 bytes at i + j in the tables of position j and
// keeping what all four positions allow leaves, per candidate, the buckets
// whose patterns start with those four bytes (a pattern shorter than four
// allows any byte past its end); only those patterns are compared whole. The
// cost is the same for one pattern or eight buckets' worth.
constexpr size_t kBuckets = 8, kFilteredBytes = 4;

struct BucketTables {
    uint8_t low[kFilteredBytes][16], high[kFilteredBytes][16];
    uint32_t patterns_of[kBuckets];  // bit k: pattern k is in the bucket
    // Bit b: bucket b holds one pattern of at most kFilteredBytes bytes. Its
    // tables then allow exactly that pattern's byte at each of its positions
    // (one low and one high nibble each), so that a candidate is an
    // occurrence without a comparison (00 00 01 00 is one such). A merged
    // bucket holds more than one pattern and is never exact.
    uint8_t exact;
};

// The nibbles a group of patterns allows at each filtered position (bit n:
// nibble n), and the patterns it holds.
struct PatternGroup {
    uint16_t low[kFilteredBytes], high[kFilteredBytes];
    uint32_t patterns;
    bool exact;  // one pattern of at most kFilteredBytes bytes: its candidates need no compare
};

// How often each byte stands in a file of code and data, out of 65536
// (measured on a few hundred Windows libraries; every byte at least 1): what
// the merges weigh their candidates by.
constexpr uint16_t kByteShare[256] = {
    18696, 2408, 1502, 1144, 1302, 1637, 950, 282, 620, 269, 219, 302, 376, 204, 169, 253,
    324, 191, 153, 279, 278, 151, 114, 125, 187, 142, 115, 110, 159, 85, 98, 90,
    326, 137, 131, 91, 460, 106, 125, 90, 124, 89, 68, 82, 105, 84, 194, 76,
    223, 174, 151, 196, 148, 92, 99, 86, 144, 129, 110, 114, 187, 110, 88, 97,
    209, 348, 179, 334, 651, 447, 203, 162, 159, 568, 99, 124, 268, 240, 190, 204,
    384, 102, 291, 377, 355, 193, 193, 143, 157, 132, 59, 71, 81, 84, 62, 951,
    88, 665, 221, 444, 452, 1080, 293, 284, 231, 619, 99, 130, 508, 320, 606, 544,
    367, 101, 628, 501, 1120, 404, 172, 150, 156, 160, 79, 65, 76, 70, 70, 79,
    109, 50, 77, 178, 94, 168, 50, 51, 76, 355, 43, 280, 55, 185, 40, 42,
    223, 210, 43, 54, 60, 50, 42, 45, 66, 39, 39, 39, 72, 45, 57, 188,
    84, 48, 38, 40, 54, 41, 38, 37, 63, 38, 51, 40, 64, 45, 40, 41,
    73, 41, 40, 40, 88, 51, 68, 57, 83, 39, 53, 49, 56, 50, 39, 38,
    159, 66, 71, 92, 64, 67, 70, 220, 75, 61, 40, 42, 59, 40, 47, 46,
    80, 43, 81, 41, 60, 35, 44, 41, 84, 69, 39, 47, 53, 47, 43, 49,
    94, 45, 40, 42, 91, 61, 39, 39, 127, 78, 41, 54, 105, 36, 38, 38,
    94, 42, 48, 56, 61, 44, 69, 46, 74, 42, 48, 47, 79, 54, 94, 669,
};

// About how many compares a group's candidates cost for each byte of a
// file: the share of 4-byte strings its nibble tables let through (each
// position taken alone, by kByteShare), times the patterns each candidate is
// compared with; none for an exact group, whose candidates are occurrences.
double group_cost(const PatternGroup& g) {
    if (g.exact) return 0;
    double pass = 1;
    for (size_t j = 0; j < kFilteredBytes; ++j) {
        uint32_t share = 0;
        for (unsigned high = 0; high < 16; ++high) {
            if (((g.high[j] >> high) & 1) == 0) continue;
            for (unsigned low = 0; low < 16; ++low) {
                if (((g.low[j] >> low) & 1) != 0) share += kByteShare[high << 4 | low];
            }
        }
        pass *= share / 65536.0;
    }
    return pass * __builtin_popcount(g.patterns);
}

PatternGroup merged(const PatternGroup& a, const PatternGroup& b) {
    PatternGroup g;
    for (size_t j = 0; j < kFilteredBytes; ++j) {
        g.low[j] = uint16_t(a.low[j] | b.low[j]);
        g.high[j] = uint16_t(a.high[j] | b.high[j]);
    }
    g.patterns = a.patterns | b.patterns;
    g.exact = false;
    return g;
}

// Patterns with the same first four bytes share a bucket. Where that makes
// more than eight, the two buckets whose merge adds the fewest compares are
// merged until eight remain (II*\0 with II+\0, but not an icon's mark with
// a cursor's, each met millions of times in executables): a bucket may hold
// any patterns, since each of its candidates is compared with each of them
// whole, so a merge costs only the compares it adds. False when there are no
// patterns or more than kMostSearchPatterns.
bool bucket_tables(const SearchPattern* patterns, size_t count, BucketTables* t) {
    std::memset(t, 0, sizeof *t);
    if (count == 0 || count > kMostSearchPatterns) return false;
    PatternGroup groups[kMostSearchPatterns];
    size_t first_of[kMostSearchPatterns];  // a pattern of each group, for its first bytes
    size_t n_groups = 0;
    for (size_t k = 0; k < count; ++k) {
        const size_t filtered = std::min(patterns[k].size, kFilteredBytes);
        size_t g = 0;
        for (; g < n_groups; ++g) {
            const SearchPattern& other = patterns[first_of[g]];
            if (std::min(other.size, kFilteredBytes) == filtered && std::memcmp(other.bytes, patterns[k].bytes, filtered) == 0) break;
        }
        if (g == n_groups) {
            first_of[n_groups++] = k;
            for (size_t j = 0; j < kFilteredBytes; ++j) {
                const bool any = j >= filtered;
                groups[g].low[j] = any ? 0xFFFF : uint16_t(1u << (patterns[k].bytes[j] & 15));
                groups[g].high[j] = any ? 0xFFFF : uint16_t(1u << (patterns[k].bytes[j] >> 4));
            }
            groups[g].patterns = 0;
            groups[g].exact = patterns[k].size <= kFilteredBytes;
        } else {
            groups[g].exact = false;
        }
        groups[g].patterns |= uint32_t(1) << k;
    }
    while (n_groups > kBuckets) {
        size_t best_a = 0, best_b = 1;
        double best_cost = 1e300;
        for (size_t a = 0; a < n_groups; ++a) {
            for (size_t b = a + 1; b < n_groups; ++b) {
                const double cost = group_cost(merged(groups[a], groups[b])) - group_cost(groups[a]) - group_cost(groups[b]);
                if (cost < best_cost) {
                    best_cost = cost;
                    best_a = a;
                    best_b = b;
                }
            }
        }
        groups[best_a] = merged(groups[best_a], groups[best_b]);
        groups[best_b] = groups[--n_groups];
    }
    for (size_t g = 0; g < n_groups; ++g) {
        const uint8_t bit = uint8_t(1u << g);
        for (size_t j = 0; j < kFilteredBytes; ++j) {
            for (size_t n = 0; n < 16; ++n) {
                if ((groups[g].low[j] >> n) & 1) t->low[j][n] |= bit;
                if ((groups[g].high[j] >> n) & 1) t->high[j][n] |= bit;
            }
        }
        t->patterns_of[g] = groups[g].patterns;
    }
    for (size_t b = 0; b < n_groups; ++b) {
        const uint32_t ks = t->patterns_of[b];
        if ((ks & (ks - 1)) == 0 && patterns[__builtin_ctz(ks)].size <= kFilteredBytes) t->exact = uint8_t(t->exact | (1u << b));
    }
    return true;
}

// The occurrences found, gathered for each pattern and handed over a batch at
// a time (in a file of code, millions of them): the caller's work per
// occurrence is then a turn of a loop of its own rather than a call.
class Batches {
public:
    Batches(FoundPatterns found, void* context) : found_(found), context_(context) {}
    Batches(const Batches&) = delete;
    Batches& operator=(const Batches&) = delete;
    ~Batches() {
        for (size_t k = 0; k < kMostSearchPatterns; ++k) hand_over(k);
    }
    void add(size_t k, size_t at) {
        Batch& b = batches_[k];
        b.at[b.count++] = at;
        if (b.count == kBatchSize) hand_over(k);
    }

private:
    static constexpr size_t kBatchSize = 128;
    struct Batch {
        size_t count = 0;
        size_t at[kBatchSize];
    };
    void hand_over(size_t k) {
        Batch& b = batches_[k];
        if (b.count != 0) found_(context_, k, b.at, b.count);
        b.count = 0;
    }
    FoundPatterns found_;
    void* context_;
    Batch batches_[kMostSearchPatterns];
};

// The candidate at `at` whose buckets are `buckets`: each of their patterns
// compared whole, except where the bucket is exact.
inline void confirm(const uint8_t* bytes, size_t size, size_t at, unsigned buckets, const BucketTables& t,
                    const SearchPattern* patterns, Batches& found) {
    for (; buckets != 0; buckets &= buckets - 1) {
        const unsigned b = static_cast<unsigned>(__builtin_ctz(buckets));
        if ((t.exact >> b & 1) != 0) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(t.patterns_of[b]));
            if (size - at >= patterns[k].size) found.add(k, at);
            continue;
        }
        for (unsigned ks = t.patterns_of[b]; ks != 0; ks &= ks - 1) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(ks));
            const SearchPattern& p = patterns[k];
            if (size - at >= p.size && std::memcmp(bytes + at, p.bytes, p.size) == 0) found.add(k, at);
        }
    }
}

__attribute__((target("avx2"))) inline __m256i both_halves(const uint8_t (&table)[16]) {
    const __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
    return _mm256_broadcastsi128_si256(half);
}

__attribute__((target("avx2"))) void find_all_avx2(const uint8_t* bytes, size_t size, size_t from, size_t to,
                                                   const SearchPattern* patterns, const BucketTables& t, Batches& found) {
    __m256i low[kFilteredBytes], high[kFilteredBytes];
    for (size_t j = 0; j < kFilteredBytes; ++j) {
        low[j] = both_halves(t.low[j]);
        high[j] = both_halves(t.high[j]);
    }
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    constexpr size_t kWidth = 32;
    // The blocks that hold candidates are kept, without a branch on whether
    // they do, and confirmed a batch at a time: in an executable a block in
    // five holds one (its ICO and CUR marks), too many and too irregular for
    // a branch per block to guess.
    constexpr size_t kBatch = 64;
    alignas(32) uint8_t buckets[kBatch][kWidth];
    unsigned candidates[kBatch];
    size_t block_at[kBatch];
    size_t kept = 0;
    const auto confirm_kept = [&] {
        // One loop over every candidate of the batch, moving on to the next
        // block without a branch: one turn per candidate.
        for (size_t n = 0; n < kept;) {
            const unsigned c = candidates[n];
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(c));
            confirm(bytes, size, block_at[n] + bit, buckets[n][bit], t, patterns, found);
            candidates[n] = c & (c - 1);
            n += candidates[n] == 0;
        }
        kept = 0;
    };
    size_t i = from;
    // The vectors read up to i + kWidth + 2.
    for (; i < to && size - i >= kWidth + kFilteredBytes - 1; i += kWidth) {
        __m256i allowed = _mm256_set1_epi8(-1);
        for (size_t j = 0; j < kFilteredBytes; ++j) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + j));
            const __m256i lo = _mm256_and_si256(v, nibble);
            const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
            allowed = _mm256_and_si256(allowed, _mm256_and_si256(_mm256_shuffle_epi8(low[j], lo), _mm256_shuffle_epi8(high[j], hi)));
        }
        unsigned found_here = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(allowed, zero)));
        if (to - i < kWidth) found_here &= (1u << (to - i)) - 1;
        _mm256_store_si256(reinterpret_cast<__m256i*>(buckets[kept]), allowed);
        candidates[kept] = found_here;
        block_at[kept] = i;
        kept += found_here != 0;
        if (kept == kBatch) confirm_kept();
    }
    confirm_kept();
    for (; i < to; ++i) {
        unsigned buckets = 0xFF;
        for (size_t j = 0; j < kFilteredBytes && i + j < size; ++j) {
            buckets &= unsigned(t.low[j][bytes[i + j] & 15] & t.high[j][bytes[i + j] >> 4]);
        }
        confirm(bytes, size, i, buckets, t, patterns, found);
    }
}

__attribute__((target("sse2"), flatten)) size_t find_sse2(const uint8_t* bytes, size_t size, const uint8_t* pattern,
                                                          size_t pattern_size) {
    return find_by_two_bytes<Sse2Lanes>(bytes, size, pattern, pattern_size);
}

__attribute__((target("avx2"), flatten)) size_t find_avx2(const uint8_t* bytes, size_t size, const uint8_t* pattern,
                                                          size_t pattern_size) {
    return find_by_two_bytes<Avx2Lanes>(bytes, size, pattern, pattern_size);
}

bool has_sse2() {
    static const bool sse2 = __builtin_cpu_supports("sse2");
    return sse2;
}

bool has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// Without AVX2: each pattern searched for on its own through the stretch,
// which is then still in the cache.
void find_each(const uint8_t* bytes, size_t size, size_t from, size_t to, const SearchPattern* patterns, size_t count,
               Batches& found) {
    for (size_t k = 0; k < count; ++k) {
        const SearchPattern& p = patterns[k];
        const size_t end = size - to >= p.size - 1 ? to + p.size - 1 : size;  // the last start that counts is to - 1
        for (size_t at = from; at < end;) {
            const size_t offset = find_pattern(bytes + at, end - at, p.bytes, p.size);
            if (offset == end - at) break;
            found.add(k, at + offset);
            at += offset + 1;
        }
    }
}

// The tables of the patterns, made again only when they differ from the
// last call's: the mark index reads a file in stretches of a few MiB, each a
// call with the same patterns, and choosing the merges costs about as much
// as searching a MiB. They depend on each pattern's size and first
// kFilteredBytes bytes alone. Null where bucket_tables is false.
const BucketTables* tables_for(const SearchPattern* patterns, size_t count) {
    struct Last {
        size_t count = 0;
        size_t sizes[kMostSearchPatterns];
        uint8_t heads[kMostSearchPatterns][kFilteredBytes];
        BucketTables tables;
    };
    thread_local Last last;
    bool same = count == last.count;
    for (size_t k = 0; k < count && same; ++k) {
        same = patterns[k].size == last.sizes[k] &&
               std::memcmp(patterns[k].bytes, last.heads[k], std::min(patterns[k].size, kFilteredBytes)) == 0;
    }
    if (same) return &last.tables;
    last.count = 0;
    if (!bucket_tables(patterns, count, &last.tables)) return nullptr;
    for (size_t k = 0; k < count; ++k) {
        last.sizes[k] = patterns[k].size;
        std::memcpy(last.heads[k], patterns[k].bytes, std::min(patterns[k].size, kFilteredBytes));
    }
    last.count = count;
    return &last.tables;
}

}  // namespace

void find_patterns(const uint8_t* bytes, size_t size, size_t from, size_t to, const SearchPattern* patterns, size_t count,
                   FoundPatterns found, void* context) {
    if (to > size) to = size;
    if (count == 0 || count > kMostSearchPatterns || from >= to) return;
    // One or two patterns go faster on their own, each through a stretch
    // that is in the cache.
    Batches batches(found, context);
    if (count > 2 && has_avx2()) {
        const BucketTables* tables = tables_for(patterns, count);
        if (tables != nullptr) return find_all_avx2(bytes, size, from, to, patterns, *tables, batches);
    }
    find_each(bytes, size, from, to, patterns, count, batches);
}

size_t find_pattern(const uint8_t* bytes, size_t size, const uint8_t* pattern, size_t pattern_size) {
    if (pattern_size == 0 || pattern_size > size) return size;
    if (pattern_size == 1) {
        const void* at = std::memchr(bytes, pattern[0], size);
        return at == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(at) - bytes);
    }
    if (has_avx2()) return find_avx2(bytes, size, pattern, pattern_size);
    if (has_sse2()) return find_sse2(bytes, size, pattern, pattern_size);
    return find_one_by_one(bytes, size, pattern, pattern_size);
}

}  // namespace rtlib
