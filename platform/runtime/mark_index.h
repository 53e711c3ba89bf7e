// Where the marks of a run's chosen formats stand in its content, found in
// one read of the file. Every pass goes from mark to mark through the whole
// file (the program's PNG and BMP passes by FindBytes, the runtime's passes
// of the other formats); searching the file once for each would read it nine
// times. The index reads it once, when the first pass asks, and answers each
// "next mark at or after" from the offsets it noted.
//
// It notes every occurrence, overlapping ones too, so an answer is exactly
// the search's. What it notes is bounded: past kMostNotedMarks in all (a file
// made of little but marks), a pattern is noted only up to the offset where
// its list was full, and beyond that each question is searched for directly,
// as without an index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pictures/picture_rules.h"
#include "platform/runtime/byte_search.h"

namespace rtlib {

class MarkIndex {
public:
    static constexpr size_t kMostNotedMarks = size_t(1) << 22;  // 16 MiB of offsets

    // The marks of the formats whose bits `formats` holds (bit k: kFormats[k]),
    // in bytes[0, size), found now; reports progress and gives up (as a search
    // does) once the run is to stop.
    void build(const uint8_t* bytes, size_t size, uint32_t formats);
    bool built() const { return bytes_ != nullptr; }
    void clear();

    // The index's number for the pattern, or -1 when it is not one of its marks.
    int pattern_id(const uint8_t* pattern, size_t size) const;
    // The first occurrence of pattern `id` at or after `from`; the content's
    // size when there is none.
    size_t next(int id, size_t from);
    // The first mark of the format at or after `from` (the earliest of its
    // marks, with its length in *mark_size); the size when there is none.
    size_t next_mark(picx::pictures::Format format, size_t from, size_t* mark_size);

private:
    struct Noted {
        SearchPattern pattern;
        std::vector<uint32_t> at;  // ascending
        size_t complete_to = 0;    // every occurrence that starts before this is in `at`
        bool full = false;         // complete_to is where the list was full
        size_t cursor = 0;         // where the last answer stood in `at`: passes ask in order
    };
    static void found(void* self, size_t pattern, size_t at);

    const uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    size_t noted_ = 0;
    std::vector<Noted> patterns_;
    // Each format's marks by their numbers in patterns_ (-1: none, or not chosen).
    static constexpr size_t kMostFormatMarks = picx::pictures::kMostRowMarks;  // an SVG has five
    int format_patterns_[picx::pictures::kFormatCount][kMostFormatMarks];
};

}  // namespace rtlib
