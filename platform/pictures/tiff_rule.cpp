// The TIFF rule (see picture_rules.h): a header in either byte order, classic
// or BigTIFF, then the chain of image file directories (IFDs) it starts, with
// the directories their entries point to (SubIFDs, the EXIF, GPS and
// interoperability IFDs), each with its own chain. A TIFF has no end of its
// own: its bytes are wherever its directories point, in any order. The
// picture ends at the farthest byte that a directory, a value stored outside
// its entry, a strip, a tile or an old-style JPEG stream reaches; every one
// of them must lie inside the limit, so a file cut short is no picture.
// TIFF-based raw files (DNG and the like) keep their data in the same
// strips, tiles and sub-directories.
//
// Decisions where the format leaves a choice:
// - The first directory must describe an image: a width and a height above
//   0 and strips or tiles. The EXIF block of every camera JPEG starts with a
//   TIFF header whose first directory holds neither; those are no TIFFs.
// - Offsets and byte counts come in pairs (strips 273/279, tiles 324/325,
//   free space 288/289, an old-style JPEG stream 513/514), and a pair is
//   whole: the same number of each, of an integer type. A strip or tile of 0
//   bytes (a sparse tile) reaches nothing. NOTE: the oldest writers left out
//   StripByteCounts for a single uncompressed strip; such a file's end cannot
//   be told from its directories, and it is refused.
// - An entry of a type this rule does not know has a value of unknown size;
//   it is passed over, as readers do.
// - Loops are refused: a chain of directories that comes back to one of its
//   own (found without memory by tortoise and hare: the tortoise jumps to the
//   hare at each power of two), and a sub-directory that is one of the
//   directories above it. Sub-directories go at most kDeepest levels down,
//   and a TIFF has at most kMostDirectories directories and kMostEntries
//   entries in one; more is no real file's.
// - Writers keep values at even offsets (exiftool among them): where the
//   farthest byte ends at an odd offset and a zero follows, that pad byte is
//   the TIFF's too. NOTE: a TIFF without the pad followed by a zero byte of
//   other data takes that byte.
// - The size is the first directory's ImageWidth (256) and ImageLength (257).
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

enum : uint32_t {
    kImageWidth = 256,
    kImageLength = 257,
    kStripOffsets = 273,
    kStripByteCounts = 279,
    kFreeOffsets = 288,
    kFreeByteCounts = 289,
    kTileOffsets = 324,
    kTileByteCounts = 325,
    kSubIfds = 330,
    kJpegInterchangeFormat = 513,
    kJpegInterchangeFormatLength = 514,
    kExifIfd = 34665,
    kGpsIfd = 34853,
    kInteropIfd = 40965,
};

enum : uint32_t { kShort = 3, kLong = 4, kIfd = 13, kLong8 = 16, kIfd8 = 18 };

constexpr size_t kDeepest = 4;                 // IFD0 → SubIFD → EXIF → interoperability is 3
constexpr uint64_t kMostDirectories = 1 << 16;  // multi-page files of thousands of pages exist
constexpr uint64_t kMostEntries = 4096;         // a real directory holds tens

// The bytes of one value of each type; 0 for a type this rule does not know.
uint32_t type_size(uint32_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;          // BYTE, ASCII, SBYTE, UNDEFINED
        case 3: case 8: return 2;                          // SHORT, SSHORT
        case 4: case 9: case 11: case 13: return 4;        // LONG, SLONG, FLOAT, IFD
        case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
        default: return 0;
    }
}

// The offset/byte-count pairs whose bytes are part of the file.
struct PairTags {
    uint32_t offsets, counts;
};
constexpr PairTags kPairs[] = {
    {kStripOffsets, kStripByteCounts},
    {kTileOffsets, kTileByteCounts},
    {kFreeOffsets, kFreeByteCounts},
    {kJpegInterchangeFormat, kJpegInterchangeFormatLength},
};
constexpr size_t kPairCount = sizeof kPairs / sizeof kPairs[0];

// One entry as the walk reads it: where its values are and how many.
struct Entry {
    uint32_t tag = 0, type = 0;
    uint64_t count = 0;
    uint64_t values = 0;  // where the values start, from the header
    bool present = false;
};

class Walk {
public:
    explicit Walk(Span b) : b_(b) {}

