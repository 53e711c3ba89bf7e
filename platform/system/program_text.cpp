// The program's texts and the system's names; see program_text.h. This part
// is the same on every platform; the GBK codec and the system's form of a path
// are in program_text_linux.cpp and program_text_win32.cpp.
#include "platform/system/program_text.h"

#include <unordered_map>

#include "format/bytes.h"

namespace rtlib::text {

namespace {

constexpr Item kReplacement = 0xFFFD;
constexpr size_t kCodesPerLead = 94;  // trail bytes 0xA1-0xFE
// This is 564, a whole multiple of 94, so code_of can take the trail byte from index % 94 in both
// areas without first subtracting the area's start.
constexpr size_t kFirstAreaCodes = 6 * kCodesPerLead;

// What this run's mapped codes stand for, in the order they were given out.
struct Mapping {
    // The two members are inverses: items[n] is the item with index n, and codes gives n back for
    // that item. Entries are only added, so a code already placed in a program text keeps its
    // meaning for the rest of the run.
    std::vector<Item> items;
    std::unordered_map<Item, size_t> codes;
};

// One table serves both directions: program_from_items adds to it through map_item and
// items_from_program reads it. It has no lock of its own.
Mapping& mapping() {
    static Mapping m;
    return m;
}

// Index 0 gives AAA1, 563 gives AFFE and 564 gives F8A1. Index 600 is 36 past the first area, so
// its lead stays 0xF8 and its trail is 0xA1 + 36, giving F8C5. index_of must stay the exact
// inverse.
void code_of(size_t index, std::string* out) {
    const size_t lead = index < kFirstAreaCodes ? 0xAA + index / kCodesPerLead
                                                : 0xF8 + (index - kFirstAreaCodes) / kCodesPerLead;
    out->push_back(static_cast<char>(lead));
    out->push_back(static_cast<char>(0xA1 + index % kCodesPerLead));
}

// The index of a code of the two user-defined areas that mapping uses, or -1.
long index_of(uint8_t lead, uint8_t trail) {
    if (trail < 0xA1 || trail > 0xFE) return -1;
    if (lead >= 0xAA && lead <= 0xAF) return long((lead - 0xAA) * kCodesPerLead + (trail - 0xA1));
    if (lead >= 0xF8 && lead <= 0xFE) return long(kFirstAreaCodes + (lead - 0xF8) * kCodesPerLead + (trail - 0xA1));
    return -1;
}

// An item met before gets its old code again, so equal names give equal program texts. The limit
// counts different items: after 1222 of them, a new one is refused while known ones still work.
bool map_item(Item item, std::string* out) {
    Mapping& m = mapping();
    auto found = m.codes.find(item);
    if (found == m.codes.end()) {
        if (m.items.size() >= kMappedCodes) return false;
        // The index is the size before the push below, which keeps codes and items in step.
        found = m.codes.emplace(item, m.items.size()).first;
        m.items.push_back(item);
    }
    code_of(found->second, out);
    return true;
}

void put_utf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// GBK's three user-defined areas: codes there are mapping's own, whatever
// the system makes of them.
bool user_defined(uint8_t lead, uint8_t trail) {
    // A character whose system code lies in these areas is refused by gbk_encode and so goes
    // through map_item; otherwise its code could be mistaken for a mapped one.
    return (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1) || (lead >= 0xF8 && trail >= 0xA1) ||
           (lead >= 0xA1 && lead <= 0xA7 && trail >= 0x40 && trail <= 0xA0);
}

}  // namespace

int gbk_encode(Item item, uint8_t out[2]) {
    if (item < 0x80) {
        out[0] = static_cast<uint8_t>(item);
        return 1;
    }
    if (item >= kRawByte || (item >= 0xD800 && item <= 0xDFFF)) return 0;
    uint8_t code[4];
    // The system may answer with up to four bytes, hence the larger buffer, but only two-byte
    // codes are accepted.
    if (system_gbk_encode(item, code) != 2) return 0;
    Item back = 0;
    // Decoding back catches best-fit or one-way conversions, which would turn a name into a
    // different one on the way back.
    if (code[0] < 0x81 || user_defined(code[0], code[1]) || !gbk_decode(code[0], code[1], &back) || back != item) return 0;
    out[0] = code[0];
    out[1] = code[1];
    return 2;
}

// Strict UTF-8: no overlong forms, no code points past U+10FFFF. Encoded
// surrogates are taken as they are, so a Windows name carried in UTF-8
// (utf8_from_items) comes back whole.
std::vector<Item> items_from_utf8(const std::string& bytes) {
    std::vector<Item> items;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const uint8_t first = b[i];
        size_t length = 0;
        uint32_t c = 0, least = 0;
        if (first < 0x80) {
            length = 1, c = first;
        } else if (first >= 0xC2 && first <= 0xDF) {
            length = 2, c = first & 0x1F, least = 0x80;
        } else if (first >= 0xE0 && first <= 0xEF) {
            length = 3, c = first & 0x0F, least = 0x800;
        } else if (first >= 0xF0 && first <= 0xF4) {
            length = 4, c = first & 0x07, least = 0x10000;
        }
        // A length of 0 means the byte cannot start a sequence: 0x80-0xC1 or 0xF5-0xFF. The bounds
        // test comes before any continuation byte is read.
        bool ok = length != 0 && i + length <= n;
        for (size_t k = 1; ok && k < length; ++k) {
            ok = (b[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (b[i + k] & 0x3F);
        }
        // E0 80 80 has the right shape but yields 0, below the least value 0x800 for three bytes,
        // so it is refused as overlong.
        ok = ok && c >= least && c <= 0x10FFFF;
        if (!ok) {
            // Only the first byte is given up and the next is tried afresh. E4 BD 41 becomes
            // 0x1100E4, 0x1100BD and 'A', so utf8_from_items can restore all three bytes.
            items.push_back(kRawByte + first);
            ++i;
            continue;
        }
        items.push_back(c);
        i += length;
    }
    return items;
}

std::string utf8_from_items(const std::vector<Item>& items) {
    std::string out;
    for (Item item : items) {
        if (item >= kRawByte) {
            out.push_back(static_cast<char>(item - kRawByte));
        } else {
            put_utf8(item, &out);
        }
    }
    return out;
}

std::vector<Item> items_from_utf16(const std::u16string& units) {
    std::vector<Item> items;
    const auto unit = [&units](size_t k) { return uint32_t(units[k]); };
    for (size_t i = 0; i < units.size();) items.push_back(picx::next_utf16(unit, units.size(), &i));  // a lone surrogate stays what it is
    return items;
}

std::u16string utf16_from_items(const std::vector<Item>& items) {
    std::u16string out;
    for (Item item : items) {
        if (item >= kRawByte) {
            out.push_back(char16_t(kReplacement));
        } else if (item >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((item - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((item - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(item));
        }
    }
    return out;
}

namespace {

// Calls `found` with each separator's position, in order.
template <typename Found>
void each_separator(const std::string& program, Found found) {
    const size_t n = program.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = uint8_t(program[i]);
        if (b >= 0x81 && b <= 0xFE && i + 1 < n) {
            i += 2;  // a double-byte character, whatever its second byte
            continue;
        }
        if (b == '\\') found(i);
        ++i;
    }
}

}  // namespace

std::vector<size_t> separator_positions(const std::string& program) {
    std::vector<size_t> at;
    each_separator(program, [&at](size_t i) { at.push_back(i); });
    return at;
}

size_t last_separator(const std::string& program) {
    size_t last = std::string::npos;
    each_separator(program, [&last](size_t i) { last = i; });
    return last;
}

bool ends_in_separator(const std::string& program) {
    return !program.empty() && program.back() == '\\' && last_separator(program) == program.size() - 1;
}

bool program_from_items(const std::vector<Item>& items, bool map_backslash, std::string* program) {
    // The text is built aside, so *program is untouched on failure; codes given out before the
    // failure stay in the mapping.
    std::string out;
    for (Item item : items) {
        uint8_t code[2];
        // A 0 here sends the backslash to map_item, so its code cannot be confused with the
        // separator.
        const int n = item == '\\' && map_backslash ? 0 : gbk_encode(item, code);
        if (item == '/') {
            out.push_back('\\');  // a separator on both systems, never part of a name
        } else if (n > 0) {
            out.append(reinterpret_cast<const char*>(code), size_t(n));
        } else if (!map_item(item, &out)) {
            return false;
        }
    }
    *program = out;
    return true;
}

bool items_from_program(const std::string& program, bool slash_separators, std::vector<Item>* items) {
    const auto* b = reinterpret_cast<const uint8_t*>(program.data());
    const size_t n = program.size();
    const Mapping& m = mapping();
    bool ok = true;
    items->clear();
    for (size_t i = 0; i < n;) {
        if (b[i] < 0x80) {
            // Only a plain 0x5C byte is a separator; a mapped backslash arrives as a two-byte code
            // and is handled below.
            items->push_back(b[i] == '\\' && slash_separators ? Item('/') : Item(b[i]));
            ++i;
            continue;
        }
        Item item = kReplacement;
        if (b[i] >= 0x81 && b[i] <= 0xFE && i + 1 < n) {
            const long index = index_of(b[i], b[i + 1]);
            // The mapping is asked before the system codec, which may have its own reading of
            // these codes. A code not given out in this run falls through to gbk_decode.
            if (index >= 0 && size_t(index) < m.items.size()) {
                item = m.items[size_t(index)];
                i += 2;
            } else if (gbk_decode(b[i], b[i + 1], &item)) {
                i += 2;
            } else {
                // The item is reset in case the failed decode wrote to it. Only the lead is
                // skipped, so an ASCII byte after it, perhaps a separator, is still read by
                // itself.
                item = kReplacement, ok = false, ++i;
            }
        } else {
            // This is 0x80, 0xFF or a lead byte at the very end of the text; the item is still
            // U+FFFD.
            ok = false, ++i;
        }
        items->push_back(item);
    }
    return ok;
}

}  // namespace rtlib::text
