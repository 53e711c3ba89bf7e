// zlib streams for the PNG samples' image data: one deflate block with the
// fixed Huffman codes (a greedy LZ77 match finder), which looks like the
// compressed data of real pictures. (Stored blocks, which keep the raw rows
// visible, are png::zlib_stored.) A complete, valid zlib stream with its
// Adler-32.
#pragma once

#include <cstdint>
#include <vector>

namespace picx::samples {

std::vector<uint8_t> zlib_fixed_huffman(const std::vector<uint8_t>& raw);

}  // namespace picx::samples
