// The commands on numbers, texts and byte sets. None of them reads outside
// the bytes it was given: counts and positions outside a byte set give what is
// there (possibly nothing), and an empty result is the empty byte set (null).
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/byte_search.h"
#include "platform/runtime/commands.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/program.h"

namespace rtlib {

namespace {

size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

// A stretch view costs a mapping; below this size copying the bytes is cheaper.
constexpr size_t kSmallestView = 64 * 1024;
// A piece of a split view costs no mapping but a copied page for its header;
// below this size copying the piece costs less memory than that page.
constexpr size_t kSmallestPieceView = 4096;

// A search through a view gives back the pages it has read as it goes (the
// resident set would hold a second copy of the file otherwise: the content's
// view beside the views of its pieces). Only whole pages within one block's
// bytes: no header lies there, as each lies right before its own bytes and
// the pieces of one view are kept apart.
class ReadBehind {
public:
    explicit ReadBehind(const uint8_t* bytes) : bytes_(bytes) {
        os::ViewSource source;
        uint64_t offset;
        view_ = view_of(bytes, &source, &offset);
    }
    // The bytes before `end` have been read.
    void read_to(size_t end, bool last = false) {
        if (!view_ || end <= dropped_ || (!last && end - dropped_ < kStep)) return;
        os::drop_pages(bytes_ + dropped_, end - dropped_);
        dropped_ = end;
    }

private:
    static constexpr size_t kStep = size_t(16) << 20;
    const uint8_t* bytes_;
    bool view_ = false;
    size_t dropped_ = 0;
};

// A ByteSet block of the `n` bytes at `bytes`, as a view of the file they lie
// in when they are a view's and large enough to be worth one; null when no
// view could be made.
uint8_t* view_block(const uint8_t* bytes, size_t n) {
    os::ViewSource source;
    uint64_t file_offset;
    if (n < kSmallestView || !view_of(bytes, &source, &file_offset)) return nullptr;
    const os::View view = os::map_view(source, file_offset, n, picx::kByteSetHeader);
    if (view.bytes == nullptr) return nullptr;
    adopt_view(view, source, file_offset, 1);
    uint8_t* block = view.bytes - picx::kByteSetHeader;
    put_byte_set_header(block, n);
    return block;
}

// Makes the pieces [starts[i], starts[i] + lengths[i]) of view bytes that lie
// at `file_offset` in the file blocks of one view of the file: the
// view spans them all, and each piece's header is written right before it,
// into the view's copy-on-write page there. False, with nothing made, when
// the view cannot be mapped. The caller keeps the pieces far enough apart
// that no header falls on another piece of the same view.
bool pieces_in_one_view(os::ViewSource source, uint64_t file_offset,
                        const std::vector<size_t>& starts, const std::vector<size_t>& lengths,
                        const std::function<void(size_t, uint8_t*)>& place) {
    if (starts.empty()) return true;
    const size_t first = starts.front(), end = starts.back() + lengths.back();
    const os::View view = os::map_view(source, file_offset + first, end - first, picx::kByteSetHeader);
    if (view.bytes == nullptr) return false;
    adopt_view(view, source, file_offset + first, starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        uint8_t* block = view.bytes + (starts[i] - first) - picx::kByteSetHeader;
        put_byte_set_header(block, lengths[i]);
        place(i, block);
    }
    return true;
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
    r.eax = new_text(format_message("%d", args.int32(0)));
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

// The number of the kind's width at the start of the bytes, little-endian; a
// byte the set does not have counts as zero. EAX/EDX the value, ECX the tag.
CommandResult command_BytesToNumber(const CommandArgs& args) {
    uint32_t length;
    const uint8_t* bytes = args.bytes(0, &length);
    const int32_t kind = args.int32(1);
    static const uint32_t kWidths[] = {0, 1, 2, 4, 8, 4, 8};
    if (kind < picx::kKindByte || kind > picx::kKindDouble) {
        fatal_error(format_message("command BytesToNumber: kind %d is not a number kind (1 to 6)", kind));
    }
    uint8_t value[8] = {0};
    std::memcpy(value, bytes, std::min<uint32_t>(length, kWidths[kind]));
    CommandResult r;
    r.eax = uint32_t(value[0]) | uint32_t(value[1]) << 8 | uint32_t(value[2]) << 16 | uint32_t(value[3]) << 24;
    r.edx = uint32_t(value[4]) | uint32_t(value[5]) << 8 | uint32_t(value[6]) << 16 | uint32_t(value[7]) << 24;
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

// 1-based position of the first occurrence; -1 when there is none, and for
// an empty pattern.
CommandResult command_FindBytes(const CommandArgs& args) {
    uint32_t length, pattern_length;
    const uint8_t* bytes = args.bytes(0, &length);
    const uint8_t* pattern = args.bytes(1, &pattern_length);
    const size_t at = find_pattern(bytes, length, pattern, pattern_length);
    const size_t read = at == length ? length : at + pattern_length;
    if (read >= kSmallestView) ReadBehind(bytes).read_to(read, true);  // short reads cost less than the call
    CommandResult r;
    r.eax = at == length ? uint32_t(-1) : static_cast<uint32_t>(at + 1);
    return r;
}

// n non-overlapping occurrences, found left to right, give n + 1 pieces, empty
// ones kept: piece k + 1 starts right after occurrence k. An empty delimiter
// occurs nowhere, so the whole content is the only piece.
CommandResult command_SplitBytes(const CommandArgs& args) {
    uint32_t length, delimiter_length;
    const uint8_t* bytes = args.bytes(0, &length);
    const uint8_t* delimiter = args.bytes(1, &delimiter_length);

    std::vector<uint32_t> marks;  // offset of each occurrence
    ReadBehind reading(bytes);
    for (size_t from = 0; from < length;) {
        const size_t at = find_pattern(bytes + from, length - from, delimiter, delimiter_length);
        if (at == length - from) break;
        marks.push_back(static_cast<uint32_t>(from + at));
        from += at + delimiter_length;
        reading.read_to(from);
    }
    reading.read_to(length, true);

    const size_t pieces = marks.size() + 1;
    auto piece_start = [&](size_t k) { return k == 0 ? size_t(0) : size_t(marks[k - 1]) + delimiter_length; };
    auto piece_end = [&](size_t k) { return k < marks.size() ? size_t(marks[k]) : size_t(length); };

    const size_t head = 2 * sizeof(int32_t);
    uint8_t* array = static_cast<uint8_t*>(alloc_block(head + 4 * pieces));
    const int32_t shape[2] = {1, static_cast<int32_t>(pieces)};
    std::memcpy(array, shape, sizeof shape);
    auto set_piece = [&](size_t k, uint8_t* block) {
        const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
        std::memcpy(array + head + 4 * k, &word, 4);
    };

    // The pieces of a file's content are views of the file where they are
    // large enough: two views of the stretch the pieces span, the pieces
    // taking turns, so that each piece's header lands on bytes (of the mark
    // and the piece before) that belong to the other view. That costs two
    // mappings whatever the number of pieces, and no copy of the file. The
    // other pieces are copied into one group of blocks, each still released
    // on its own.
    std::vector<bool> placed(pieces, false);
    os::ViewSource source;
    uint64_t file_offset;
    if (length >= kSmallestPieceView && view_of(bytes, &source, &file_offset)) {
        std::vector<size_t> starts[2], lengths[2], which[2];
        for (size_t k = 0; k < pieces; ++k) {
            const size_t start = piece_start(k), n = piece_end(k) > start ? piece_end(k) - start : 0;
            if (n < kSmallestPieceView) continue;
            const size_t turn = (starts[0].size() + starts[1].size()) % 2;
            starts[turn].push_back(start);
            lengths[turn].push_back(n);
            which[turn].push_back(k);
        }
        for (int turn = 0; turn < 2; ++turn) {
            pieces_in_one_view(source, file_offset, starts[turn], lengths[turn], [&](size_t i, uint8_t* block) {
                set_piece(which[turn][i], block);
                placed[which[turn][i]] = true;
            });
        }
    }
    size_t total = 0, blocks = 0;
    std::vector<size_t> copied;
    for (size_t k = 0; k < pieces; ++k) {
        const size_t start = piece_start(k), n = piece_end(k) > start ? piece_end(k) - start : 0;
        if (placed[k]) continue;
        set_piece(k, nullptr);
        if (n == 0) continue;
        copied.push_back(k);
        total += align4(picx::kByteSetHeader + n);
        ++blocks;
    }
    uint8_t* group = blocks != 0 ? alloc_block_group(total, blocks) : nullptr;
    for (size_t k : copied) {
        const size_t start = piece_start(k), n = piece_end(k) - start;
        std::memcpy(put_byte_set_header(group, n), bytes + start, n);
        set_piece(k, group);
        group += align4(picx::kByteSetHeader + n);
    }
    CommandResult r;
    r.eax = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(array));
    return r;
}

}  // namespace rtlib
