// PNG: signature, IHDR, one IDAT holding a zlib stream of stored deflate
// blocks, IEND. Every chunk is length, type, data, CRC-32 of type and data;
// multi-byte fields are big-endian.
#include "resources/png_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace picx::resources {
namespace {

constexpr size_t kMaxStoredBlock = 65535;  // a stored block's length field is 16 bits

// Each table entry holds the effect of eight shifts on one byte value, and the table is built
// once, on the first call. The inversions at entry and exit cancel between calls, so passing an
// earlier result as `crc` continues that checksum over further bytes.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Reducing both sums after every byte keeps them below 65521, so each fits its 16-bit half. The
// single byte 0x61 gives a = 98 and b = 98, hence 0x00620062; empty input gives 1.
uint32_t adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put_u32be(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// The length counts the data alone, while the CRC starts at the type. `type_at` is an index
// because the inserts may reallocate `out`, which would leave a pointer dangling.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put_u32be(out, uint32_t(data.size()));
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32be(out, crc32(out.data() + type_at, 4 + data.size()));
}

// The body runs before the loop's test, so empty input still gets the final block a deflate stream
// must have. 70000 bytes become a block of 65535 and a last one of 4465. The Adler-32 covers the
// raw bytes, not the block headers.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> z = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
    size_t at = 0;
    do {
        const size_t n = std::min(kMaxStoredBlock, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        // The length's complement, low byte first like the length: n = 5 is written 05 00 FA FF.
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
        at += n;
    } while (at < raw.size());
    put_u32be(z, adler32(raw));
    return z;
}

}  // namespace

std::vector<uint8_t> encode_png(const Picture& picture) {
    const uint32_t size = uint32_t(picture.size);
    std::vector<uint8_t> header;
    put_u32be(header, size);
    put_u32be(header, size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace

    std::vector<uint8_t> rows;
    // One filter byte and four bytes a pixel per row: a side of 128 gives 128 * 513 = 65664 bytes,
    // just over one stored block.
    rows.reserve(size_t(size) * (1 + 4 * size_t(size)));
    for (uint32_t y = 0; y < size; ++y) {
        rows.push_back(0);  // filter type None
        for (uint32_t x = 0; x < size; ++x) {
            const Rgba& p = picture.at(int(x), int(y));
            rows.insert(rows.end(), {p.r, p.g, p.b, p.a});
        }
    }

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib_stored(rows));
    put_chunk(png, "IEND", {});
    return png;
}

}  // namespace picx::resources
