// The listing's printer; see picture_listing.h.
#include "platform/hosts/picture_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/bytes.h"
#include "platform/system/program_text.h"

namespace rtlib {

namespace {

// A listing has a million rows: its numbers are made by hand, with no
// formatted print and no string of their own. `text` holds 20 characters;
// the length.
size_t decimal_text(uint64_t v, char* text) {
    char digits[20];
    size_t n = 0;
    // 32-bit steps where they do (a 32-bit build divides 64 bits by a call).
    while (v > 0xFFFFFFFFu) {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    }
    uint32_t low = uint32_t(v);
    do {
        digits[n++] = char('0' + low % 10);
        low /= 10;
    } while (low != 0);
    for (size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    return n;
}

size_t decimal_digits(uint64_t v) {
    size_t n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

size_t hex_digits(uint64_t v) {
    size_t n = 1;
    while (v >= 16) {
        v >>= 4;
        ++n;
    }
    return n;
}

// "0x1f2e" into `text`, which must hold 18 characters; its length.
size_t hex_text(uint64_t v, char* text) {
    const size_t n = hex_digits(v);
    text[0] = '0';
    text[1] = 'x';
    for (size_t i = n; i > 0; --i, v >>= 4) text[1 + i] = "0123456789abcdef"[v & 15];
    return n + 2;
}

// Nothing to escape or replace: printable ASCII (the names a run gives,
// nearly every path).
bool plain_ascii(const std::string& text) {
    for (const unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

// The text as valid UTF-8: each byte that starts no well-formed sequence
// becomes U+FFFD.
std::string valid_utf8(const std::string& text) {
    std::string out;
    for (text::Item item : text::items_from_utf8(text)) {
        if (item >= text::kRawByte || (item >= 0xD800 && item <= 0xDFFF)) item = 0xFFFD;
        out += text::utf8_from_items({item});
    }
    return out;
}

// A JSON string of the text's valid UTF-8. U+2028 and U+2029 are escaped
// too: JSON takes them raw, but they end a line for JavaScript and for many
// line readers, and a JSON Line must stay one line.
void append_json_string(std::string* out, const std::string& text) {
    *out += '"';
    if (plain_ascii(text)) {
        *out += text;
        *out += '"';
        return;
    }
    const std::string valid = valid_utf8(text);
    for (size_t i = 0; i < valid.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(valid[i]);
        if (c == 0xE2 && i + 2 < valid.size() && uint8_t(valid[i + 1]) == 0x80 &&
            (uint8_t(valid[i + 2]) == 0xA8 || uint8_t(valid[i + 2]) == 0xA9)) {
            *out += uint8_t(valid[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (c == '"' || c == '\\') {
            *out += '\\';
            *out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            *out += escape;
        } else {
            *out += char(c);
        }
    }
    *out += '"';
}

bool control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

// Writes into `out` past its end: room for `bound` bytes is made at once, and
// what was not written is taken off again at the end (a row's or an object's
// dozen pieces, with no check of the room for each).
class ListingCursor {
public:
    ListingCursor(std::string* out, size_t bound) : out_(out), start_(out->size()) {
        out->resize(start_ + bound);
        at_ = &(*out)[start_];
    }
    ~ListingCursor() { out_->resize(size_t(at_ - out_->data())); }
    ListingCursor(const ListingCursor&) = delete;
    ListingCursor& operator=(const ListingCursor&) = delete;

    template <size_t n>
    void put(const char (&literal)[n]) {
        std::memcpy(at_, literal, n - 1);
        at_ += n - 1;
    }
    void put(const char* text, size_t size) {
        std::memcpy(at_, text, size);
        at_ += size;
    }
    void put(const std::string& text) { put(text.data(), text.size()); }
    void put(char c) { *at_++ = c; }
    void spaces(size_t n) {
        std::memset(at_, ' ', n);
        at_ += n;
    }
    void decimal(uint64_t v) { at_ += decimal_text(v, at_); }
    // A JSON string: at most 6 bytes for each of the text's (a byte that is
    // no UTF-8 becomes 3, a control character 6, U+2028's 3 become 6).
    void json(const std::string& text) {
        if (plain_ascii(text)) {
            put('"');
            put(text);
            put('"');
        } else {
            std::string escaped;
            append_json_string(&escaped, text);
            put(escaped);
        }
    }
    void hex(const std::string& bytes) {
        for (const unsigned char c : bytes) {
            *at_++ = "0123456789abcdef"[c >> 4];
            *at_++ = "0123456789abcdef"[c & 15];
        }
    }
    // Takes the spaces at the end of the line away.
    void trim(size_t line_start) {
        while (at_ > out_->data() + line_start && at_[-1] == ' ') --at_;
    }

private:
    std::string* out_;
    size_t start_;
    char* at_;
};

// Columns whose cells are right-aligned hold numbers.
struct ListingPrinter::Column {
    enum Cell { kName, kOffset, kHex, kLength, kFormat, kSize, kType, kResource, kLanguage, kDuplicate, kFile, kPath };
    const char* title;
    bool numeric;
    Cell cell;
};

namespace {

using Column = ListingPrinter::Column;
const Column kColumns[] = {
    {"NAME", false, Column::kName},     {"OFFSET", true, Column::kOffset}, {"HEX", true, Column::kHex},
    {"LENGTH", true, Column::kLength},  {"FORMAT", false, Column::kFormat}, {"SIZE", false, Column::kSize},
};
const Column kResourceColumns[] = {
    {"TYPE", false, Column::kType}, {"RESOURCE", false, Column::kResource}, {"LANGUAGE", false, Column::kLanguage}};
const Column kDuplicateColumn = {"DUPLICATE OF", false, Column::kDuplicate};
const Column kSourceColumn = {"FILE", false, Column::kFile};
const Column kPathColumn = {"PATH", false, Column::kPath};

// The width of a column's widest cell (see TableLayout), its title among
// them when a header line shows it.
size_t column_width(const Column& c, const TableLayout& layout, bool header) {
    size_t cells = 0;
    switch (c.cell) {
        case Column::kName:
        case Column::kDuplicate: cells = 4 + decimal_digits(layout.file_size + 1) + 1 + layout.extension; break;
        case Column::kOffset:
        case Column::kLength: cells = decimal_digits(layout.file_size); break;
        case Column::kHex: cells = 2 + hex_digits(layout.file_size); break;
        case Column::kFormat: cells = layout.format_name; break;
        case Column::kSize: cells = 9; break;
        case Column::kType:
        case Column::kResource: cells = 5; break;
        case Column::kLanguage: cells = 4; break;
        case Column::kFile:
        case Column::kPath: return 0;
    }
    return header ? std::max(cells, std::strlen(c.title)) : cells;
}

}  // namespace

ListingPrinter::ListingPrinter(ListingForm form, const TableLayout& layout) : form_(form) {
    out_.reserve(kFlushAt + 4096);
    if (form == ListingForm::kJsonLines) return;
    for (const Column& c : kColumns) columns_.push_back(&c);
    if (layout.resources) {
        for (const Column& c : kResourceColumns) columns_.push_back(&c);
    }
    columns_.push_back(&kDuplicateColumn);
    if (layout.files) columns_.push_back(&kSourceColumn);
    if (layout.paths) columns_.push_back(&kPathColumn);
    for (const Column* c : columns_) widths_.push_back(column_width(*c, layout, form == ListingForm::kTableWithHeader));
    if (form == ListingForm::kTableWithHeader) {
        size_t bound = 1;
        for (size_t k = 0; k < columns_.size(); ++k) bound += 2 + widths_[k] + 4 * std::strlen(columns_[k]->title);
        ListingCursor at(&out_, bound);
        for (size_t k = 0; k < columns_.size(); ++k) add_cell(at, k, columns_[k]->title, std::strlen(columns_[k]->title));
        at.trim(0);
        at.put('\n');
    }
}

void ListingPrinter::add(const ListedPicture& picture) {
    if (form_ == ListingForm::kJsonLines) {
        add_json(picture);
    } else {
        add_row(picture);
    }
}

// A cell padded to its column's width (none when it is as wide or wider).
// The cursor has room for 2 + the width + 4 bytes for each of the cell's.
void ListingPrinter::add_cell(ListingCursor& at, size_t column, const char* text, size_t size) const {
    if (column > 0) at.spaces(2);
    // Width on a console: every UTF-8 sequence is one character (paths and
    // resource names are the only cells that may hold others), a control
    // character the four of its \xNN.
    size_t shown = size, controls = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = uint8_t(text[i]);
        shown -= (c & 0xC0) == 0x80;
        controls += control(c);
    }
    shown += 3 * controls;
    const size_t pad = widths_[column] > shown ? widths_[column] - shown : 0;
    if (columns_[column]->numeric) at.spaces(pad);
    if (controls == 0) {
        at.put(text, size);
    } else {
        for (size_t i = 0; i < size; ++i) {
            const unsigned char c = uint8_t(text[i]);
            if (control(c)) {
                at.put("\\x");
                at.put("0123456789abcdef"[c >> 4]);
                at.put("0123456789abcdef"[c & 15]);
            } else {
                at.put(char(c));
            }
        }
    }
    if (!columns_[column]->numeric) at.spaces(pad);
}

void ListingPrinter::add_row(const ListedPicture& p) {
    const PictureEntry& e = p.entry;
    // Every cell first, for the room the line needs.
    struct Cell {
        const char* text;
        size_t size;
    } cells[16];
    char numbers[4][48];  // OFFSET, HEX, LENGTH and SIZE: 20 + 1 + 20 at most
    std::string duplicate;  // a first of another file: "NAME (FILE)"
    size_t used = 0, bound = 1;
    std::string chain;  // FILE inside a container
    for (size_t k = 0; k < columns_.size(); ++k) {
        Cell& cell = cells[k];
        const std::string* text = nullptr;
        char* number = nullptr;
        switch (columns_[k]->cell) {
            case Column::kName: text = &e.name; break;
            case Column::kOffset:
            case Column::kHex:
                if (e.offset < 0) {
                    cell = {"-", 1};
                } else {
                    number = numbers[used++];
                    cell = {number, columns_[k]->cell == Column::kHex ? hex_text(uint64_t(e.offset), number)
                                                                       : decimal_text(uint64_t(e.offset), number)};
                }
                break;
            case Column::kLength:
                number = numbers[used++];
                cell = {number, decimal_text(e.length, number)};
                break;
            case Column::kFormat:
                if (e.format.empty()) {
                    cell = {"-", 1};
                } else {
                    text = &e.format;
                }
                break;
            case Column::kSize: {
                number = numbers[used++];
                size_t n = decimal_text(e.width, number);
                number[n++] = 'x';
                n += decimal_text(e.height, number + n);
                cell = {number, n};
                break;
            }
            case Column::kType: text = &e.resource_type; break;
            case Column::kResource: text = &e.resource_name; break;
            case Column::kLanguage: text = &e.resource_language; break;
            case Column::kDuplicate:
                text = &e.duplicate_of;
                if (!p.duplicate_source.empty() && !e.duplicate_of.empty()) {
                    duplicate = e.duplicate_of + " (" + p.duplicate_source + ")";
                    text = &duplicate;
                }
                break;
            case Column::kFile:
                if (e.container.empty()) {
                    text = e.from.empty() ? &p.source : &e.from;
                } else {
                    // The file and the members that hold the picture: file.docx!word/media/x.png.
                    chain = p.source;
                    for (const ContainerStep& step : e.container) chain += "!" + step.member;
                    text = &chain;
                }
                break;
            case Column::kPath: text = &p.path; break;
        }
        if (text != nullptr) cell = {text->data(), text->size()};
        bound += 2 + widths_[k] + 4 * cell.size;
    }
    const size_t line_start = out_.size();
    ListingCursor at(&out_, bound);
    for (size_t k = 0; k < columns_.size(); ++k) add_cell(at, k, cells[k].text, cells[k].size);
    at.trim(line_start);
    at.put('\n');
}

// What a JSON object's "container" array may take at most.
static size_t chain_room(const PictureEntry& e) {
    size_t room = 0;
    for (const ContainerStep& step : e.container) room += 96 + 6 * (step.format.size() + step.member.size());
    return room;
}

void ListingPrinter::add_json(const ListedPicture& p) {
    const PictureEntry& e = p.entry;
    if (p.source != source_ || p.source_bytes != source_bytes_) {
        source_ = p.source;
        source_bytes_ = p.source_bytes;
        source_json_.clear();
        if (!source_.empty()) {
            source_json_ = ", \"source\": ";
            append_json_string(&source_json_, source_);
        }
    }
    const size_t bound = 256 + source_json_.size() +
                         6 * (e.name.size() + e.duplicate_of.size() + p.duplicate_source.size() + e.format.size() + p.path.size() + e.resource_type.size() + e.from.size() +
                              e.resource_name.size() + e.resource_language.size()) +
                         2 * (p.path_bytes.size() + p.source_bytes.size()) + chain_room(e);
    ListingCursor at(&out_, bound);
    at.put("{\"name\": ");
    at.json(e.name);
    at.put(", \"offset\": ");
    if (e.offset >= 0) {
        at.decimal(uint64_t(e.offset));
    } else {
        at.put("null");
    }
    at.put(", \"length\": ");
    at.decimal(e.length);
    at.put(", \"format\": ");
    if (e.format.empty()) {
        at.put("null");
    } else {
        at.json(e.format);
    }
    at.put(", \"width\": ");
    at.decimal(e.width);
    at.put(", \"height\": ");
    at.decimal(e.height);
    if (!p.path.empty()) {
        at.put(", \"path\": ");
        at.json(p.path);
    }
    at.put(source_json_);
    if (!p.path_bytes.empty()) {
        at.put(", \"path_bytes\": \"");
        at.hex(p.path_bytes);
        at.put('"');
    }
    if (!p.source_bytes.empty()) {
        at.put(", \"source_bytes\": \"");
        at.hex(p.source_bytes);
        at.put('"');
    }
    if (!e.resource_type.empty()) {
        at.put(", \"resource_type\": ");
        at.json(e.resource_type);
        at.put(", \"resource_name\": ");
        at.json(e.resource_name);
        at.put(", \"resource_language\": ");
        at.json(e.resource_language);
    }
    if (!e.duplicate_of.empty()) {
        at.put(", \"duplicate_of\": ");
        at.json(e.duplicate_of);
        if (!p.duplicate_source.empty()) {
            at.put(", \"duplicate_source\": ");
            at.json(p.duplicate_source);
        }
    }
    if (!e.from.empty()) {
        at.put(", \"from\": ");
        at.json(e.from);
    }
    if (!e.container.empty()) {
        at.put(", \"container\": [");
        for (size_t i = 0; i < e.container.size(); ++i) {
            const ContainerStep& step = e.container[i];
            at.put(i == 0 ? "{\"format\": " : ", {\"format\": ");
            at.json(step.format);
            at.put(", \"offset\": ");
            at.decimal(step.offset);
            at.put(", \"member\": ");
            at.json(step.member);
            at.put(", \"member_offset\": ");
            at.decimal(step.member_offset);
            at.put("}");
        }
        at.put("]");
    }
    at.put("}\n");
}

std::string format_listing(const std::vector<ListedPicture>& pictures, ListingForm form, const TableLayout& layout) {
    if (pictures.empty()) return std::string();
    ListingPrinter printer(form, layout);
    for (const ListedPicture& p : pictures) printer.add(p);
    return std::move(printer.pending());
}

// 1023 stays "1023 bytes", and 1536 becomes "1.5 KB".
std::string size_text(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    size_t unit = 0;
    // Stops at the last unit, so larger sizes stay in TB with a growing number.
    while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

}  // namespace rtlib
