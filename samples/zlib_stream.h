// zlib streams for the PNG samples' image data: either one deflate block with
// the fixed Huffman codes (a greedy LZ77 match finder), which looks like the
// compressed data of real pictures, or stored blocks, which keep the raw rows
// visible. Both are complete, valid zlib streams with their Adler-32.
#pragma once

#include <cstdint>
#include <vector>

namespace picx::samples {

std::vector<uint8_t> zlib_fixed_huffman(const std::vector<uint8_t>& raw);
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw);

}  // namespace picx::samples
