// PNG chunks and stored zlib streams; see png_encoding.h.
#include "tools/resources/png_encoding.h"

#include <algorithm>
#include <array>

namespace picx::png {

// Builds the pieces of a PNG in memory: the signature, checksummed chunks and a zlib stream that
// holds its input uncompressed. The put functions append to the caller's vector, so call order is
// byte order, and a zlib_stored result can be passed to put_chunk as chunk data.
const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t crc32(const uint8_t* data, size_t size) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // Eight shifts per entry here let the main loop take a whole byte per lookup.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        // Reducing at each step keeps both sums below 65521, so each fits its 16-bit half of the
        // result.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put_u32be(std::vector<uint8_t>& out, uint32_t value) {
    out.insert(out.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

void put_chunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data) {
    put_u32be(out, uint32_t(data.size()));
    // Kept as an index because the inserts may reallocate; the CRC covers type and data but not
    // the length.
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32be(out, crc32(out.data() + type_at, 4 + data.size()));
}

std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
    constexpr size_t kMaxStoredBlock = 65535;  // a stored block's length field is 16 bits
    std::vector<uint8_t> z = {0x78, 0x01};     // deflate, 32 KiB window, no dictionary
    size_t at = 0;
    // The body runs once even for empty input, which still needs a final block; 100000 bytes give
    // blocks of 65535 and 34465.
    do {
        const size_t n = std::min(kMaxStoredBlock, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    put_u32be(z, adler32(raw));
    return z;
}

}  // namespace picx::png
