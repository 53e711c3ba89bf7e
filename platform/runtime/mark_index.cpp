// The run's mark index; see mark_index.h.
#include "platform/runtime/mark_index.h"

#include <algorithm>
#include <cstring>

#include "platform/runtime/picture_output.h"

namespace rtlib {

namespace {

// The file is read in stretches of this size, so that progress and a stop
// are seen while it is read.
constexpr size_t kStretch = size_t(4) << 20;

}  // namespace

void MarkIndex::clear() {
    bytes_ = nullptr;
    size_ = 0;
    noted_ = 0;
    patterns_.clear();
}

void MarkIndex::found(void* self, size_t pattern, size_t at) {
    MarkIndex& index = *static_cast<MarkIndex*>(self);
    Noted& noted = index.patterns_[pattern];
    if (noted.full) return;  // noted up to complete_to only
    if (index.noted_ == kMostNotedMarks) {
        noted.full = true;
        noted.complete_to = at;
        return;
    }
    noted.at.push_back(static_cast<uint32_t>(at));
    ++index.noted_;
}

static_assert(picx::pictures::kMostMarks <= kMostSearchPatterns, "every mark of the table fits in one search");

void MarkIndex::build(const uint8_t* bytes, size_t size, uint32_t formats) {
    clear();
    bytes_ = bytes;
    size_ = size;
    SearchPattern search[kMostSearchPatterns];
    for (size_t k = 0; k < picx::pictures::kFormatCount; ++k) {
        for (int& id : format_patterns_[k]) id = -1;
        if ((formats & (uint32_t(1) << k)) == 0) continue;
        size_t n = 0;
        for (const picx::pictures::Mark& mark : picx::pictures::format_marks(picx::pictures::kFormats[k])) {
            int id = pattern_id(mark.bytes, mark.size);  // WebP and ANI share "RIFF"
            if (id < 0) {
                id = int(patterns_.size());
                Noted noted;
                noted.pattern = SearchPattern{mark.bytes, mark.size};
                search[patterns_.size()] = noted.pattern;
                patterns_.push_back(std::move(noted));
            }
            if (n < kMostFormatMarks) format_patterns_[k][n++] = id;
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

int MarkIndex::pattern_id(const uint8_t* pattern, size_t size) const {
    for (size_t k = 0; k < patterns_.size(); ++k) {
        const SearchPattern& p = patterns_[k].pattern;
        if (p.size == size && std::memcmp(p.bytes, pattern, size) == 0) return int(k);
    }
    return -1;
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
    const size_t start = std::max(from, noted.complete_to);
    if (start >= size_) return size_;
    return start + find_pattern(bytes_ + start, size_ - start, noted.pattern.bytes, noted.pattern.size);
}

// A format the host did not choose has no marks noted: searched as it is.
size_t MarkIndex::next_mark(picx::pictures::Format format, size_t from, size_t* mark_size) {
    size_t best = size_;
    const picx::pictures::Marks marks = picx::pictures::format_marks(format);
    for (size_t n = 0; n < marks.count; ++n) {
        const picx::pictures::Mark& mark = marks.items[n];
        const int id = n < kMostFormatMarks ? format_patterns_[size_t(format)][n] : -1;
        const size_t at = id >= 0 ? next(id, from)
                                  : from >= size_ ? size_ : from + find_pattern(bytes_ + from, size_ - from, mark.bytes, mark.size);
        if (at < best) {
            best = at;
            *mark_size = mark.size;
        }
    }
    return best;
}

}  // namespace rtlib
