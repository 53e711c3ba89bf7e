// gzip streams (LE: little-endian):
//   member   1F 8B, method 08, flags (bits 5-7 zero), LE32 time, extra
//            flags, system, [FEXTRA: LE16 length, data], [FNAME: bytes, 0],
//            [FCOMMENT: bytes, 0], [FHCRC: LE16], raw deflate data,
//            LE32 CRC-32, LE32 size mod 2^32
// Members that follow one another are one stream of data: one container
// with one Member, named by the first member's FNAME, whose stored bytes run
// from the first member's data to the end of the last member's trailer.
//
// Where a member ends only its deflate data can say, so the walk inflates
// every member (the output counted, not kept; a step of the WalkBound per
// piece) to find the container's end. A first member whose data are no
// deflate stream is no gzip (so 1F 8B 08 in other data costs a few bytes of
// inflate); one cut short by the end of the bytes is a gzip cut short, and
// the container runs to the end. Bytes after a member that are no further
// member's header (zeros a tape writer padded with, other data) are no part
// of the container.
//
// NOTE: past 256 MiB of output the walk inflates no further: the container
// is taken to run to the end of the bytes, as a .gz file does, and the size
// to be the one the last four bytes give. A gzip bomb then costs a bounded
// time to find; unpacking, which has the caller's limit, reads the members
// to their real ends.
#include <algorithm>

#include "platform/containers/walks.h"

namespace picx::containers::walks {

namespace {

constexpr uint8_t kHeaderCrc = 1 << 1, kExtra = 1 << 2, kName = 1 << 3, kComment = 1 << 4;
constexpr size_t kFixed = 10, kTrailer = 8;
constexpr uint64_t kMostCounted = uint64_t(256) << 20;

// A zero-terminated field at bytes[*at]; false when the bytes end before its zero.
bool skip_text(ByteView bytes, size_t* at, std::string* text) {
    const size_t start = *at;
    while (*at < bytes.size && bytes.data[*at] != 0) ++*at;
    if (*at >= bytes.size) return false;
    if (text) text->assign(reinterpret_cast<const char*>(bytes.data + start), *at - start);
    ++*at;
    return true;
}

}  // namespace

bool read_gzip_header(ByteView bytes, size_t at, GzipHeader* header) {
    if (at > bytes.size || bytes.size - at < kFixed) return false;
    const uint8_t* p = bytes.data + at;
    if (p[0] != 0x1F || p[1] != 0x8B || p[2] != 8 || (p[3] & 0xE0) != 0) return false;
    // The extra flags are 0, 2 (best) or 4 (fastest); the system 0-13 or 255 (unknown).
    if ((p[8] != 0 && p[8] != 2 && p[8] != 4) || (p[9] > 13 && p[9] != 255)) return false;
    const uint8_t flags = p[3];
    size_t here = at + kFixed;
    if (flags & kExtra) {
        if (bytes.size - here < 2) return false;
        const size_t length = load_u16le(bytes.data + here);
        if (bytes.size - here - 2 < length) return false;
        here += 2 + length;
    }
    header->raw_name.clear();
    if ((flags & kName) && !skip_text(bytes, &here, &header->raw_name)) return false;
    if ((flags & kComment) && !skip_text(bytes, &here, nullptr)) return false;
    if (flags & kHeaderCrc) {
        if (bytes.size - here < 2) return false;
        here += 2;
    }
    header->length = here - at;
    return true;
}

bool read_gzip(ByteView bytes, size_t at, pictures::WalkBound& work, Container* out) {
    GzipHeader first;
    if (!read_gzip_header(bytes, at, &first)) return false;
    Container gzip;
    gzip.kind = Kind::kGzip;
    gzip.start = at;
    Member member;
    member.raw_name = first.raw_name;
    member.name = gzip_name(first.raw_name);
    member.method = Method::kDeflated;
    member.has_crc = true;
    member.header_offset = 0;
    member.data_offset = first.length;
    bool first_member = true;
    uint64_t crc = 0;  // of the whole data, from the members' trailers
    size_t here = at;
    uint64_t counted = 0;  // output inflated so far
    GzipHeader header = first;
    for (;;) {
        if (!work.take()) {
            gzip.problems.push_back("the work allowed was spent before the stream's end");
            gzip.end = bytes.size;
            break;
        }
        const size_t data_at = here + header.length;
        const Inflated stream = inflate_raw(bytes.data + data_at, bytes.size - data_at, kMostCounted - counted,
                                            nullptr, &work, false);
        counted += stream.produced;
        if (stream.end == Inflated::End::kTooLarge) {
            gzip.end = bytes.size;
            member.size += load_u32le(bytes.data + bytes.size - 4);
            member.has_crc = false;
            break;
        }
        if (stream.end == Inflated::End::kBroken) {
            if (first_member) return false;
            gzip.problems.push_back("a member's deflate data are damaged");
            break;  // the container ends before the damaged member
        }
        if (stream.end == Inflated::End::kSpent) {
            gzip.problems.push_back("the work allowed was spent before the stream's end");
            gzip.end = bytes.size;
            break;
        }
        const uint64_t trailer = data_at + stream.consumed;
        if (stream.end == Inflated::End::kInputEnded || bytes.size - trailer < kTrailer) {
            gzip.problems.push_back("the stream is cut short");
            gzip.end = bytes.size;
            member.size += stream.produced;
            if (first_member) member.has_crc = false;  // no trailer to say it
            break;
        }
        const uint32_t member_crc = load_u32le(bytes.data + trailer);
        const uint32_t member_size = load_u32le(bytes.data + trailer + 4);
        crc = first_member ? member_crc : crc32_combine_of(uint32_t(crc), member_crc, member_size);
        member.size += member_size;
        first_member = false;
        gzip.end = trailer + kTrailer;
        here = size_t(gzip.end);
        if (!read_gzip_header(bytes, here, &header)) break;
    }
    member.crc32 = uint32_t(crc);
    member.stored_size = gzip.end - gzip.start - member.data_offset;
    gzip.members.push_back(member);
    *out = std::move(gzip);
    return true;
}

}  // namespace picx::containers::walks
