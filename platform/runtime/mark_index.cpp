// The run's mark index; see mark_index.h.
#include "platform/runtime/mark_index.h"

#include <algorithm>
#include <cstring>

#include "format/value_model.h"
#include "platform/runtime/picture_output.h"

namespace rtlib {

namespace {

using picx::pictures::Format;

// The file is read in stretches of this size, so that progress and a stop
// are seen while it is read.
constexpr size_t kStretch = size_t(4) << 20;

// Every distinct mark of the table has its place in one search.
static_assert(picx::pictures::kMostTableMarks <= kMostSearchPatterns, "the table's marks fit one search");

// Whether the index may screen the format's marks: only the runtime's passes
// walk them (the program's PNG and BMP passes search by FindBytes, whose
// answers are every occurrence), its row has a first look to screen by, a
// look that refuses exactly where picture_length gives 0 without a step, and
// one mark, so that its walk is one pattern's. A row that yields to another
// (JPEG to MPO) is not screened: a mark its own look refuses may still start
// the other's picture, which its pass must step over.
bool screens(Format format) {
    const picx::pictures::FormatInfo& row = picx::pictures::format_info(format);
    return row.kind >= picx::kPictureGif && row.may_start != nullptr && row.marks.count == 1 && row.yields_to == 0;
}

}  // namespace

void MarkIndex::clear() {
    bytes_ = nullptr;
    size_ = 0;
    noted_ = 0;
    patterns_.clear();
}

void MarkIndex::found(void* self, size_t pattern, const size_t* offsets, size_t count) {
    MarkIndex& index = *static_cast<MarkIndex*>(self);
    Noted& noted = index.patterns_[pattern];
    for (size_t n = 0; n < count && !noted.full; ++n) {  // noted up to complete_to only
        const size_t at = offsets[n];
        if (noted.screened_for != 0) {
            if (at < noted.walk_from) continue;  // inside the mark before: no walk stops here
            if (at < noted.mark_offset) {
                // A picture would start before the file: the walk steps
                // over the mark and counts no piece for it.
                noted.walk_from = at + noted.pattern.size;
                continue;
            }
            // The rows' first looks, as picture_length takes them, from the
            // picture's start (WebP and ANI share "RIFF", HEIF and AVIF
            // "ftyp": a mark either may start is noted).
            const size_t start = at - noted.mark_offset, room = index.size_ - start;
            bool may_start = false;
            for (size_t r = 0; r < noted.looks && !may_start; ++r) {
                const picx::pictures::FormatInfo& row = *noted.looking[r];
                may_start = room >= row.least_size && row.may_start(index.bytes_ + start, room);
            }
            if (!may_start) {
                ++noted.walked;
                noted.walk_from = at + noted.pattern.size;
                continue;
            }
        }
        if (index.noted_ == kMostNotedMarks) {
            noted.full = true;
            noted.complete_to = at;
            break;
        }
        noted.at.push_back(static_cast<uint32_t>(at));
        ++index.noted_;
        if (noted.screened_for != 0) {
            noted.ordinal.push_back(static_cast<uint32_t>(++noted.walked));
            noted.walk_from = at + noted.pattern.size;
        }
    }
}

void MarkIndex::build(const uint8_t* bytes, size_t size, uint32_t formats) {
    clear();
    bytes_ = bytes;
    size_ = size;
    SearchPattern search[kMostSearchPatterns];
    // A pattern is screened only when every chosen format that has it walks
    // it in a runtime pass with a first look (WebP and ANI share "RIFF").
    uint32_t unscreened = 0;  // bit n: patterns_[n] is searched for by some pass
    for (size_t k = 0; k < picx::pictures::kFormatCount; ++k) {
        for (int& id : format_patterns_[k]) id = -1;
        if ((formats & (uint32_t(1) << k)) == 0) continue;
        const Format format = picx::pictures::kFormats[k];
        size_t n = 0;
        for (const picx::pictures::Mark& mark : picx::pictures::format_marks(format)) {
            int id = noted_id(mark.bytes, mark.size);
            if (id < 0) {
                id = int(patterns_.size());
                Noted noted;
                noted.pattern = SearchPattern{mark.bytes, mark.size};
                search[patterns_.size()] = noted.pattern;
                patterns_.push_back(std::move(noted));
            }
            if (screens(format)) {
                patterns_[size_t(id)].screened_for |= picx::pictures::format_bit(format);
            } else {
                unscreened |= uint32_t(1) << id;
            }
            format_patterns_[k][n++] = id;  // the table has at most kMostMarks
        }
    }
    for (size_t n = 0; n < patterns_.size(); ++n) {
        Noted& noted = patterns_[n];
        if ((unscreened & (uint32_t(1) << n)) != 0) noted.screened_for = 0;
        for (uint32_t bits = noted.screened_for; bits != 0; bits &= bits - 1) {
            noted.looking[noted.looks++] = &picx::pictures::format_info(picx::pictures::kFormats[__builtin_ctz(bits)]);
        }
        // One walk counts the pieces of every format of the pattern: they
        // must agree on where a picture starts (which marks count).
        if (noted.looks != 0) noted.mark_offset = noted.looking[0]->mark_offset;
        for (size_t r = 1; r < noted.looks; ++r) {
            if (noted.looking[r]->mark_offset != noted.mark_offset) {
                noted.screened_for = 0;
                noted.looks = 0;
                noted.mark_offset = 0;
            }
        }
    }
    size_t from = 0;
    for (; from < size && !stop_requested(); from += std::min(kStretch, size - from)) {
        report_progress(from);
        find_patterns(bytes, size, from, from + std::min(kStretch, size - from), search, patterns_.size(), &MarkIndex::found, this);
    }
    for (Noted& noted : patterns_) {
        if (!noted.full) noted.complete_to = from;
    }
}

int MarkIndex::noted_id(const uint8_t* pattern, size_t size) const {
    for (size_t k = 0; k < patterns_.size(); ++k) {
        const SearchPattern& p = patterns_[k].pattern;
        if (p.size == size && std::memcmp(p.bytes, pattern, size) == 0) return int(k);
    }
    return -1;
}

int MarkIndex::pattern_id(const uint8_t* pattern, size_t size) const {
    const int id = noted_id(pattern, size);
    return id >= 0 && patterns_[size_t(id)].screened_for == 0 ? id : -1;
}

size_t MarkIndex::search(const SearchPattern& pattern, size_t from) const {
    if (from >= size_) return size_;
    return from + find_pattern(bytes_ + from, size_ - from, pattern.bytes, pattern.size);
}

size_t MarkIndex::next(int id, size_t from) {
    Noted& noted = patterns_[size_t(id)];
    const std::vector<uint32_t>& at = noted.at;
    size_t i = noted.cursor;
    if (i > at.size() || (i > 0 && at[i - 1] >= from)) i = 0;  // asked further back: search the list from its start
    if (i < at.size() && at[i] < from) {
        // Passes go forward a few marks at a time: a short walk, else a binary search.
        const size_t walk_end = std::min(at.size(), i + 8);
        while (i < walk_end && at[i] < from) ++i;
        if (i == walk_end && i < at.size() && at[i] < from) {
            i = size_t(std::lower_bound(at.begin() + std::ptrdiff_t(i), at.end(), uint32_t(from)) - at.begin());
        }
    }
    noted.cursor = i;
    if (i < at.size()) return at[i];
    // Past what was noted: the file beyond is searched as it is.
    return search(noted.pattern, std::max(from, noted.complete_to));
}

// A format the host did not choose has no marks noted, and a screened mark's
// list holds only some of its occurrences: searched as they are.
size_t MarkIndex::next_mark(Format format, size_t from, size_t* mark_size) {
    size_t best = size_;
    const picx::pictures::Marks marks = picx::pictures::format_marks(format);
    for (size_t n = 0; n < marks.count; ++n) {
        const picx::pictures::Mark& mark = marks.items[n];
        const int id = n < picx::pictures::kMostMarks ? format_patterns_[size_t(format)][n] : -1;
        const size_t at = id >= 0 && patterns_[size_t(id)].screened_for == 0 ? next(id, from)
                                                                               : search(SearchPattern{mark.bytes, mark.size}, from);
        if (at < best) {
            best = at;
            *mark_size = mark.size;
        }
    }
    return best;
}

bool MarkIndex::walk(Format format, MarkWalk* walk) {
    const int id = format_patterns_[size_t(format)][0];
    if (id >= 0 && (patterns_[size_t(id)].screened_for & picx::pictures::format_bit(format)) != 0) {
        const Noted& noted = patterns_[size_t(id)];
        // A mark noted for another format of the pattern ("RIFF" of an ANI
        // for the WebP pass) is passed over as well.
        while (!walk->beyond && walk->cursor < noted.at.size()) {
            const size_t at = noted.at[walk->cursor], piece = noted.ordinal[walk->cursor] + 1;
            ++walk->cursor;
            if (noted.looks > 1 && !picx::pictures::passes_first_look(format, bytes_, size_, at - noted.mark_offset)) continue;
            walk->at = at;
            walk->piece = piece;
            walk->mark_size = noted.pattern.size;
            return true;
        }
        if (!walk->beyond) {
            // Past the noted marks (a full list, or a stop): the walk goes on
            // by searching, from the end of the last mark it made.
            walk->beyond = true;
            walk->piece = noted.walked + 1;
            walk->from = std::max(noted.complete_to, noted.walk_from);
        }
        size_t at = search(noted.pattern, walk->from);
        // A mark closer than mark_offset to the start counts no piece.
        while (at < size_ && at < noted.mark_offset) at = search(noted.pattern, at + noted.pattern.size);
        if (at >= size_) return false;
        walk->at = at;
        walk->mark_size = noted.pattern.size;
        walk->from = at + noted.pattern.size;
        ++walk->piece;
        return true;
    }
    const size_t offset = picx::pictures::format_info(format).mark_offset;
    size_t mark_size = 0, at = next_mark(format, walk->from, &mark_size);
    while (at < size_ && at < offset) at = next_mark(format, at + mark_size, &mark_size);  // as above
    if (at >= size_) return false;
    walk->at = at;
    walk->mark_size = mark_size;
    walk->from = at + mark_size;
    ++walk->piece;
    return true;
}

}  // namespace rtlib
