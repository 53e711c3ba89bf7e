// Unpacking one member into the caller's sink. Sizes in headers are claims:
// nothing is allocated by them, the output is counted against `max_size` as
// it is made, and a member is whole only when its stream, its size and its
// CRC-32 all agree with what the archive says. A member whose size the
// archive never said (a streamed zip whose descriptor is missing) carries the
// size its stream gave and no CRC-32 (zip_walk.cpp).
#include <algorithm>

#include "platform/containers/walks.h"

namespace picx::containers {

namespace {

Unpacked from_stream_end(walks::Inflated::End end) {
    switch (end) {
        case walks::Inflated::End::kStreamEnd: return Unpacked::kWhole;
        case walks::Inflated::End::kInputEnded: return Unpacked::kTruncated;
        case walks::Inflated::End::kTooLarge: return Unpacked::kTooLarge;
        case walks::Inflated::End::kRefused: return Unpacked::kRefused;
        case walks::Inflated::End::kBroken:
        case walks::Inflated::End::kSpent: break;
    }
    return Unpacked::kDamaged;
}

Unpacked unpack_stored(const uint8_t* data, uint64_t available, const Member& member, uint64_t max_size,
                       MemberSink& sink, uint64_t* used) {
    if (member.size != member.stored_size) return Unpacked::kDamaged;
    if (member.stored_size > max_size) return Unpacked::kTooLarge;
    if (member.stored_size > available) return Unpacked::kTruncated;
    uint32_t crc = 0;
    for (uint64_t at = 0; at < member.stored_size;) {
        const size_t piece = size_t(std::min<uint64_t>(member.stored_size - at, walks::kPieceBytes));
        if (member.has_crc) crc = walks::crc32_of(crc, data + at, piece);
        if (!sink.take(data + at, piece)) return Unpacked::kRefused;
        at += piece;
        *used = at;
    }
    return member.has_crc && crc != member.crc32 ? Unpacked::kCrcMismatch : Unpacked::kWhole;
}

Unpacked unpack_deflated(const uint8_t* data, uint64_t available, const Member& member, uint64_t max_size,
                         MemberSink& sink, uint64_t* used) {
    // The archive's own size says a bomb before a byte is made.
    if (member.size > max_size) return Unpacked::kTooLarge;
    const uint64_t input = std::min(member.stored_size, available);
    const walks::Inflated stream = walks::inflate_raw(data, input, max_size, &sink, nullptr, member.has_crc);
    *used = stream.consumed;
    if (stream.end != walks::Inflated::End::kStreamEnd) return from_stream_end(stream.end);
    // Stored bytes the stream did not take, or another size than the
    // archive's: the member is not what its header says.
    if (stream.consumed != member.stored_size || stream.produced != member.size) return Unpacked::kDamaged;
    return member.has_crc && stream.crc32 != member.crc32 ? Unpacked::kCrcMismatch : Unpacked::kWhole;
}

// A gzip container's one member: every gzip member in turn, each checked by
// its own trailer (its CRC-32 and its size mod 2^32).
Unpacked unpack_gzip(ByteView bytes, uint64_t data_at, uint64_t available, const Member& member, uint64_t max_size,
                     MemberSink& sink, uint64_t* used) {
    const uint64_t limit = data_at + std::min(member.stored_size, available);
    const ByteView within(bytes.data, size_t(limit));
    uint64_t at = data_at, total = 0;
    bool crc_differs = false;
    for (;;) {
        const walks::Inflated stream =
            walks::inflate_raw(bytes.data + at, limit - at, max_size - total, &sink, nullptr, true);
        total += stream.produced;
        *used = at + stream.consumed - data_at;
        if (stream.end != walks::Inflated::End::kStreamEnd) return from_stream_end(stream.end);
        const uint64_t trailer = at + stream.consumed;
        if (limit - trailer < 8) return Unpacked::kTruncated;
        if (load_u32le(bytes.data + trailer) != stream.crc32) crc_differs = true;
        if (load_u32le(bytes.data + trailer + 4) != uint32_t(stream.produced)) return Unpacked::kDamaged;
        at = trailer + 8;
        *used = at - data_at;
        walks::GzipHeader header;
        if (at >= limit || !walks::read_gzip_header(within, size_t(at), &header)) break;
        at += header.length;
    }
    return crc_differs ? Unpacked::kCrcMismatch : Unpacked::kWhole;
}

}  // namespace

Unpacked unpack_member(ByteView bytes, const Container& container, const Member& member, uint64_t max_size,
                       MemberSink& sink, uint64_t* stored_used) {
    uint64_t used = 0;
    Unpacked result = Unpacked::kWhole;
    if (member.is_folder) {
        result = Unpacked::kWhole;  // nothing of its own to unpack
    } else if (member.method == Method::kUnsupported) {
        result = Unpacked::kUnsupported;
    } else if (container.start > bytes.size || member.data_offset > bytes.size - container.start) {
        result = Unpacked::kTruncated;
    } else {
        const uint64_t data_at = container.start + member.data_offset;
        const uint64_t available = bytes.size - data_at;
        const uint8_t* data = bytes.data + data_at;
        if (container.kind == Kind::kGzip) {
            result = unpack_gzip(bytes, data_at, available, member, max_size, sink, &used);
        } else if (member.method == Method::kStored) {
            result = unpack_stored(data, available, member, max_size, sink, &used);
        } else {
            result = unpack_deflated(data, available, member, max_size, sink, &used);
        }
    }
    if (stored_used) *stored_used = used;
    return result;
}

}  // namespace picx::containers
