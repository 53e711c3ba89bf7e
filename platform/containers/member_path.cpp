// A member's name made into the parts of a path below a folder of picx's own
// (containers.h: safe_member_path). Each part is made safe on its own; a
// part that says where to go instead of what to call it (empty, ".", "..",
// a root or a drive) is dropped, never followed, so no name can climb out.
#include <algorithm>
#include <cstdint>
#include <deque>

#include "platform/containers/containers.h"
#include "platform/containers/walks.h"

namespace picx::containers {

namespace {

bool forbidden(uint8_t b) {
    switch (b) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': return true;
        default: return b < 0x20 || b == 0x7F;
    }
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Windows takes these as devices in any folder, in any case, with any
// extension and with spaces or dots after the base name ("nul .txt").
bool is_device_name(const std::string& part) {
    std::string base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    std::transform(base.begin(), base.end(), base.begin(), ascii_upper);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : kDevices)
        if (base == device) return true;
    if (base.size() >= 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
        const std::string digit = base.substr(3);
        // COM0-9 and LPT0-9, and with a superscript 1, 2 or 3 (U+00B9, U+00B2, U+00B3).
        if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
        if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return true;
    }
    return false;
}

size_t utf8_length_at(const std::string& s, size_t i) {
    const uint8_t b = uint8_t(s[i]);
    const size_t length = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    return std::min(length, s.size() - i);
}

// The longest start of `s` of at most `most` bytes that ends on a character's boundary.
std::string cut_on_character(const std::string& s, size_t most) {
    size_t end = 0;
    while (end < s.size()) {
        const size_t next = end + utf8_length_at(s, end);
        if (next > most) break;
        end = next;
    }
    return s.substr(0, end);
}

void trim_trailing_dots_and_spaces(std::string* part) {
    while (!part->empty() && (part->back() == '.' || part->back() == ' ')) part->pop_back();
}

// One part of the name (no separator in it) made safe; empty when nothing is left.
std::string safe_part(std::string part) {
    if (part == "." || part == "..") return std::string();
    for (char& c : part)
        if (forbidden(uint8_t(c))) c = '_';
    trim_trailing_dots_and_spaces(&part);
    if (part.empty()) return part;
    if (is_device_name(part)) part.insert(part.begin(), '_');
    if (part.size() > kMostPartBytes) {
        // The extension is kept when it is short enough to leave a name before it.
        const size_t dot = part.rfind('.');
        const bool keep_extension = dot != std::string::npos && dot > 0 && part.size() - dot < kMostPartBytes / 2;
        const std::string extension = keep_extension ? part.substr(dot) : std::string();
        std::string stem = cut_on_character(keep_extension ? part.substr(0, dot) : part,
                                            kMostPartBytes - extension.size());
        trim_trailing_dots_and_spaces(&stem);
        part = stem + extension;
        trim_trailing_dots_and_spaces(&part);
    }
    return part;
}

// Bytes that are no UTF-8 become '_', so that every later cut falls on a character.
std::string valid_utf8(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const size_t length = utf8_length_at(name, i);
        const std::string character = name.substr(i, length);
        if (length > 1 && walks::is_utf8(character)) {
            out += character;
            i += length;
        } else {
            out.push_back(uint8_t(name[i]) < 0x80 ? name[i] : '_');
            ++i;
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> safe_member_path(const std::string& utf8_name) {
    const std::string name = valid_utf8(utf8_name.substr(0, utf8_name.find('\0')));
    std::deque<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        std::string part = name.substr(start, i - start);
        start = i + 1;
        // A drive ("C:", "C:x") is a root: only what follows it is a name.
        if (parts.empty() && part.size() >= 2 && part[1] == ':' &&
            ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
            part.erase(0, 2);
        part = safe_part(part);
        if (part.empty()) continue;
        parts.push_back(part);
        if (parts.size() > kMostParts) parts.pop_front();
    }
    return std::vector<std::string>(parts.begin(), parts.end());
}

}  // namespace picx::containers
