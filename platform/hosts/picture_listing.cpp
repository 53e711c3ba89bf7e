// The listing's entries and its printer; see picture_listing.h.
#include "platform/hosts/picture_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/bytes.h"
#include "platform/system/program_text.h"

namespace rtlib {

namespace {

// The text as valid UTF-8: each byte that starts no well-formed sequence
// becomes U+FFFD. True when nothing had to be replaced.
bool valid_utf8(const std::string& text, std::string* out) {
    const std::vector<text::Item> items = text::items_from_utf8(text);
    bool exact = true;
    out->clear();
    for (text::Item item : items) {
        if (item >= text::kRawByte || (item >= 0xD800 && item <= 0xDFFF)) {
            exact = false;
            item = 0xFFFD;
        }
        *out += text::utf8_from_items({item});
    }
    return exact;
}

// A JSON string of the text's valid UTF-8. U+2028 and U+2029 are escaped
// too: JSON takes them raw, but they end a line for JavaScript and for many
// line readers, and a JSON Line must stay one line.
std::string json_string(const std::string& text) {
    std::string valid;
    valid_utf8(text, &valid);
    std::string out = "\"";
    for (size_t i = 0; i < valid.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(valid[i]);
        if (c == 0xE2 && i + 2 < valid.size() && uint8_t(valid[i + 1]) == 0x80 &&
            (uint8_t(valid[i + 2]) == 0xA8 || uint8_t(valid[i + 2]) == 0xA9)) {
            out += uint8_t(valid[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string hex_bytes(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) out += picx::format_message("%02x", c);
    return out;
}

std::string json_line(const ListedPicture& listed) {
    const PictureEntry& e = listed.entry;
    std::string line = "{\"name\": " + json_string(e.name);
    line += ", \"offset\": " + (e.offset >= 0 ? std::to_string(e.offset) : std::string("null"));
    line += ", \"length\": " + std::to_string(e.length);
    line += ", \"format\": " + (e.format.empty() ? std::string("null") : json_string(e.format));
    line += ", \"width\": " + std::to_string(e.width) + ", \"height\": " + std::to_string(e.height);
    if (!listed.path.empty()) line += ", \"path\": " + json_string(listed.path);
    if (!listed.source.empty()) line += ", \"source\": " + json_string(listed.source);
    if (!listed.path_bytes.empty()) line += ", \"path_bytes\": \"" + hex_bytes(listed.path_bytes) + "\"";
    if (!listed.source_bytes.empty()) line += ", \"source_bytes\": \"" + hex_bytes(listed.source_bytes) + "\"";
    if (!e.resource_type.empty()) {
        line += ", \"resource_type\": " + json_string(e.resource_type);
        line += ", \"resource_name\": " + json_string(e.resource_name);
        line += ", \"resource_language\": " + json_string(e.resource_language);
    }
    return line + "}\n";
}

// "0x1f2e" (a listing has a hundred thousand rows; no formatted print for each).
std::string hex(int64_t v) {
    char text[24];
    char* at = text + sizeof text;
    uint64_t rest = static_cast<uint64_t>(v);
    do {
        *--at = "0123456789abcdef"[rest & 15];
        rest >>= 4;
    } while (rest != 0);
    *--at = 'x';
    *--at = '0';
    return std::string(at, size_t(text + sizeof text - at));
}

// Columns whose cells are right-aligned hold numbers.
struct Column {
    const char* title;
    bool numeric;
    std::string (*cell)(const ListedPicture&);
};

const Column kColumns[] = {
    {"NAME", false, [](const ListedPicture& p) { return p.entry.name; }},
    {"OFFSET", true, [](const ListedPicture& p) { return p.entry.offset >= 0 ? std::to_string(p.entry.offset) : std::string("-"); }},
    {"HEX", true, [](const ListedPicture& p) { return p.entry.offset >= 0 ? hex(p.entry.offset) : std::string("-"); }},
    {"LENGTH", true, [](const ListedPicture& p) { return std::to_string(p.entry.length); }},
    {"FORMAT", false, [](const ListedPicture& p) { return p.entry.format.empty() ? std::string("-") : p.entry.format; }},
    {"SIZE", false, [](const ListedPicture& p) { return std::to_string(p.entry.width) + "x" + std::to_string(p.entry.height); }},
};
const Column kResourceColumns[] = {
    {"TYPE", false, [](const ListedPicture& p) { return p.entry.resource_type; }},
    {"RESOURCE", false, [](const ListedPicture& p) { return p.entry.resource_name; }},
    {"LANGUAGE", false, [](const ListedPicture& p) { return p.entry.resource_language; }},
};
const Column kPathColumn = {"PATH", false, [](const ListedPicture& p) { return p.path; }};
const Column kSourceColumn = {"FILE", false, [](const ListedPicture& p) { return p.source; }};

// A cell as a console shows it: control characters as \xNN.
std::string cell_text(std::string text) {
    const auto control = [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; };
    if (std::none_of(text.begin(), text.end(), control)) return text;
    std::string out;
    for (unsigned char c : text) {
        if (control(char(c))) out += picx::format_message("\\x%02x", c);
        else out += char(c);
    }
    return out;
}

// Width on a console: every UTF-8 sequence is one character (paths are the
// only cells that may hold others, and they come last).
size_t shown_width(const std::string& text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

std::string table(const std::vector<ListedPicture>& entries, bool header) {
    std::vector<const Column*> columns;
    for (const Column& c : kColumns) columns.push_back(&c);
    const auto any = [&](auto has) { return std::any_of(entries.begin(), entries.end(), has); };
    if (any([](const ListedPicture& p) { return !p.entry.resource_type.empty(); })) {
        for (const Column& c : kResourceColumns) columns.push_back(&c);
    }
    if (any([&](const ListedPicture& p) { return p.source != entries.front().source; })) columns.push_back(&kSourceColumn);
    if (any([](const ListedPicture& p) { return !p.path.empty(); })) columns.push_back(&kPathColumn);

    // Every cell, row after row, then the lines: a listing may have a
    // hundred thousand rows.
    const size_t width = columns.size();
    std::vector<std::string> cells;
    cells.reserve((entries.size() + 1) * width);
    if (header) {
        for (const Column* c : columns) cells.emplace_back(c->title);
    }
    for (const ListedPicture& p : entries) {
        for (const Column* c : columns) cells.push_back(cell_text(c->cell(p)));
    }
    std::vector<size_t> widths(width, 0), shown(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        shown[i] = shown_width(cells[i]);
        widths[i % width] = std::max(widths[i % width], shown[i]);
    }
    size_t line_bytes = width * 2;
    for (size_t w : widths) line_bytes += w;
    std::string out;
    out.reserve(cells.size() / width * line_bytes);
    for (size_t row = 0; row < cells.size(); row += width) {
        const size_t line_start = out.size();
        for (size_t k = 0; k < width; ++k) {
            const std::string& cell = cells[row + k];
            const size_t pad = widths[k] - shown[row + k];
            if (k > 0) out.append(2, ' ');
            if (columns[k]->numeric) out.append(pad, ' ');
            out += cell;
            if (!columns[k]->numeric) out.append(pad, ' ');
        }
        while (out.size() > line_start && out.back() == ' ') out.pop_back();
        out += '\n';
    }
    return out;
}

}  // namespace

std::string format_listing(const std::vector<ListedPicture>& entries, ListingForm form) {
    if (form == ListingForm::kJsonLines) {
        std::string out;
        for (const ListedPicture& p : entries) out += json_line(p);
        return out;
    }
    return table(entries, form == ListingForm::kTableWithHeader);
}

std::string size_text(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

}  // namespace rtlib
