// Where a zlib stream ends: a PSD's zip-compressed merged image has no length
// of its own, and only its stream says where it stops. zlib inflates it into
// a scratch window that is thrown away, counting the bytes it stands for;
// the stream ends where zlib finds its end and its Adler-32 holds. A match
// that reaches back before the stream's start, a damaged block or a wrong
// sum is no stream.
#include <zlib.h>

#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {

size_t zlib_stream_end(Span b, size_t at, uint64_t most, uint64_t* out) {
    *out = 0;
    if (!b.has(at, 2)) return 0;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return 0;
    // Window-sized pieces: each is a step, so a stream's walk is bounded by
    // the bytes it stands for as the other rules' by the bytes they read.
    constexpr size_t kPiece = 32 * 1024;
    Bytef scratch[kPiece];
    z.next_in = const_cast<Bytef*>(b.data + at);
    size_t left = b.size - at;
    int status = Z_OK;
    while (status == Z_OK) {
        if (z.avail_in == 0) {
            const uInt take = uInt(left < kPiece * 4 ? left : kPiece * 4);
            if (take == 0) break;
            z.avail_in = take;
            left -= take;
        }
        z.next_out = scratch;
        z.avail_out = uInt(kPiece);
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && z.avail_in != 0) break;  // no progress: damaged
        if (status == Z_BUF_ERROR) status = Z_OK;             // wants more input
        if (z.total_out > most || !b.step()) {
            status = Z_DATA_ERROR;
            break;
        }
    }
    const bool ended = status == Z_STREAM_END;
    const uint64_t produced = z.total_out, consumed = z.total_in;
    inflateEnd(&z);
    if (!ended) return 0;
    *out = produced;
    return at + size_t(consumed);
}

}  // namespace picx::pictures::rules
