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

void mix(uint64_t* h, uint64_t w) {
    *h = (*h ^ w) * kMultiplier;
    *h ^= *h >> 29;
}

// A 64-bit hash over the pieces' bytes in order, eight bytes at a time
// (a multiply and a shift per word), whatever the pieces' boundaries: bytes
// are gathered into a word across them.
uint64_t whole_hash(const os::Piece* pieces, size_t count, uint64_t length) {
    uint64_t h = 0x243F6A8885A308D3ull, word = 0;
    unsigned gathered = 0;  // bytes in `word` so far
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = pieces[i].bytes;
        size_t left = pieces[i].size;
        while (left > 0 && gathered != 0) {  // finish the word a piece before began
            word |= uint64_t(*p++) << (8 * gathered);
            --left;
            if (++gathered == 8) mix(&h, word), word = 0, gathered = 0;
        }
        for (; left >= 8; p += 8, left -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            mix(&h, w);
        }
        for (; left > 0; --left) word |= uint64_t(*p++) << (8 * gathered++);
    }
    if (gathered != 0) mix(&h, word);
    mix(&h, length);
    return h;
}

// The eight bytes from `at` of the pieces taken as one run (at + 8 <= their length).
uint64_t word_at(const os::Piece* pieces, size_t count, uint64_t at) {
    uint64_t word = 0;
    unsigned gathered = 0;
    for (size_t i = 0; i < count && gathered < 8; ++i) {
        if (at >= pieces[i].size) {
            at -= pieces[i].size;
            continue;
        }
        for (size_t j = size_t(at); j < pieces[i].size && gathered < 8; ++j) word |= uint64_t(pieces[i].bytes[j]) << (8 * gathered++);
        at = 0;
    }
    return word;
}

// The sample's words, from the start of the bytes (the last of them ending
// at the picture's end in a shorter one): every byte of a picture of up to
// 8 * kSampleWords bytes.
constexpr uint64_t kSampleWords = 8;

}  // namespace

// The sample: the length and the first kSampleWords words of the bytes, a
// few multiplies whatever the picture's size, and only bytes that a format's
// rule has just read when it found the picture's length (its headers), so no
// more of the file is brought in: the rest of a picture, from memory, is what
// makes most of a whole hash's time (a PNG's first 64 bytes hold its size,
// its header's CRC and the start of its data). It only sorts pictures;
// those of one sample are told apart by their whole hash, and a duplicate is
// confirmed byte for byte (same), so a weak key costs at most work, never a
// wrong answer.
DuplicateIndex::Key DuplicateIndex::key_of(const os::Piece* pieces, size_t count) {
    Key key;
    const os::Piece* one = nullptr;  // the one piece of bytes, when there is one
    size_t stretches = 0;
    for (size_t i = 0; i < count; ++i) {
        key.length += pieces[i].size;
        if (pieces[i].size != 0) ++stretches, one = &pieces[i];
    }
    uint64_t h = 0x13198A2E03707344ull;
    const uint64_t n = key.length;
    if (n < 8) {
        uint64_t word = 0;
        unsigned gathered = 0;
        for (size_t i = 0; i < count; ++i) {
            for (size_t j = 0; j < pieces[i].size; ++j) word |= uint64_t(pieces[i].bytes[j]) << (8 * gathered++);
        }
        mix(&h, word);
    } else {
        for (uint64_t k = 0; k < kSampleWords; ++k) {
            const uint64_t at = std::min(8 * k, n - 8);
            uint64_t w;
            if (stretches == 1) {
                std::memcpy(&w, one->bytes + at, 8);
            } else {
                w = word_at(pieces, count, at);
            }
            mix(&h, w);
        }
    }
    mix(&h, n);
    key.hash = h;
    return key;
}

const os::Piece* DuplicateIndex::pieces_of(const Record& r, os::Piece* one, size_t* count) const {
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
    os::Piece one;
    size_t own = 0;
    const os::Piece* own_pieces = pieces_of(r, &one, &own);
    return same_bytes(own_pieces, own, pieces, count);
}

// Both tables are at most half full (grown in add), so a probe ends.
void DuplicateIndex::put(std::vector<uint32_t>* slots, uint64_t hash, uint32_t k) {
    const size_t mask = slots->size() - 1;
    size_t at = slot_of(hash, mask);
    while ((*slots)[at] != 0) at = (at + 1) & mask;
    (*slots)[at] = k + 1;
}

