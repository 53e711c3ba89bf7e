// Raw deflate through zlib, over stored bytes that are all in memory: the one
// place that calls inflate, for the walks (where a stream ends) and for
// unpacking (the member's bytes, a piece at a time).
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "platform/containers/walks.h"

namespace picx::containers::walks {

namespace {

// zlib counts its input in uInt: a long member is given in slices.
constexpr uint64_t kMostSlice = uint64_t(1) << 30;

class RawInflater {
public:
    RawInflater() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
    ~RawInflater() {
        if (ok_) inflateEnd(&stream_);
    }
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

private:
    z_stream stream_{};
    bool ok_ = false;
};

}  // namespace

Inflated inflate_raw(const uint8_t* input, uint64_t input_size, uint64_t max_out, MemberSink* sink,
                     pictures::WalkBound* work, bool want_crc) {
    Inflated result;
    RawInflater inflater;
    if (!inflater.ok()) return result;  // no memory for zlib's state: taken as broken
    z_stream& z = inflater.stream();
    // Without a sink the output is only counted: a smaller buffer does. A
    // small member needs no more than its size and a byte (to see it run
    // over); the buffer is not filled first (an archive of thousands of small
    // members would zero a piece's worth for each).
    const size_t most_piece = sink ? kPieceBytes : 64 * 1024;
    const size_t piece_size = max_out < most_piece ? std::max<size_t>(size_t(max_out) + 1, 4096) : most_piece;
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[piece_size]);
    uint64_t given = 0;  // input handed to zlib so far
    uint32_t crc = want_crc ? uint32_t(::crc32(0, Z_NULL, 0)) : 0;
    for (;;) {
        if (z.avail_in == 0 && given < input_size) {
            const uint64_t slice = std::min(input_size - given, kMostSlice);
            z.next_in = const_cast<Bytef*>(input + given);
            z.avail_in = uInt(slice);
            given += slice;
        }
        z.next_out = piece.get();
        z.avail_out = uInt(piece_size);
        const int status = inflate(&z, Z_NO_FLUSH);
        const size_t made = piece_size - z.avail_out;
        result.consumed = given - z.avail_in;
        if (made > 0) {
            if (made > max_out - result.produced) {
                result.end = Inflated::End::kTooLarge;
                return result;
            }
            if (want_crc) crc = uint32_t(::crc32(crc, piece.get(), uInt(made)));
            result.produced += made;
            result.crc32 = crc;
            if (sink && !sink->take(piece.get(), made)) {
                result.end = Inflated::End::kRefused;
                return result;
            }
            if (work && !work->take()) {
                result.end = Inflated::End::kSpent;
                return result;
            }
        }
        if (status == Z_STREAM_END) {
            result.end = Inflated::End::kStreamEnd;
            return result;
        }
        if (status == Z_BUF_ERROR || (status == Z_OK && made == 0 && z.avail_in == 0)) {
            // No progress without more input: the input ran out (zlib keeps
            // nothing back once the output has room).
            if (z.avail_in == 0 && given == input_size) {
                result.end = Inflated::End::kInputEnded;
                return result;
            }
            if (status == Z_BUF_ERROR) return result;
        } else if (status != Z_OK) {
            return result;  // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR: broken
        }
    }
}

uint32_t crc32_of(uint32_t crc, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const size_t slice = std::min<size_t>(count, size_t(kMostSlice));
        crc = uint32_t(::crc32(crc, bytes, uInt(slice)));
        bytes += slice;
        count -= slice;
    }
    return crc;
}

uint32_t crc32_combine_of(uint32_t first, uint32_t second, uint64_t second_length) {
    return uint32_t(::crc32_combine(first, second, z_off_t(second_length)));
}

}  // namespace picx::containers::walks
