// The listing's entries and its printer; see picture_listing.h.
#include "platform/rtlib/picture_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/bitmap_header.h"

namespace rtlib {

namespace {

// PNG stores numbers high byte first: 00 00 02 80 reads as 640. Each byte is widened before its
// shift, so a top byte of 0x80 or more can't shift into the sign bit of an int. The caller makes
// sure four bytes are there.
uint32_t big_endian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Bitmap fields are stored low byte first: 80 02 00 00 reads as 640.
uint32_t little_endian32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t little_endian16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A height of a top-down bitmap is negative; its size is the magnitude.
uint32_t magnitude(uint32_t stored) { return (stored & 0x80000000u) != 0 ? 0u - stored : stored; }

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Works byte by byte, so UTF-8 sequences pass through as they are. The loop variable must be
// unsigned: where char is signed, bytes from 0x80 up would be negative and land in the control
// character branch.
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

// An unknown offset or format is written as null, so those keys are present in every object. The
// path and the three resource keys are left out instead, and the type alone decides for all three.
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

// Callers keep the -1 of an unknown offset away from here, since the cast would print it as
// sixteen f digits. The longest text is 18 characters and a NUL.
std::string hex(int64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Columns whose cells are right-aligned hold numbers.
struct Column {
    const char* title;
    bool numeric;
    // A plain function pointer, so the lambdas in the tables below can't capture anything.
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

// Builds every cell as text first, because a column's width is known only after its last row. With
// no entries the result is empty, or just the header line.
std::string table(const std::vector<PictureEntry>& entries, bool header) {
    std::vector<const Column*> columns;
    // The loop takes references because the addresses are kept: a pointer to a copy would dangle
    // after its pass.
    for (const Column& c : kColumns) columns.push_back(&c);
    const auto any = [&](auto has) { return std::any_of(entries.begin(), entries.end(), has); };
    // One entry with a resource type adds the three columns for all rows; the others show blanks
    // there.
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
            // Can't go below zero, since the width is the maximum over these same cells. Under the
            // title LENGTH, six wide, a length of 5 gets five spaces before it.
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

// Checks the length before each read, so a picture cut short is fine: it keeps its format, while
// width and height stay as the caller had them.
void read_picture_header(const uint8_t* bytes, size_t length, PictureEntry* entry) {
    // Signature, IHDR's length and type, then width and height.
    if (length >= sizeof kPngSignature && std::memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0) {
        entry->format = "png";
        // 8 bytes of signature, 4 of length and 4 of type put the width at 16 and the height at
        // 20, ending at 24.
        if (length >= 24) {
            entry->width = big_endian32(bytes + 16);
            entry->height = big_endian32(bytes + 20);
        }
        return;
    }
    // The file header, then the info header: its size tells the fields' widths.
    // A "BM" with no bitmap's header size behind it has no size to show.
    using namespace picx::bitmap;
    if (length >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        entry->format = "bmp";
        if (length < kInfoSizeAt + 4) return;
        const uint32_t info_size = little_endian32(bytes + kInfoSizeAt);
        // The core header has unsigned 16-bit fields, so its height sits at a different place and
        // needs no magnitude.
        if (info_size == kCoreInfoSize && length >= kCoreHeightAt + 2) {
            entry->width = little_endian16(bytes + kWidthAt);
            entry->height = little_endian16(bytes + kCoreHeightAt);
        } else if (info_size != kCoreInfoSize && known_info_size(info_size) && length >= kHeightAt + 4) {
            entry->width = magnitude(little_endian32(bytes + kWidthAt));
            // A stored 0xFFFFFE20 is -480 and gives 480.
            entry->height = magnitude(little_endian32(bytes + kHeightAt));
        }
    }
}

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
    // Stops at the last unit, so larger sizes stay in TB. 3250586 bytes become 3174.4 KB, then 3.1
    // MB.
    while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

}  // namespace rtlib