    // Reads the header; false when it is none.
    bool header() {
        if (!b_.has(0, 8)) return false;
        if (b_.u8(0) == 'I' && b_.u8(1) == 'I') {
            big_endian_ = false;
        } else if (b_.u8(0) == 'M' && b_.u8(1) == 'M') {
            big_endian_ = true;
        } else {
            return false;
        }
        const uint32_t version = u16(2);
        if (version == 42) {
            big_ = false;
            first_ = u32(4);
            end_ = 8;
        } else if (version == 43) {
            if (!b_.has(0, 16) || u16(4) != 8 || u16(6) != 0) return false;
            big_ = true;
            first_ = u64(8);
            end_ = 16;
        } else {
            return false;
        }
        return first_ >= end_;
    }

    // The whole walk: the chain from the first directory and everything it
    // points to; the picture's length, or 0.
    size_t length() {
        if (!header()) return 0;
        uint64_t path[kDeepest + 1];
        if (!chain(first_, 0, path, true)) return 0;
        // Writers keep every value at an even offset: a strip or value of odd
        // length that ends the file is followed by the zero that pads it.
        if (end_ % 2 != 0 && b_.has(size_t(end_), 1) && b_.u8(size_t(end_)) == 0) ++end_;
        return size_t(end_);
    }

    // The first directory's width and height, read inside the bytes.
    PictureSize first_size() {
        PictureSize size;
        if (!header()) return size;
        uint64_t entries = 0, at = 0;
        if (!directory_head(first_, &entries, &at)) return size;
        for (uint64_t i = 0; i < entries; ++i, at += entry_size()) {
            const Entry e = entry(size_t(at));
            if (!e.present || e.count == 0 || (e.type != kShort && e.type != kLong) || !has(e.values, type_size(e.type))) continue;
            if (e.tag == kImageWidth) size.width = uint32_t(value(e, 0));
            if (e.tag == kImageLength) size.height = uint32_t(value(e, 0));
        }
        return size;
    }

private:
    uint32_t u16(size_t at) const { return big_endian_ ? b_.be16(at) : b_.le16(at); }
    uint32_t u32(size_t at) const { return big_endian_ ? b_.be32(at) : b_.le32(at); }
    uint64_t u64(size_t at) const {
        const uint64_t first = u32(at), second = u32(at + 4);
        return big_endian_ ? first << 32 | second : second << 32 | first;
    }
    // An offset or a count field: 4 bytes in a classic TIFF, 8 in a BigTIFF.
    uint64_t word(size_t at) const { return big_ ? u64(at) : u32(at); }
    size_t word_size() const { return big_ ? 8 : 4; }
    size_t entry_size() const { return big_ ? 20 : 12; }
    size_t count_size() const { return big_ ? 8 : 2; }

    bool has(uint64_t at, uint64_t count) const { return at <= b_.size && count <= b_.size - at; }
    void reach(uint64_t end) {
        if (end > end_) end_ = end;
    }

    // A directory's entry count and where its entries start, when the
    // directory lies inside the bytes and holds 1 to kMostEntries entries.
    bool directory_head(uint64_t at, uint64_t* entries, uint64_t* first_entry) const {
        if (at < (big_ ? 16u : 8u) || !has(at, count_size())) return false;
        const uint64_t count = big_ ? u64(size_t(at)) : u16(size_t(at));
        if (count == 0 || count > kMostEntries) return false;
        if (!has(at + count_size(), count * entry_size() + word_size())) return false;
        *entries = count;
        *first_entry = at + count_size();
        return true;
    }
    // Where the next directory of the chain is (0: none); the head is whole.
    uint64_t next_of(uint64_t first_entry, uint64_t entries) const { return word(size_t(first_entry + entries * entry_size())); }

    Entry entry(size_t at) const {
        Entry e;
        e.tag = u16(at);
        e.type = u16(at + 2);
        e.count = word(at + 4);
        const uint32_t size = type_size(e.type);
        if (size == 0 || e.count > b_.size / size) return e;  // unknown, or more than the bytes hold: present stays false
        const size_t value_at = at + 4 + word_size();
        e.values = e.count * size <= word_size() ? value_at : word(value_at);
        e.present = true;
        return e;
    }
    // The entry's i-th value as an unsigned integer (an integer type's).
    uint64_t value(const Entry& e, uint64_t i) const {
        const size_t at = size_t(e.values + i * type_size(e.type));
        switch (e.type) {
            case kShort: return u16(at);
            case kLong: case kIfd: return u32(at);
            default: return u64(at);
        }
    }
    static bool integer(uint32_t type, bool offsets) {
        return type == kShort || type == kLong || type == kLong8 || (offsets && (type == kIfd || type == kIfd8));
    }