// The record's whole hash, and its place among the records hashed whole.
void DuplicateIndex::hash_whole(size_t k) {
    Record& r = records_[k];
    os::Piece one;
    size_t count = 0;
    const os::Piece* pieces = pieces_of(r, &one, &count);
    r.whole = whole_hash(pieces, count, r.length);
    r.hashed = true;
    put(&whole_slots_, r.whole, uint32_t(k));
}

// A slot holds the sample's low half beside the record, so that a probe
// reads a record (far away in memory, among a million) only where the halves
// match: a new sample, the common case, touches the table alone.
size_t DuplicateIndex::lead_of(const Key& key) const {
    if (sample_slots_.empty()) return kNone;
    const size_t mask = sample_slots_.size() - 1;
    const uint32_t tag = uint32_t(key.hash);
    for (size_t at = slot_of(key.hash, mask); sample_slots_[at].record != 0; at = (at + 1) & mask) {
        if (sample_slots_[at].tag != tag) continue;
        const size_t k = sample_slots_[at].record - 1;
        if (records_[k].hash == key.hash && records_[k].length == key.length) return k;
    }
    return kNone;
}

void DuplicateIndex::put_sample(uint64_t hash, uint32_t k) {
    const size_t mask = sample_slots_.size() - 1;
    size_t at = slot_of(hash, mask);
    while (sample_slots_[at].record != 0) at = (at + 1) & mask;
    sample_slots_[at] = SampleSlot{k + 1, uint32_t(hash)};
}

// A second picture of a sample: the first is hashed whole now, and so is
// every later one.
void DuplicateIndex::hash_group(size_t lead, const Key& key, const os::Piece* pieces, size_t count) {
    if (!records_[lead].hashed) hash_whole(lead);
    if (!key.whole_known) {
        key.whole = whole_hash(pieces, count, key.length);
        key.whole_known = true;
    }
}

bool DuplicateIndex::find(const Key& key, const os::Piece* pieces, size_t count, std::string* name) {
    const size_t lead = lead_of(key);
    if (lead == kNone) return false;  // no picture of the sample, so none of these bytes
    hash_group(lead, key, pieces, count);
    const size_t mask = whole_slots_.size() - 1;
    for (size_t at = slot_of(key.whole, mask); whole_slots_[at] != 0; at = (at + 1) & mask) {
        const size_t k = whole_slots_[at] - 1;
        const Record& r = records_[k];
        if (r.whole != key.whole || r.length != key.length || !same(r, pieces, count)) continue;
        const size_t end = k + 1 < records_.size() ? records_[k + 1].name_at : names_.size();
        name->assign(names_, r.name_at, end - r.name_at);
        return true;
    }
    return false;
}

void DuplicateIndex::add(const Key& key, const std::string& name, const os::Piece* pieces, size_t count, bool in_view) {
    Record r{key.hash, 0, key.length, 0, uint32_t(names_.size()), 0, false};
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
    names_ += name;
    records_.push_back(r);
    const size_t k = records_.size() - 1;  // in neither table yet
    // Each table may come to hold every record: both grow with the records.
    if (2 * records_.size() > sample_slots_.size()) {
        const size_t size = sample_slots_.empty() ? 64 : 2 * sample_slots_.size();
        sample_slots_.assign(size, SampleSlot{0, 0});
        whole_slots_.assign(size, 0);
        for (size_t i = 0; i < k; ++i) {
            if (records_[i].hashed) put(&whole_slots_, records_[i].whole, uint32_t(i));
        }
        // The first record of each sample, in the order they came.
        for (size_t i = 0; i < k; ++i) {
            const Key ki{records_[i].hash, records_[i].length};
            if (lead_of(ki) == kNone) put_sample(ki.hash, uint32_t(i));
        }
    }
    const size_t lead = lead_of(key);
    if (lead == kNone) {
        put_sample(key.hash, uint32_t(k));
        return;
    }
    hash_group(lead, key, pieces, count);
    records_[k].whole = key.whole;
    records_[k].hashed = true;
    put(&whole_slots_, key.whole, uint32_t(k));
}

void DuplicateIndex::clear() {
    // The room goes too: the next file may hold far fewer pictures.
    std::vector<Record>().swap(records_);
    std::string().swap(names_);
    std::vector<os::Piece>().swap(pieces_);
    std::string().swap(copies_);
    std::vector<SampleSlot>().swap(sample_slots_);
    std::vector<uint32_t>().swap(whole_slots_);
}

}  // namespace rtlib
