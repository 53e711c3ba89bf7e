// What an executable holds around its pictures, imitated: the "MZ" header with
// its DOS stub and a "PE" signature, then blocks that look like machine code,
// ASCII and UTF-16 strings, tables of addresses and small numbers, padding, and
// compressed-looking data, in random order and lengths. The filler is not
// screened here: the layout (sample_file.cpp) removes whatever marks picx
// would take for a picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/samples/random_source.h"

namespace picx::samples {

// The header stub that opens every sample file.
std::vector<uint8_t> executable_stub(RandomSource& random);

// Fills out[0, size) with filler.
void write_filler(uint8_t* out, size_t size, RandomSource& random);

}  // namespace picx::samples
