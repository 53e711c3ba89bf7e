// The commands on numbers, texts and byte sets. None of them reads outside
// the bytes it was given: counts and positions outside a byte set give what is
// there (possibly nothing), and an empty result is the empty byte set (null).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/byte_search.h"
#include "platform/runtime/commands.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/picture_output.h"
#include "platform/runtime/program.h"
#include "platform/runtime/run.h"

namespace rtlib {

namespace {

size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

// A stretch view costs a mapping; below this size copying the bytes is cheaper.
constexpr size_t kSmallestView = 64 * 1024;

// A ByteSet block of the `n` bytes at `bytes`, as a view of the file they lie
// in when they are a view's and large enough to be worth one; null when no
// view could be made.
uint8_t* view_block(const uint8_t* bytes, size_t n) {
    os::ViewSource source;
    uint64_t file_offset;
    if (n < kSmallestView || !view_of(bytes, &source, &file_offset)) return nullptr;
    const os::View view = os::map_view(source, file_offset, n, picx::kByteSetHeader, false);
    if (view.bytes == nullptr) return nullptr;
    adopt_view(view, source, file_offset, 1);
    uint8_t* block = view.bytes - picx::kByteSetHeader;
    put_byte_set_header(block, n);
    return block;
}

// The stretch [start, start + count) of a byte set, clipped to its bytes;
// positions count from 1. 64-bit arithmetic: no int32 can wrap it.
CommandResult byte_set_stretch(const uint8_t* bytes, uint32_t length, int64_t start, int64_t count) {
    int64_t first = start < 1 ? 1 : start;
    int64_t end = start + count;  // one past the last position wanted
    if (end > int64_t(length) + 1) end = int64_t(length) + 1;
    CommandResult r;
    if (count < 1 || first >= end) return r;  // the empty byte set
    const uint8_t* from = bytes + (first - 1);
    const uint32_t n = static_cast<uint32_t>(end - first);
    uint8_t* view = view_block(from, n);
    r.eax = view != nullptr ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(view)) : new_byte_set(from, n);
    return r;
}

}  // namespace

CommandResult command_IntToText(const CommandArgs& args) {
    CommandResult r;
    r.eax = new_text(std::to_string(args.int32(0)));
    return r;
}

// Spaces: the buffer that a Windows function fills in (the folder chooser's
// path buffer). A count below 0 gives the empty text.
CommandResult command_BlankText(const CommandArgs& args) {
    const int32_t count = args.int32(0);
    CommandResult r;
    r.eax = new_text(std::string(count > 0 ? size_t(count) : 0, ' '));
    return r;
}

CommandResult command_IntToBytes(const CommandArgs& args) {
    const uint32_t v = static_cast<uint32_t>(args.int32(0));
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    CommandResult r;
    r.eax = new_byte_set(bytes, 4);
    return r;
}

// The number of the kind's width at the third argument's position (from 1;
// omitted: the first byte), little-endian; a byte the set does not have
// counts as zero. EAX/EDX the value, ECX the tag. A pass reads each header
// field so, straight from the file's bytes, rather than cutting it out first.
CommandResult command_BytesToNumber(const CommandArgs& args) {
    uint32_t length;
    const uint8_t* bytes = args.bytes(0, &length);
    const int32_t kind = args.int32(1);
    if (!args.omitted(2)) {
        const int64_t start = args.int32(2);
        if (start < 1 || start > int64_t(length)) {
            length = 0;
        } else {
            bytes += start - 1;
            length -= uint32_t(start - 1);
        }
    }
    static const uint32_t kWidths[] = {0, 1, 2, 4, 8, 4, 8};
    if (kind < picx::kKindByte || kind > picx::kKindDouble) {
        fatal_error(format_message("command BytesToNumber: kind %d is not a number kind (1 to 6)", kind));
    }
    // Byte by byte into the two halves: a field of a few bytes, no copy for it.
    const uint32_t width = std::min<uint32_t>(length, kWidths[kind]);
    CommandResult r;
    for (uint32_t i = 0; i < width && i < 4; ++i) r.eax |= uint32_t(bytes[i]) << (8 * i);
    for (uint32_t i = 4; i < width; ++i) r.edx |= uint32_t(bytes[i]) << (8 * (i - 4));
    r.ecx = picx::tag_of_kind(kind);
    return r;
}

CommandResult command_BytesLeft(const CommandArgs& args) {
    uint32_t length;
    const uint8_t* bytes = args.bytes(0, &length);
    return byte_set_stretch(bytes, length, 1, args.int32(1));
}

