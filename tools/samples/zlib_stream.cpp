// zlib streams; see zlib_stream.h. The format: a 2-byte header (deflate, 32 KiB
// window), deflate blocks, then the Adler-32 of the raw bytes, big-endian.
// Inside a block bits are packed from the least significant bit up, and
// Huffman codes go in from their most significant bit.
#include "tools/samples/zlib_stream.h"

#include "tools/resources/png_encoding.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace picx::samples {
namespace {

constexpr size_t kWindow = 32768;
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
constexpr int kChainLimit = 32;  // match candidates tried per position

// Length symbols 257..285 and distance codes 0..29: base value and extra bits.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistanceBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    // count (at most 16) bits of value, least significant first.
    void bits(uint32_t value, int count) {
        pending_ |= value << filled_;
        filled_ += count;
        while (filled_ >= 8) {
            out_.push_back(uint8_t(pending_));
            pending_ >>= 8;
            filled_ -= 8;
        }
    }
    // A Huffman code of `length` bits, most significant first.
    void code(uint32_t code, int length) {
        uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
        bits(reversed, length);
    }
    void flush() {
        if (filled_ > 0) out_.push_back(uint8_t(pending_));
        pending_ = 0;
        filled_ = 0;
    }

private:
    std::vector<uint8_t>& out_;
    uint32_t pending_ = 0;
    int filled_ = 0;
};

// The fixed literal/length code of RFC 1951, 3.2.6.
void put_symbol(BitWriter& w, uint32_t symbol) {
    if (symbol < 144) w.code(0x30 + symbol, 8);
    else if (symbol < 256) w.code(0x190 + (symbol - 144), 9);
    else if (symbol < 280) w.code(symbol - 256, 7);
    else w.code(0xC0 + (symbol - 280), 8);
}

void put_match(BitWriter& w, size_t length, size_t distance) {
    size_t l = kLengthBase.size() - 1;
    while (kLengthBase[l] > length) --l;
    put_symbol(w, uint32_t(257 + l));
    w.bits(uint32_t(length - kLengthBase[l]), kLengthExtra[l]);
    size_t d = kDistanceBase.size() - 1;
    while (kDistanceBase[d] > distance) --d;
    w.code(uint32_t(d), 5);
    w.bits(uint32_t(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

uint32_t hash3(const uint8_t* p) { return ((uint32_t(p[0]) << 10) ^ (uint32_t(p[1]) << 5) ^ p[2]) & 0x7FFF; }

}  // namespace

std::vector<uint8_t> zlib_fixed_huffman(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> z = {0x78, 0x01};
    BitWriter w(z);
    w.bits(1, 1);  // BFINAL: the only block
    w.bits(1, 2);  // BTYPE 01: fixed Huffman codes

    // head[h]: the latest position + 1 whose three bytes hash to h; chain[p]:
    // the position + 1 before p with the same hash (0: none).
    std::vector<uint32_t> head(0x8000, 0), chain(raw.size(), 0);
    const size_t n = raw.size();
    size_t at = 0;
    auto insert = [&](size_t p) {
        if (p + kMinMatch > n) return;
        const uint32_t h = hash3(&raw[p]);
        chain[p] = head[h];
        head[h] = uint32_t(p + 1);
    };
    while (at < n) {
        size_t best_length = 0, best_distance = 0;
        if (at + kMinMatch <= n) {
            const size_t limit = std::min(kMaxMatch, n - at);
            uint32_t candidate = head[hash3(&raw[at])];
            for (int tries = 0; candidate != 0 && tries < kChainLimit; ++tries) {
                const size_t from = candidate - 1;
                if (at - from > kWindow) break;
                size_t length = 0;
                while (length < limit && raw[from + length] == raw[at + length]) ++length;
                if (length > best_length) {
                    best_length = length;
                    best_distance = at - from;
                    if (length == limit) break;
                }
                candidate = chain[from];
            }
        }
        if (best_length >= kMinMatch) {
            put_match(w, best_length, best_distance);
            for (size_t k = 0; k < best_length; ++k) insert(at + k);
            at += best_length;
        } else {
            put_symbol(w, raw[at]);
            insert(at);
            ++at;
        }
    }
    put_symbol(w, 256);  // end of block
    w.flush();
    png::put_u32be(z, png::adler32(raw));
    return z;
}

}  // namespace picx::samples
