// What a run records about one picture it writes (or, listing, would write):
// the rows of a listing and the counts of a summary come from these. Pictures
// found another way (a resource table, say) fill the same entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/system/program_text.h"

namespace rtlib {

struct PictureEntry {
    std::string name;     // the file name the run gives it: Img_2.png
    int64_t offset = -1;  // where its bytes lie in the file; -1 when not known
    uint64_t length = 0;
    std::string format;   // "png", "bmp", "gif", ...; empty when it is of no known kind
    uint32_t width = 0;   // from the picture's header; 0 x 0 when not known
    uint32_t height = 0;
    text::ProgramText path;  // the written file, as the program names it; empty when nothing was written
    text::ProgramText source;  // the file it came from, as given or found (set by the run)
    // For a picture that a resource table names: its type, name and language.
    std::string resource_type;
    std::string resource_name;
    std::string resource_language;
    // The name of the first picture of the same file whose bytes are exactly
    // these; empty for the first of its kind (see DuplicateIndex).
    std::string duplicate_of;
};

// The format and size of a picture of `kind` (picx::PictureKind, as the
// program's passes name it when they write; any other number, as for
// WriteFileBytes: the bytes' own mark, PNG or BMP, says what it is), the
// size its own header gives (0 x 0 where it gives none). Leaves the entry as
// it is for a picture of no known kind.
void read_picture_header(int32_t kind, const uint8_t* bytes, size_t length, PictureEntry* entry);

// The distinct pictures one file's run has put out, to say which later
// picture is byte for byte one of them. Each distinct picture keeps a small
// record: its hash, its length, its name and where its bytes are. Bytes that
// lie in the run's view of the file are pointed at (the index is cleared
// before that view goes); others (a resource step's rebuilt icons) are kept as
// a copy. A hash only finds the candidates: a duplicate is said only after
// its bytes compare equal, so a collision never makes one.
// NOTE: the copies of rebuilt pictures stay for the file's run; they are
// a small part of the file's size in any real image.
class DuplicateIndex {
public:
    struct Piece {
        const uint8_t* bytes;
        size_t size;
    };
    // The name of an earlier picture with exactly these bytes, or null; the
    // bytes' hash and length, for add.
    const std::string* find(const Piece* pieces, size_t count, uint64_t* hash, uint64_t* length) const;
    // Records a distinct picture, found by find to be new, under its name;
    // `in_view`: its bytes lie in a view that outlives the index's records.
    void add(const std::string& name, const Piece* pieces, size_t count, uint64_t hash, uint64_t length,
             bool in_view);
    void clear();
    size_t size() const { return records_.size(); }

private:
    struct Record {
        uint64_t hash;
        uint64_t length;
        std::string name;
        bool in_view;
        std::vector<Piece> pieces;  // into the view, when in_view
        std::string copy;           // else the bytes themselves
    };
    std::vector<Record> records_;
    std::unordered_multimap<uint64_t, size_t> by_hash_;
};

// A 64-bit FNV-1a hash of the pieces' bytes, in order.
uint64_t picture_hash(const DuplicateIndex::Piece* pieces, size_t count);

}  // namespace rtlib
