// Members' names decoded to UTF-8, by what each format says of its names and
// where it says nothing, by what the bytes can be:
//   zip   the UTF-8 flag (bit 11), else a Unicode path extra field whose CRC
//         is the stored name's (zip_walk.cpp), else zip_name below;
//   tar   UTF-8 as it stands, else GBK, else Latin-1 (the format names no
//         character set; archives made on Chinese Windows are GBK);
//   gzip  Latin-1 by the format, but UTF-8 (what systems write today) stays.
#include <cstdint>

#include "platform/containers/walks.h"
#include "platform/system/program_text.h"

namespace picx::containers::walks {

namespace {

void append_utf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

// Code page 437's upper half: what a zip name without the UTF-8 flag is by
// the format's rule (the lower half is ASCII).
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

bool has_high_byte(const std::string& bytes) {
    for (const char c : bytes)
        if (uint8_t(c) >= 0x80) return true;
    return false;
}

// The character of the GBK code lead, trail (lead 0x81-0xFE); false for a
// code that is none, and for the user-defined areas, which stand for no
// character of their own.
bool gbk_character(uint8_t lead, uint8_t trail, uint32_t* c) {
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail == 0x7F || trail > 0xFE) return false;
    rtlib::text::Item item = 0;
    if (!rtlib::text::gbk_decode(lead, trail, &item)) return false;
    if ((item >= 0xE000 && item <= 0xF8FF) || item >= rtlib::text::kRawByte) return false;
    *c = item;
    return true;
}

}  // namespace

// Strict UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF
// (the system layer's reader, which keeps what is none as raw bytes and
// encoded surrogates as they are).
bool is_utf8(const std::string& bytes) {
    for (const rtlib::text::Item item : rtlib::text::items_from_utf8(bytes)) {
        if (item >= rtlib::text::kRawByte || (item >= 0xD800 && item <= 0xDFFF)) return false;
    }
    return true;
}

bool is_gbk(const std::string& bytes) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        uint32_t c = 0;
        if (i + 1 >= bytes.size() || !gbk_character(b[i], b[i + 1], &c)) return false;
        i += 2;
    }
    return true;
}

std::string utf8_from_gbk(const std::string& bytes) {
    std::string out;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t c = 0;
        if (b[i] >= 0x80 && i + 1 < bytes.size() && gbk_character(b[i], b[i + 1], &c)) {
            append_utf8(c, &out);
            i += 2;
        } else {
            append_utf8(b[i] < 0x80 ? b[i] : 0xFFFD, &out);
            ++i;
        }
    }
    return out;
}

std::string utf8_from_cp437(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        const uint8_t b = uint8_t(ch);
        append_utf8(b < 0x80 ? b : kCp437High[b - 0x80], &out);
    }
    return out;
}

std::string utf8_from_latin1(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) append_utf8(uint8_t(ch), &out);
    return out;
}

// NOTE: a Unix or macOS maker (the made-by system 3 or 19) writes its names
// as its locale has them, UTF-8 today, and rarely sets the flag: such a name
// is taken as UTF-8 when it is UTF-8. Names from every other maker follow the
// format's rule (CP437), GBK excepted.
std::string zip_name(const std::string& raw, bool unix_maker) {
    if (!has_high_byte(raw)) return raw;
    const bool utf8 = is_utf8(raw);
    if (unix_maker && utf8) return raw;
    if (!utf8 && is_gbk(raw)) return utf8_from_gbk(raw);
    return utf8_from_cp437(raw);
}

std::string tar_name(const std::string& raw) {
    if (is_utf8(raw)) return raw;
    if (is_gbk(raw)) return utf8_from_gbk(raw);
    return utf8_from_latin1(raw);
}

std::string gzip_name(const std::string& raw) { return is_utf8(raw) ? raw : utf8_from_latin1(raw); }

}  // namespace picx::containers::walks