CommandResult command_BytesMid(const CommandArgs& args) {
    uint32_t length;
    const uint8_t* bytes = args.bytes(0, &length);
    return byte_set_stretch(bytes, length, args.int32(1), args.int32(2));
}

// 1-based position of the first occurrence at or after the third argument's
// position (from 1; omitted: the first byte); -1 when there is none, and for
// an empty pattern. A search through the run's content is a pass going from
// mark to mark: now and then it tells the host how far it has come and asks
// whether to stop (pass_stops_at), and it finds nothing more once a stop was
// heard.
CommandResult command_FindBytes(const CommandArgs& args) {
    uint32_t length, pattern_length;
    const uint8_t* bytes = args.bytes(0, &length);
    const uint8_t* pattern = args.bytes(1, &pattern_length);
    const int64_t start = args.omitted(2) ? 1 : std::max<int32_t>(args.int32(2), 1);
    CommandResult r;
    r.eax = uint32_t(-1);
    if (start > int64_t(length)) return r;
    Run& run = current_run();
    const bool pass = run.offset_in_content(bytes, length) == 0 && run.content_size() == length;
    const size_t from = size_t(start - 1);
    if (pass) {
        if (pass_stops_at(run, uint64_t(from))) return r;
        // A pass's next mark: the run's index knows where it is.
        MarkIndex& marks = run.marks();
        const int id = marks.pattern_id(pattern, pattern_length);
        if (id >= 0) {
            const size_t at = marks.next(id, from);
            if (at < length) r.eax = static_cast<uint32_t>(at + 1);
            return r;
        }
    }
    const size_t at = find_pattern(bytes + from, length - from, pattern, pattern_length);
    if (at != length - from) r.eax = static_cast<uint32_t>(from + at + 1);
    return r;
}

// n non-overlapping occurrences, found left to right, give n + 1 pieces, empty
// ones kept: piece k + 1 starts right after occurrence k. An empty delimiter
// occurs nowhere, so the whole content is the only piece. The marks are
// counted before anything is allocated; pieces of 64 KiB and more of a file's
// view are views of their own, the rest copies in one group of blocks.
CommandResult command_SplitBytes(const CommandArgs& args) {
    uint32_t length, delimiter_length;
    const uint8_t* bytes = args.bytes(0, &length);
    const uint8_t* delimiter = args.bytes(1, &delimiter_length);

    // Where the k-th piece starts and ends, found by walking the marks; the
    // walk is made twice (to count, then to place) so that nothing grows.
    auto next_mark = [&](size_t from) {
        return from >= length ? size_t(length) : from + find_pattern(bytes + from, length - from, delimiter, delimiter_length);
    };
    size_t marks = 0;
    for (size_t at = next_mark(0); at < length; at = next_mark(at + delimiter_length)) ++marks;
    const size_t pieces = marks + 1;
    if (pieces > (size_t(0x7FFFFFFF) - 8) / 4) out_of_memory();  // no ValueArray can count them

    const size_t head = 2 * sizeof(int32_t);
    uint8_t* array = static_cast<uint8_t*>(alloc_block(head + 4 * pieces));
    const int32_t shape[2] = {1, static_cast<int32_t>(pieces)};
    std::memcpy(array, shape, sizeof shape);
    auto set_piece = [&](size_t k, uint8_t* block) {
        const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
        std::memcpy(array + head + 4 * k, &word, 4);
    };

    // First the pieces that become views, and the room the others take.
    size_t copied_bytes = 0, copied = 0;
    {
        size_t start = 0, k = 0;
        for (size_t end = next_mark(0);; end = next_mark(start)) {
            const size_t n = end - start;
            uint8_t* view = view_block(bytes + start, n);
            set_piece(k, view);
            if (view == nullptr && n != 0) {
                copied_bytes += align4(picx::kByteSetHeader + n);
                ++copied;
            }
            if (end >= length) break;
            start = end + delimiter_length;
            ++k;
        }
    }
    uint8_t* group = copied != 0 ? alloc_block_group(copied_bytes, copied) : nullptr;
    size_t start = 0, k = 0;
    for (size_t end = next_mark(0);; end = next_mark(start)) {
        const size_t n = end - start;
        uint32_t word;
        std::memcpy(&word, array + head + 4 * k, 4);
        if (word == 0 && n != 0) {
            std::memcpy(put_byte_set_header(group, n), bytes + start, n);
            set_piece(k, group);
            group += align4(picx::kByteSetHeader + n);
        }
        if (end >= length) break;
        start = end + delimiter_length;
        ++k;
    }
    CommandResult r;
    r.eax = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(array));
    return r;
}

}  // namespace rtlib
