// The four encodings of the const segment. Constants carry no type marks: only
// the code that uses a constant knows which encoding it has.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picx::image {

// The bytes and a NUL; the empty text is a lone NUL.
std::vector<uint8_t> encode_text(const std::string& bytes);
// int32 1, int32 length, the bytes: the ByteSet value layout.
std::vector<uint8_t> encode_byte_set(const std::vector<uint8_t>& bytes);
// Eight bytes, IEEE 754 double precision, little-endian.
std::vector<uint8_t> encode_double(double value);
// int32 dimension count, one int32 element count per dimension: the head of a
// ValueArray, copied into a fresh array when a routine sets up its variable.
std::vector<uint8_t> encode_array_shape(const std::vector<int32_t>& counts);

}  // namespace picx::image
