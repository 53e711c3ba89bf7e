// What a picture's kind and header say of it; see picture_entry.h.
#include "platform/runtime/picture_entry.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/pictures/picture_rules.h"

namespace rtlib {

std::string picture_file_name(int32_t kind, int64_t piece) {
    picx::pictures::Format format;
    if (!picx::pictures::format_of_kind(kind, &format)) return std::string();
    return "Img_" + std::to_string(piece) + "." + picx::pictures::format_info(format).extension;
}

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

namespace {

// Whether two runs of pieces hold the same bytes (their lengths are equal).
bool same_bytes(const os::Piece* a, size_t a_count, const os::Piece* b, size_t b_count) {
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

// A slot's place from a hash: its high bits folded into the low ones.
size_t slot_of(uint64_t hash, size_t mask) { return size_t(uint32_t(hash ^ (hash >> 32)) * 0x9E3779B1u) & mask; }

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// The first hash's round for a word: a multiply and a shift (the sample's too).
void mix_word(uint64_t* h, uint64_t w) {
    *h = (*h ^ w) * kMultiplier;
    *h ^= *h >> 29;
}

}  // namespace

// Two 64-bit hashes over the pieces' bytes in order, eight bytes at a time,
// whatever the pieces' boundaries: bytes are gathered into a word across
// them. The first (a multiply and a shift per word) sorts pictures into
// slots; the second, with other constants and another round (an add, a
// rotate, a multiply), must agree too before pictures of different files
// pass for one (see the NOTE in picture_entry.h). Within a file a duplicate
// is confirmed byte for byte (same), so there a weak hash costs at most a
// comparison.
DuplicateIndex::Key DuplicateIndex::key_of(const os::Piece* pieces, size_t count) {
    constexpr uint64_t kCheckMultiplier = 0xC2B2AE3D27D4EB4Full, kCheckAdd = 0x165667B19E3779F9ull;
    Key key;
    uint64_t h = 0x243F6A8885A308D3ull, c = 0x13198A2E03707344ull, word = 0;
    unsigned gathered = 0;  // bytes in `word` so far
    const auto mix = [&h, &c](uint64_t w) {
        mix_word(&h, w);
        c += w * kCheckMultiplier + kCheckAdd;
        c = ((c << 31) | (c >> 33)) * kMultiplier;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = pieces[i].bytes;
        size_t left = pieces[i].size;
        key.length += left;
        while (left > 0 && gathered != 0) {  // finish the word a piece before began
            word |= uint64_t(*p++) << (8 * gathered);
            --left;
            if (++gathered == 8) mix(word), word = 0, gathered = 0;
        }
        for (; left >= 8; p += 8, left -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            mix(w);
        }
        for (; left > 0; --left) word |= uint64_t(*p++) << (8 * gathered++);
    }
    if (gathered != 0) mix(word);
    mix(key.length);
    key.hash = h;
    c ^= c >> 32;
    key.check = c * kCheckMultiplier;
    return key;
}

DuplicateIndex::Key DuplicateIndex::key_for(const os::Piece* pieces, size_t count) const {
    if (!on_demand_) return key_of(pieces, count);
    constexpr size_t kSampleBytes = 64;
    Key key;
    key.whole = false;
    uint8_t head[kSampleBytes] = {};
    size_t got = 0;
    for (size_t i = 0; i < count; ++i) {
        key.length += pieces[i].size;
        const size_t n = std::min(pieces[i].size, kSampleBytes - got);
        if (n != 0) std::memcpy(head + got, pieces[i].bytes, n);
        got += n;
    }
    uint64_t h = 0x243F6A8885A308D3ull ^ key.length;
    for (size_t at = 0; at < got; at += 8) {
        uint64_t w;
        std::memcpy(&w, head + at, 8);  // the bytes past `got` are zeros, and the length tells them apart
        mix_word(&h, w);
    }
    key.sample = h;
    return key;
}

// The record's bytes (it has them: not kKeyOnly) as pieces; `one` holds a single stretch.
const os::Piece* DuplicateIndex::bytes_of(const Record& r, os::Piece* one, size_t* count) const {
    *count = 1;
    if (r.pieces == 0) {
        *one = os::Piece{reinterpret_cast<const uint8_t*>(copies_.data()) + r.where, size_t(r.length)};
        return one;
    }
    if (r.pieces == 1) {
        *one = os::Piece{reinterpret_cast<const uint8_t*>(r.where), size_t(r.length)};
        return one;
    }
    *count = r.pieces;
    return pieces_.data() + r.where;
}

bool DuplicateIndex::same(const Record& r, const os::Piece* pieces, size_t count) const {
    if (r.pieces == kKeyOnly) return false;
    os::Piece one;
    size_t own_count;
    const os::Piece* own = bytes_of(r, &one, &own_count);
    return same_bytes(own, own_count, pieces, count);
}

bool DuplicateIndex::lookup(const Key& key, const os::Piece* pieces, size_t count, bool earlier_only,
                            First* first) const {
    if (slots_.empty()) return false;
    const size_t mask = slots_.size() - 1;
    const uint64_t by = on_demand_ ? key.sample : key.hash;
    Key whole = key;  // with hashes on demand, made where a record whose bytes are gone needs it
    // The earliest record that matches: an earlier file's before the file's own.
    size_t found = SIZE_MAX;
    for (size_t at = slot_of(by, mask); slots_[at] != 0; at = (at + 1) & mask) {
        const size_t k = slots_[at] - 1;
        const Record& r = records_[k];
        if (k >= found || slot_hash(r) != by || r.length != key.length) continue;
        if (k < first_of_file_) {
            // Its bytes are gone: its hashes stand for them.
            if (!whole.whole) {
                if (pieces == nullptr) continue;
                whole = key_of(pieces, count);
            }
            if (r.hash == whole.hash && r.check == whole.check) found = k;
        } else if (!earlier_only && (on_demand_ || r.check == key.check) && same(r, pieces, count)) {
            found = k;
        }
    }
    if (found == SIZE_MAX) return false;
    const Record& r = records_[found];
    const size_t end = found + 1 < records_.size() ? records_[found + 1].name_at : names_.size();
    first->name.assign(names_, r.name_at, end - r.name_at);
    first->source = found < file_start_ ? sources_[r.file] : text::ProgramText();
    return true;
}

bool DuplicateIndex::find(const Key& key, const os::Piece* pieces, size_t count, First* first) const {
    return lookup(key, pieces, count, false, first);
}

bool DuplicateIndex::find_earlier(const Key& key, First* first) const { return lookup(key, nullptr, 0, true, first); }

void DuplicateIndex::grow() {
    slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    const size_t mask = slots_.size() - 1;
    for (size_t k = 0; k < records_.size(); ++k) {
        size_t at = slot_of(slot_hash(records_[k]), mask);
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = uint32_t(k + 1);
    }
}

void DuplicateIndex::append(const Record& record, const std::string& name, const text::ProgramText& source) {
    Record r = record;
    if (records_.size() == file_start_) sources_.push_back(source);  // the file's first record
    r.file = uint32_t(sources_.size() - 1);
    r.name_at = uint32_t(names_.size());
    names_ += name;
    records_.push_back(r);
    if (2 * records_.size() > slots_.size()) {
        grow();
        return;
    }
    const size_t mask = slots_.size() - 1;
    size_t at = slot_of(slot_hash(r), mask);
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = uint32_t(records_.size());
}

void DuplicateIndex::add(const Key& key, const std::string& name, const text::ProgramText& source,
                         const os::Piece* pieces, size_t count, bool in_view) {
    Record r{key.hash, key.check, key.length, key.sample, 0, 0, 0, 0};
    // Pieces of no bytes take no room: a view's stretch is kept as one when it is.
    size_t stretches = 0;
    const os::Piece* last = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (pieces[i].size != 0) ++stretches, last = &pieces[i];
    }
    if (!in_view) {
        r.where = copies_.size();
        for (size_t i = 0; i < count; ++i) copies_.append(reinterpret_cast<const char*>(pieces[i].bytes), pieces[i].size);
    } else if (stretches <= 1) {
        r.pieces = 1;
        r.where = last != nullptr ? reinterpret_cast<size_t>(last->bytes) : 0;
    } else {
        r.pieces = uint32_t(stretches);
        r.where = pieces_.size();
        for (size_t i = 0; i < count; ++i) {
            if (pieces[i].size != 0) pieces_.push_back(pieces[i]);
        }
    }
    append(r, name, source);
}

void DuplicateIndex::add_key(const Key& key, const std::string& name, const text::ProgramText& source) {
    append(Record{key.hash, key.check, key.length, key.sample, 0, 0, kKeyOnly, 0}, name, source);
}

void DuplicateIndex::end_file() {
    if (one_file_) {
        clear();
        return;
    }
    seal();
    file_start_ = records_.size();
}

void DuplicateIndex::seal() {
    for (size_t k = first_of_file_; k < records_.size(); ++k) {
        Record& r = records_[k];
        if (on_demand_ && r.pieces != kKeyOnly) {  // the last look at its bytes
            os::Piece one;
            size_t count;
            const os::Piece* bytes = bytes_of(r, &one, &count);
            const Key whole = key_of(bytes, count);
            r.hash = whole.hash;
            r.check = whole.check;
        }
        r.pieces = kKeyOnly;
        r.where = 0;
    }
    first_of_file_ = records_.size();
    // The bytes they pointed at go with the view; the copies go now.
    std::vector<os::Piece>().swap(pieces_);
    std::string().swap(copies_);
}

void DuplicateIndex::clear() {
    // The room goes too: the next file may hold far fewer pictures.
    std::vector<Record>().swap(records_);
    std::string().swap(names_);
    std::vector<os::Piece>().swap(pieces_);
    std::string().swap(copies_);
    std::vector<uint32_t>().swap(slots_);
    std::vector<text::ProgramText>().swap(sources_);
    first_of_file_ = 0;
    file_start_ = 0;
}

}  // namespace rtlib
