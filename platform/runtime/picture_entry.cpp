// What a picture's kind and header say of it; see picture_entry.h.
#include "platform/runtime/picture_entry.h"

#include <algorithm>
#include <cstring>

#include "platform/pictures/picture_rules.h"

namespace rtlib {

void read_picture_header(int32_t kind, const uint8_t* bytes, size_t length, PictureEntry* entry) {
    using namespace picx::pictures;
    Format format;
    bool known = format_of_kind(kind, &format);
    // A picture of no kind the writer named: the bytes' own mark says what they are.
    if (!known && length >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) {
        format = Format::kPng;
        known = true;
    } else if (!known && length >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        format = Format::kBmp;
        known = true;
    }
    if (!known) return;
    entry->format = format_info(format).name;
    const PictureSize size = picture_size(format, bytes, length);
    entry->width = size.width;
    entry->height = size.height;
}

}  // namespace rtlib

namespace rtlib {

uint64_t picture_hash(const DuplicateIndex::Piece* pieces, size_t count) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < count; ++i) {
        for (size_t k = 0; k < pieces[i].size; ++k) {
            h ^= pieces[i].bytes[k];
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

namespace {

// Whether two runs of pieces hold the same bytes (their lengths are equal).
bool same_bytes(const DuplicateIndex::Piece* a, size_t a_count, const DuplicateIndex::Piece* b, size_t b_count) {
    size_t i = 0, j = 0, at_a = 0, at_b = 0;
    for (;;) {
        while (i < a_count && at_a == a[i].size) ++i, at_a = 0;
        while (j < b_count && at_b == b[j].size) ++j, at_b = 0;
        if (i == a_count || j == b_count) return i == a_count && j == b_count;
        const size_t n = std::min(a[i].size - at_a, b[j].size - at_b);
        if (std::memcmp(a[i].bytes + at_a, b[j].bytes + at_b, n) != 0) return false;
        at_a += n;
        at_b += n;
    }
}

}  // namespace

const std::string* DuplicateIndex::find(const Piece* pieces, size_t count, uint64_t* hash, uint64_t* length) const {
    *length = 0;
    for (size_t i = 0; i < count; ++i) *length += pieces[i].size;
    *hash = picture_hash(pieces, count);
    const auto range = by_hash_.equal_range(*hash);
    for (auto it = range.first; it != range.second; ++it) {
        const Record& r = records_[it->second];
        if (r.length != *length) continue;
        // A copy's bytes are found afresh: the records move as they grow.
        const Piece copy{reinterpret_cast<const uint8_t*>(r.copy.data()), r.copy.size()};
        const bool same = r.in_view ? same_bytes(r.pieces.data(), r.pieces.size(), pieces, count)
                                    : same_bytes(&copy, 1, pieces, count);
        if (same) return &r.name;
    }
    return nullptr;
}

void DuplicateIndex::add(const std::string& name, const Piece* pieces, size_t count, uint64_t hash, uint64_t length,
                         bool in_view) {
    Record r{hash, length, name, in_view, {}, {}};
    if (in_view) {
        r.pieces.assign(pieces, pieces + count);
    } else {
        r.copy.reserve(size_t(length));
        for (size_t i = 0; i < count; ++i) r.copy.append(reinterpret_cast<const char*>(pieces[i].bytes), pieces[i].size);
    }
    records_.push_back(std::move(r));
    by_hash_.emplace(hash, records_.size() - 1);
}

void DuplicateIndex::clear() {
    records_.clear();
    by_hash_.clear();
}

}  // namespace rtlib
