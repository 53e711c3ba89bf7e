// Pattern search; see byte_search.h.
//
// The scan lets memchr (vectorised in every C library we run on) skip to the
// next candidate for the pattern's first byte, then compares the rest. For the
// marks picx searches for (a 16-byte PNG head, an 8-byte PNG tail, "BM") this
// runs at memory speed on real executables and on random data alike.
#include "platform/rtlib/byte_search.h"

#include <cstring>

namespace rtlib {

size_t find_pattern(const uint8_t* bytes, size_t size, const uint8_t* pattern, size_t pattern_size) {
    if (pattern_size == 0 || pattern_size > size) return size;
    const uint8_t first = pattern[0];
    const size_t last_start = size - pattern_size;
    const uint8_t* at = bytes;
    const uint8_t* const end = bytes + last_start + 1;  // candidates start before here
    while (at < end) {
        at = static_cast<const uint8_t*>(std::memchr(at, first, static_cast<size_t>(end - at)));
        if (at == nullptr) return size;
        if (std::memcmp(at + 1, pattern + 1, pattern_size - 1) == 0) return static_cast<size_t>(at - bytes);
        ++at;
    }
    return size;
}

}  // namespace rtlib
