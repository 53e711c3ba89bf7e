// Where a zlib stream ends, found by walking its deflate blocks without
// producing their bytes: a PSD's zip-compressed merged image has no length
// of its own, and only its stream's structure says where it stops. The walk
// decodes every Huffman code (that is the only way to find a block's end)
// but keeps no window: it counts the bytes the stream stands for and checks
// that no match reaches back before its start. The Adler-32 at the end is
// not checked (that would take the bytes themselves).
//
//   zlib stream  CMF (method 8, window <= 32K), FLG ((CMF << 8 | FLG) % 31 == 0,
//                no preset dictionary), deflate blocks, BE32 Adler-32
//   block        BFINAL (1 bit), BTYPE (2 bits): 0 stored (to a byte
//                boundary, LE16 LEN, LE16 ~LEN, LEN bytes), 1 fixed codes,
//                2 dynamic codes (HLIT, HDIST, HCLEN, code length codes, the
//                code lengths), 3 none
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : int { kMaxBits = 15, kLiterals = 288, kDistances = 30 };

// Bits from the least significant of each byte on; a read past the end
// fails the walk.
struct BitReader {
    Span b;
    size_t at, end;
    uint32_t buffer = 0;
    int count = 0;
    bool failed = false;

    uint32_t bits(int n) {
        while (count < n) {
            if (at == end) {
                failed = true;
                return 0;
            }
            buffer |= uint32_t(b.u8(at++)) << count;
            count += 8;
        }
        const uint32_t value = buffer & ((uint32_t(1) << n) - 1);
        buffer >>= n;
        count -= n;
        return value;
    }
    void to_byte() {
        buffer = 0;
        count = 0;
    }
};

// A canonical Huffman code: how many codes of each length, and the symbols
// in code order.
struct Huffman {
    uint16_t count[kMaxBits + 1];
    uint16_t symbol[kLiterals];
};

// The code of the lengths, whatever they are; false for a code with more
// codes than its lengths allow, or with fewer, except a code of one symbol
// (a block of one distance) and a code of none (a block of literals alone
// has no distances; decoding with it fails). The fixed distance code is
// incomplete (30 of 32 codes), and its builder passes that by.
bool build(Huffman* h, const uint8_t* lengths, int n) {
    for (int len = 0; len <= kMaxBits; ++len) h->count[len] = 0;
    for (int s = 0; s < n; ++s) ++h->count[lengths[s]];
    uint16_t offsets[kMaxBits + 1];
    offsets[1] = 0;
    for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = uint16_t(offsets[len] + h->count[len]);
    for (int s = 0; s < n; ++s) {
        if (lengths[s] != 0) h->symbol[offsets[lengths[s]]++] = uint16_t(s);
    }
    if (h->count[0] == n) return true;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - h->count[len];
        if (left < 0) return false;
    }
    return left == 0 || (h->count[1] == 1 && h->count[0] == n - 1);
}

// The next symbol, or -1 (no code of the bits, or the bytes end).
int decode(BitReader* in, const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        code |= int(in->bits(1));
        if (in->failed) return -1;
        const int count = h.count[len];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The codes of one block up to its end code, adding the bytes they stand
// for to *out; false past `most` bytes or on a code no stream holds.
bool codes(BitReader* in, const Huffman& literals, const Huffman& distances, uint64_t* out, uint64_t most) {
    for (uint32_t n = 0;; ++n) {
        if (n % 64 == 0 && !in->b.step()) return false;
        const int symbol = decode(in, literals);
        if (symbol < 0) return false;
        if (symbol < 256) {
            ++*out;
        } else if (symbol == 256) {
            return true;
        } else {
            const int l = symbol - 257;
            if (l >= 29) return false;
            const uint32_t length = kLengthBase[l] + in->bits(kLengthExtra[l]);
            const int d = decode(in, distances);
            if (d < 0 || d >= kDistances) return false;
            const uint32_t distance = kDistanceBase[d] + in->bits(kDistanceExtra[d]);
            if (in->failed || distance > *out) return false;
            *out += length;
        }
        if (*out > most) return false;
    }
}

bool fixed_block(BitReader* in, uint64_t* out, uint64_t most) {
    uint8_t lengths[kLiterals];
    for (int s = 0; s < kLiterals; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    Huffman literals, distances;
    build(&literals, lengths, kLiterals);
    for (int s = 0; s < kDistances; ++s) lengths[s] = 5;
    build(&distances, lengths, kDistances);
    return codes(in, literals, distances, out, most);
}

bool dynamic_block(BitReader* in, uint64_t* out, uint64_t most) {
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int literal_count = int(in->bits(5)) + 257, distance_count = int(in->bits(5)) + 1, code_count = int(in->bits(4)) + 4;
    if (in->failed || literal_count > 286 || distance_count > kDistances) return false;
    uint8_t lengths[286 + kDistances] = {};
    for (int i = 0; i < code_count; ++i) lengths[kOrder[i]] = uint8_t(in->bits(3));
    Huffman lencode;
    if (in->failed || !build(&lencode, lengths, 19)) return false;
    for (int i = 0; i < 19; ++i) lengths[i] = 0;
    for (int i = 0; i < literal_count + distance_count;) {
        const int symbol = decode(in, lencode);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[i++] = uint8_t(symbol);
            continue;
        }
        uint8_t repeated = 0;
        int times;
        if (symbol == 16) {
            if (i == 0) return false;
            repeated = lengths[i - 1];
            times = 3 + int(in->bits(2));
        } else {
            times = symbol == 17 ? 3 + int(in->bits(3)) : 11 + int(in->bits(7));
        }
        if (in->failed || i + times > literal_count + distance_count) return false;
        while (times-- > 0) lengths[i++] = repeated;
    }
    if (lengths[256] == 0) return false;  // no end code: the block never ends
    Huffman literals, distances;
    if (!build(&literals, lengths, literal_count) || !build(&distances, lengths + literal_count, distance_count)) return false;
    return codes(in, literals, distances, out, most);
}

}  // namespace

size_t zlib_stream_end(Span b, size_t at, uint64_t most, uint64_t* out) {
    *out = 0;
    if (!b.has(at, 2)) return 0;
    const uint32_t cmf = b.u8(at), flg = b.u8(at + 1);
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf << 8 | flg) % 31 != 0 || (flg & 0x20) != 0) return 0;
    BitReader in{b, at + 2, b.size};
    for (bool last = false; !last;) {
        if (!b.step()) return 0;
        last = in.bits(1) == 1;
        const uint32_t type = in.bits(2);
        if (in.failed) return 0;
        if (type == 0) {
            in.to_byte();
            if (!b.has(in.at, 4)) return 0;
            const uint32_t length = b.le16(in.at), complement = b.le16(in.at + 2);
            if ((length ^ 0xFFFF) != complement || !b.has(in.at + 4, length)) return 0;
            in.at += 4 + length;
            *out += length;
            if (*out > most) return 0;
        } else if (type == 1) {
            if (!fixed_block(&in, out, most)) return 0;
        } else if (type == 2) {
            if (!dynamic_block(&in, out, most)) return 0;
        } else {
            return 0;
        }
    }
    // The Adler-32 after the last block, from the next whole byte.
    return b.has(in.at, 4) ? in.at + 4 : 0;
}

}  // namespace picx::pictures::rules
