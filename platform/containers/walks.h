// What the container readers share inside platform/containers: one walk per
// kind, each trying a container at one place of the bytes, the name
// decoders, and inflate over a span of stored bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/containers/containers.h"

namespace picx::containers::walks {

// --- the walks: each fills *out (start, end, members, problems) and says
// whether a container of its kind stands at bytes[at]. None reads outside
// `bytes`; each counts an entry (a header, a piece of inflated output) as a
// step of `work`, and a walk whose steps run out keeps what it has read.

// A zip whose end of central directory record stands at bytes[record_at].
bool read_zip_by_end_record(ByteView bytes, size_t record_at, pictures::WalkBound& work, Container* out);
// A zip read from the local header at bytes[at] on, one member after another
// (no central directory to go by).
bool read_zip_by_local_headers(ByteView bytes, size_t at, pictures::WalkBound& work, Container* out);
// One or more gzip members, the first at bytes[at].
bool read_gzip(ByteView bytes, size_t at, pictures::WalkBound& work, Container* out);
// A tar archive whose first header stands at bytes[at]; an old header without
// the ustar magic is taken only when `old_headers` is true.
bool read_tar(ByteView bytes, size_t at, bool old_headers, pictures::WalkBound& work, Container* out);

// Whether a tar header with the ustar magic, or (with `old_headers`) an old
// one, stands at bytes[at]: its checksum and its size field read.
bool is_tar_header(ByteView bytes, size_t at, bool old_headers);

// A gzip member's header at bytes[at]: its length and its FNAME's bytes.
struct GzipHeader {
    size_t length = 0;
    std::string raw_name;
};
bool read_gzip_header(ByteView bytes, size_t at, GzipHeader* header);

// --- names (member_names.cpp)
bool is_utf8(const std::string& bytes);
bool is_gbk(const std::string& bytes);  // every byte >= 0x80 starts a two-byte code of a character
std::string utf8_from_cp437(const std::string& bytes);
std::string utf8_from_latin1(const std::string& bytes);
std::string utf8_from_gbk(const std::string& bytes);  // of bytes is_gbk takes
// A zip name without the UTF-8 flag or a Unicode path: GBK when it is GBK and
// no UTF-8; UTF-8 when a Unix or macOS maker wrote it and it is UTF-8; else CP437.
std::string zip_name(const std::string& raw, bool unix_maker);
// A tar name: UTF-8 as it stands, else GBK, else Latin-1.
std::string tar_name(const std::string& raw);
// A gzip FNAME: Latin-1 by the format, but bytes that are UTF-8 stay as they are.
std::string gzip_name(const std::string& raw);

// --- inflate (inflate_stream.cpp)
struct Inflated {
    enum class End : uint8_t {
        kStreamEnd,   // the deflate stream ended: `consumed` bytes of input
        kBroken,      // the data are no deflate stream
        kInputEnded,  // the input ran out before the stream ended
        kTooLarge,    // the output would pass the limit
        kRefused,     // the sink said stop
        kSpent,       // the walk's steps ran out
    };
    End end = End::kBroken;
    uint64_t consumed = 0;  // input bytes the stream took
    uint64_t produced = 0;  // output bytes handed over (or counted)
    uint32_t crc32 = 0;     // of the output, when asked for
};
// Inflates the raw deflate stream at `input`. Output goes to `sink` (nullptr:
// counted only) in pieces of at most kPieceBytes, never passing `max_out`;
// `work` (nullable) takes a step for each piece.
constexpr size_t kPieceBytes = 256 * 1024;
Inflated inflate_raw(const uint8_t* input, uint64_t input_size, uint64_t max_out, MemberSink* sink,
                     pictures::WalkBound* work, bool want_crc);
uint32_t crc32_of(uint32_t crc, const uint8_t* bytes, size_t count);
uint32_t crc32_combine_of(uint32_t first, uint32_t second, uint64_t second_length);

}  // namespace picx::containers::walks
