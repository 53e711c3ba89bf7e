// The listing's entries and its printer; see picture_listing.h.
#include "platform/hosts/picture_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>


namespace rtlib {

namespace {




std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string json_line(const PictureEntry& e) {
    std::string line = "{\"name\": " + json_string(e.name);
    line += ", \"offset\": " + (e.offset >= 0 ? std::to_string(e.offset) : std::string("null"));
    line += ", \"length\": " + std::to_string(e.length);
    line += ", \"format\": " + (e.format.empty() ? std::string("null") : json_string(e.format));
    line += ", \"width\": " + std::to_string(e.width) + ", \"height\": " + std::to_string(e.height);
    if (!e.path.empty()) line += ", \"path\": " + json_string(e.path);
    if (!e.resource_type.empty()) {
        line += ", \"resource_type\": " + json_string(e.resource_type);
        line += ", \"resource_name\": " + json_string(e.resource_name);
        line += ", \"resource_language\": " + json_string(e.resource_language);
    }
    return line + "}\n";
}

std::string hex(int64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Columns whose cells are right-aligned hold numbers.
struct Column {
    const char* title;
    bool numeric;
    std::string (*cell)(const PictureEntry&);
};

const Column kColumns[] = {
    {"NAME", false, [](const PictureEntry& e) { return e.name; }},
    {"OFFSET", true, [](const PictureEntry& e) { return e.offset >= 0 ? std::to_string(e.offset) : std::string("-"); }},
    {"HEX", true, [](const PictureEntry& e) { return e.offset >= 0 ? hex(e.offset) : std::string("-"); }},
    {"LENGTH", true, [](const PictureEntry& e) { return std::to_string(e.length); }},
    {"FORMAT", false, [](const PictureEntry& e) { return e.format.empty() ? std::string("-") : e.format; }},
    {"SIZE", false, [](const PictureEntry& e) { return std::to_string(e.width) + "x" + std::to_string(e.height); }},
};
const Column kResourceColumns[] = {
    {"TYPE", false, [](const PictureEntry& e) { return e.resource_type; }},
    {"RESOURCE", false, [](const PictureEntry& e) { return e.resource_name; }},
    {"LANGUAGE", false, [](const PictureEntry& e) { return e.resource_language; }},
};
const Column kPathColumn = {"PATH", false, [](const PictureEntry& e) { return e.path; }};

// Width on a console: every UTF-8 sequence is one character (paths are the
// only cells that may hold others, and they come last).
size_t shown_width(const std::string& text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

std::string table(const std::vector<PictureEntry>& entries, bool header) {
    std::vector<const Column*> columns;
    for (const Column& c : kColumns) columns.push_back(&c);
    const auto any = [&](auto has) { return std::any_of(entries.begin(), entries.end(), has); };
    if (any([](const PictureEntry& e) { return !e.resource_type.empty(); })) {
        for (const Column& c : kResourceColumns) columns.push_back(&c);
    }
    if (any([](const PictureEntry& e) { return !e.path.empty(); })) columns.push_back(&kPathColumn);

    std::vector<std::vector<std::string>> rows;
    if (header) {
        rows.emplace_back();
        for (const Column* c : columns) rows.back().push_back(c->title);
    }
    for (const PictureEntry& e : entries) {
        rows.emplace_back();
        for (const Column* c : columns) rows.back().push_back(c->cell(e));
    }
    std::vector<size_t> widths(columns.size(), 0);
    for (const auto& row : rows) {
        for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], shown_width(row[k]));
    }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t k = 0; k < row.size(); ++k) {
            const std::string pad(widths[k] - shown_width(row[k]), ' ');
            if (k > 0) line += "  ";
            line += columns[k]->numeric ? pad + row[k] : row[k] + pad;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace

std::string format_listing(const std::vector<PictureEntry>& entries, ListingForm form) {
    if (form == ListingForm::kJsonLines) {
        std::string out;
        for (const PictureEntry& e : entries) out += json_line(e);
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
