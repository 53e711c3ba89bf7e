// Where the marks of a run's chosen formats stand in its content, found in
// one read of the file. Every pass goes from mark to mark through the whole
// file (the program's PNG and BMP passes by FindBytes, the runtime's passes
// of the other formats); searching the file once for each would read it nine
// times. The index reads it once, when the first pass asks, and answers each
// "next mark at or after" from the offsets it noted.
//
// A mark the program's passes search for is noted at every occurrence,
// overlapping ones too, so that FindBytes answers exactly as a search. A mark
// that only the runtime's passes walk, each of a row with one mark, a first
// look and no row it yields to (ICO's and CUR's 00 00 01 00 and 00 00 02 00,
// "RIFF", "icns", the JPEG 2000 and JPEG XL signatures, J2K's FF 4F FF 51,
// "ftyp"), is screened while the file is read: the pass's own walk over it
// (left to right, not overlapping) is made then, and a mark that every format
// of it refuses at the first look (taken at the picture's start, mark_offset
// before the mark) is only counted, so that the pass stops at the few that
// may start a picture and still knows every piece's number. Executables hold
// millions of such marks, nearly none of which starts a picture.
//
// What the index notes is bounded: past kMostNotedMarks in all (a file made
// of little but marks), a pattern is noted only up to the offset where its
// list was full, and beyond that each question is searched for directly, as
// without an index (a screened pattern's walk counting on from there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pictures/picture_rules.h"
#include "platform/runtime/byte_search.h"

namespace rtlib {

// A pass's walk over its format's marks, as the pass cuts the file: left to
// right, each next mark at or after the end of the one before. `piece` is the
// piece that follows the mark: k + 1 at the k-th mark, counting the marks the
// walk passed over unseen.
struct MarkWalk {
    size_t at = 0;         // the mark the walk stands at
    size_t mark_size = 0;  // its length
    size_t piece = 1;      // 1 before the first mark
    // Where the walk goes on: the next search's start, or the next noted mark.
    size_t from = 0, cursor = 0;
    bool beyond = false;  // past what a screened pattern noted
};

class MarkIndex {
public:
    static constexpr size_t kMostNotedMarks = size_t(1) << 22;  // in all the patterns' lists

    // The marks of the formats whose bits `formats` holds (bit k: kFormats[k]),
    // in bytes[0, size), found now; reports progress and gives up (as a search
    // does) once the run is to stop.
    void build(const uint8_t* bytes, size_t size, uint32_t formats);
    bool built() const { return bytes_ != nullptr; }
    void clear();

    // The index's number for the pattern, or -1 when it is none of the marks
    // it notes at every occurrence (a screened mark is one of those only to
    // the walks of its formats).
    int pattern_id(const uint8_t* pattern, size_t size) const;
    // The first occurrence of pattern `id` at or after `from`; the content's
    // size when there is none.
    size_t next(int id, size_t from);
    // The first mark of the format at or after `from` (the earliest of its
    // marks, with its length in *mark_size); the size when there is none.
    size_t next_mark(picx::pictures::Format format, size_t from, size_t* mark_size);
    // The walk's next mark of the format: every mark of it, except that past a
    // screened one that the format's first look refuses (counting its
    // piece), and none closer than the row's mark_offset to the start (no
    // picture's, nor a piece's). False at the content's end.
    bool walk(picx::pictures::Format format, MarkWalk* walk);

private:
    struct Noted {
        SearchPattern pattern;
        std::vector<uint32_t> at;  // ascending
        size_t complete_to = 0;    // every occurrence that starts before this is in `at` (screened: that may start one)
        bool full = false;         // complete_to is where the list was full
        size_t cursor = 0;         // where the last answer stood in `at`: passes ask in order
        // A screened pattern: bit k, kFormats[k] walks it and looks first.
        uint32_t screened_for = 0;
        const picx::pictures::FormatInfo* looking[picx::pictures::kFormatCount] = {};  // their rows
        size_t looks = 0;
        std::vector<uint32_t> ordinal;  // with `at`: each mark's number in the walk (from 1)
        size_t walked = 0;              // the walk's marks before complete_to
        size_t walk_from = 0;           // the walk's next mark starts here or later
        size_t mark_offset = 0;         // its formats' (one for all): a picture starts this far before its mark
    };
    static void found(void* self, size_t pattern, const size_t* offsets, size_t count);
    int noted_id(const uint8_t* pattern, size_t size) const;
    size_t search(const SearchPattern& pattern, size_t from) const;

    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    size_t noted_ = 0;
    std::vector<Noted> patterns_;
    // Each format's marks by their numbers in patterns_ (-1: none, or not chosen).
    int format_patterns_[picx::pictures::kFormatCount][picx::pictures::kMostMarks];
};

}  // namespace rtlib
