// Searching bytes for a pattern at memory speed: the core of FindBytes and
// SplitBytes, which run over whole files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtlib {

// Offset of the first occurrence of the pattern in the bytes, or `size` when
// there is none. An empty pattern occurs nowhere.
size_t find_pattern(const uint8_t* bytes, size_t size, const uint8_t* pattern, size_t pattern_size);

}  // namespace rtlib
