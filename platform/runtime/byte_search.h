// Searching bytes for a pattern at memory speed: the core of FindBytes and
// SplitBytes, which run over whole files, and of the run's mark index, which
// looks for every chosen format's marks in one read of the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtlib {

// Offset of the first occurrence of the pattern in the bytes, or `size` when
// there is none. An empty pattern occurs nowhere.
size_t find_pattern(const uint8_t* bytes, size_t size, const uint8_t* pattern, size_t pattern_size);

// Several patterns looked for in one read of the bytes.
struct SearchPattern {
    const uint8_t* bytes;
    size_t size;  // at least 1
};
// The table of formats' marks (picture_rules.h's kMostTableMarks) must fit:
// the mark index looks for all of them in one search. Bit masks of patterns
// are 32 bits wide.
constexpr size_t kMostSearchPatterns = 32;
// Hands found(context, k, at, n) every occurrence, overlapping ones
// included, of each pattern k that starts in [from, to) and lies whole inside
// bytes[0, size), a batch of n offsets at a time: each pattern's occurrences
// in the order of their offsets (one pattern's among another's in no set
// order). At most kMostSearchPatterns patterns; none when there are more.
using FoundPatterns = void (*)(void* context, size_t pattern, const size_t* at, size_t count);
void find_patterns(const uint8_t* bytes, size_t size, size_t from, size_t to, const SearchPattern* patterns, size_t count,
                   FoundPatterns found, void* context);

}  // namespace rtlib
