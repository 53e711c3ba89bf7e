// Pattern search; see byte_search.h.
//
// The scan tests sixteen (SSE2) or thirty-two (AVX2) candidate positions at a
// time for the pattern's first and last byte together, and compares the rest
// only where both match.
// For the marks picx searches for (a 16-byte PNG head, an 8-byte PNG tail,
// "BM") nearly every candidate is a real occurrence, so the scan runs at
// memory speed on executables as on random data; a plain memchr on the first
// byte stops at every 'B' of a file's texts.
#include "platform/rtlib/byte_search.h"

#include <immintrin.h>

#include <cstring>

namespace rtlib {

namespace {

size_t find_by_first_byte(const uint8_t* bytes, size_t size, const uint8_t* pattern, size_t pattern_size) {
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

__attribute__((target("sse2"))) size_t find_by_first_and_last_byte(const uint8_t* bytes, size_t size,
                                                                      const uint8_t* pattern, size_t pattern_size) {
    const __m128i first = _mm_set1_epi8(static_cast<char>(pattern[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(pattern[pattern_size - 1]));
    const size_t candidates = size - pattern_size + 1;  // positions a match can start at
    size_t i = 0;
    for (; i + 16 <= candidates; i += 16) {
        const __m128i at_first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i at_last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + pattern_size - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(at_first, first), _mm_cmpeq_epi8(at_last, last))));
        while (mask != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(bytes + i + bit + 1, pattern + 1, pattern_size - 2) == 0) return i + bit;
            mask &= mask - 1;
        }
    }
    // The last few candidates, fewer than sixteen.
    const size_t rest = find_by_first_byte(bytes + i, size - i, pattern, pattern_size);
    return rest == size - i ? size : i + rest;
}

// The same, thirty-two positions at a time, where the processor can.
__attribute__((target("avx2"))) size_t find_by_first_and_last_byte_wide(const uint8_t* bytes, size_t size,
                                                                           const uint8_t* pattern, size_t pattern_size) {
    const __m256i first = _mm256_set1_epi8(static_cast<char>(pattern[0]));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(pattern[pattern_size - 1]));
    const size_t candidates = size - pattern_size + 1;
    size_t i = 0;
    for (; i + 32 <= candidates; i += 32) {
        const __m256i at_first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i at_last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + pattern_size - 1));
        unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(at_first, first), _mm256_cmpeq_epi8(at_last, last))));
        while (mask != 0) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(bytes + i + bit + 1, pattern + 1, pattern_size - 2) == 0) return i + bit;
            mask &= mask - 1;
        }
    }
    const size_t rest = find_by_first_and_last_byte(bytes + i, size - i, pattern, pattern_size);
    return rest == size - i ? size : i + rest;
}

bool has_sse2() {
    static const bool sse2 = __builtin_cpu_supports("sse2");
    return sse2;
}

bool has_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace

size_t find_pattern(const uint8_t* bytes, size_t size, const uint8_t* pattern, size_t pattern_size) {
    if (pattern_size == 0 || pattern_size > size) return size;
    if (pattern_size == 1) {
        const void* at = std::memchr(bytes, pattern[0], size);
        return at == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(at) - bytes);
    }
    if (has_avx2()) return find_by_first_and_last_byte_wide(bytes, size, pattern, pattern_size);
    if (has_sse2()) return find_by_first_and_last_byte(bytes, size, pattern, pattern_size);
    return find_by_first_byte(bytes, size, pattern, pattern_size);
}

}  // namespace rtlib