    // The chain of directories from `at`, `depth` levels below the first
    // chain, `path` holding the directories above it.
    bool chain(uint64_t at, size_t depth, uint64_t* path, bool first) {
        uint64_t tortoise = at, power = 1, since = 0;
        for (bool head = true; at != 0; head = false) {
            if (!head) {
                if (at == tortoise) return false;  // the chain came back
                if (++since == power) {
                    tortoise = at;
                    power *= 2;
                    since = 0;
                }
            }
            for (size_t d = 0; d < depth; ++d) {
                if (path[d] == at) return false;  // a directory inside itself
            }
            path[depth] = at;
            uint64_t next = 0;
            if (!directory(at, depth, path, first, &next)) return false;
            first = false;
            at = next;
        }
        return true;
    }

    bool directory(uint64_t at, size_t depth, uint64_t* path, bool first, uint64_t* next) {
        uint64_t entries = 0, first_entry = 0;
        if (!b_.step() || ++directories_ > kMostDirectories || !directory_head(at, &entries, &first_entry)) return false;
        reach(first_entry + entries * entry_size() + word_size());
        *next = next_of(first_entry, entries);
        Entry pairs[kPairCount][2];
        bool wide = false, tall = false;
        uint64_t sub_at = 0;  // the sub-directories' entries, walked once this directory is done
        for (uint64_t i = 0; i < entries; ++i) {
            const size_t e_at = size_t(first_entry + i * entry_size());
            if (!b_.step()) return false;
            const Entry e = entry(e_at);
            if (!e.present) {
                if (type_size(e.type) != 0) return false;  // a count past the bytes
                continue;
            }
            const uint64_t bytes = e.count * type_size(e.type);
            if (!has(e.values, bytes)) return false;
            reach(e.values + bytes);
            for (size_t p = 0; p < kPairCount; ++p) {
                if (e.tag == kPairs[p].offsets) pairs[p][0] = e;
                if (e.tag == kPairs[p].counts) pairs[p][1] = e;
            }
            if ((e.tag == kImageWidth || e.tag == kImageLength) && e.count >= 1 && (e.type == kShort || e.type == kLong) &&
                value(e, 0) != 0) {
                (e.tag == kImageWidth ? wide : tall) = true;
            }
            if (is_sub_directory(e.tag) && sub_at == 0) sub_at = e_at;
        }
        bool image = false;
        for (size_t p = 0; p < kPairCount; ++p) {
            const Entry& offsets = pairs[p][0];
            const Entry& counts = pairs[p][1];
            if (!offsets.present && !counts.present) continue;
            if (!offsets.present || !counts.present || offsets.count != counts.count || !integer(offsets.type, false) ||
                !integer(counts.type, false)) {
                return false;
            }
            for (uint64_t i = 0; i < offsets.count; ++i) {
                if (i % 64 == 0 && !b_.step()) return false;
                const uint64_t from = value(offsets, i), length = value(counts, i);
                if (length == 0) continue;
                if (!has(from, length)) return false;
                reach(from + length);
            }
            if (p < 2 && offsets.count > 0) image = true;  // strips or tiles
        }
        if (first && !(wide && tall && image)) return false;
        if (sub_at == 0) return true;
        if (depth == kDeepest) return false;
        for (uint64_t i = (sub_at - first_entry) / entry_size(); i < entries; ++i) {
            const Entry e = entry(size_t(first_entry + i * entry_size()));
            if (!is_sub_directory(e.tag)) continue;
            if (!integer(e.type, true)) return false;
            for (uint64_t k = 0; k < e.count; ++k) {
                if (!chain(value(e, k), depth + 1, path, false)) return false;
            }
        }
        return true;
    }
    static bool is_sub_directory(uint32_t tag) {
        return tag == kSubIfds || tag == kExifIfd || tag == kGpsIfd || tag == kInteropIfd;
    }

    Span b_;
    bool big_endian_ = false, big_ = false;
    uint64_t first_ = 0, end_ = 0, directories_ = 0;
};

}  // namespace

bool tiff_may_start(const uint8_t* mark, size_t room) {
    const bool big_endian = mark[0] == 'M';
    const auto u32 = [&](size_t at) { return big_endian ? load_u32be(mark + at) : load_u32le(mark + at); };
    if ((big_endian ? mark[3] : mark[2]) == 42) {
        const uint32_t first = u32(4);
        return first >= 8 && first < room;
    }
    // BigTIFF: the offsets' size 8, a reserved 0, the first directory's high word within a 32-bit size.
    const uint32_t sizes = u32(4);
    return sizes == (big_endian ? 0x00080000u : 8u) && room >= 16;
}

size_t tiff_length(Span b) { return Walk(b).length(); }

PictureSize tiff_size(Span b) { return Walk(b).first_size(); }

}  // namespace picx::pictures::rules
