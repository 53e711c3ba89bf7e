// The const segment's encodings; see const_encoding.h.
#include "format/const_encoding.h"

#include <cstring>

#include "format/bytes.h"

namespace picx::image {

// Turns single constants into their const-segment bytes, each function filling its own ByteWriter
// and handing the buffer over, so calls share no state.
std::vector<uint8_t> encode_text(const std::string& bytes) {
    ByteWriter w;
    w.text(bytes);
    return w.take();
}

std::vector<uint8_t> encode_byte_set(const std::vector<uint8_t>& bytes) {
    ByteWriter w;
    w.i32(1);
    w.i32(static_cast<int32_t>(bytes.size()));
    w.raw(bytes);
    return w.take();
}

std::vector<uint8_t> encode_double(double value) {
    static_assert(sizeof(double) == 8, "IEEE 754 double");
    uint64_t bits;
    // memcpy takes the bit pattern unconverted, and the low word goes out first: 1.0,
    // 0x3FF0000000000000, becomes 00 00 00 00 00 00 F0 3F.
    std::memcpy(&bits, &value, sizeof bits);
    ByteWriter w;
    w.u32(static_cast<uint32_t>(bits));
    w.u32(static_cast<uint32_t>(bits >> 32));
    return w.take();
}

std::vector<uint8_t> encode_array_shape(const std::vector<int32_t>& counts) {
    ByteWriter w;
    w.i32(static_cast<int32_t>(counts.size()));
    for (int32_t c : counts) w.i32(c);
    return w.take();
}

}  // namespace picx::image
