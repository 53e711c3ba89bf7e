// PNG: signature, IHDR, one IDAT holding a zlib stream of stored deflate
// blocks, IEND. Every chunk is length, type, data, CRC-32 of type and data;
// multi-byte fields are big-endian.
#include "tools/resources/png_writer.h"

#include "tools/resources/png_encoding.h"

namespace picx::resources {

using png::put_chunk;
using png::put_u32be;

std::vector<uint8_t> encode_png(const Picture& picture) {
    const uint32_t size = uint32_t(picture.size);
    std::vector<uint8_t> header;
    put_u32be(header, size);
    put_u32be(header, size);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace

    std::vector<uint8_t> rows;
    rows.reserve(size_t(size) * (1 + 4 * size_t(size)));
    for (uint32_t y = 0; y < size; ++y) {
        rows.push_back(0);  // filter type None
        for (uint32_t x = 0; x < size; ++x) {
            const Rgba& p = picture.at(int(x), int(y));
            rows.insert(rows.end(), {p.r, p.g, p.b, p.a});
        }
    }

    std::vector<uint8_t> out(png::kSignature, png::kSignature + 8);
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", png::zlib_stored(rows));
    put_chunk(out, "IEND", {});
    return out;
}

}  // namespace picx::resources
