// The pieces of the PNG and zlib formats that our build tools write pictures
// with (the icon for the documentation, the sample files' pictures): chunks
// with their CRC-32, and zlib streams of stored deflate blocks with their
// Adler-32. Multi-byte fields are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace picx::png {

// The 8-byte PNG signature.
extern const uint8_t kSignature[8];

uint32_t crc32(const uint8_t* data, size_t size);
uint32_t adler32(const std::vector<uint8_t>& data);
void put_u32be(std::vector<uint8_t>& out, uint32_t value);
// Length, the four-letter type, the data, the CRC-32 of type and data.
void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data);
// A zlib stream (deflate, 32 KiB window) of stored blocks holding `raw`.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw);

}  // namespace picx::png
