// The SVG rule (see picture_rules.h): a prolog of an XML declaration,
// processing instructions, comments and a doctype, the <svg> root, and the
// markup inside it up to the root's end tag. The walk goes tag by tag; it
// passes over comments, CDATA sections, processing instructions and quoted
// attribute values whole, so that an "</svg>" inside them ends nothing, and
// counts nested <svg> elements. The document must be UTF-8 text throughout.
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {
namespace {

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A control character other than white space, or a byte UTF-8 never holds.
bool cannot_be_text(uint8_t c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F || c >= 0xF8; }
bool ends_name(uint8_t c) { return is_space(c) || c == '/' || c == '>'; }

// Moves *at past the first `text` at or after it.
bool skip_past(Span b, size_t* at, const char* text, size_t count) {
    for (size_t i = *at; b.has(i, count); ++i) {
        if ((i - *at) % 64 == 0 && !b.step()) return false;
        if (b.equals(i, text, count)) {
            *at = i + count;
            return true;
        }
    }
    return false;
}

// Whether the tag at `at` (after its '<') names the element `svg`.
bool names_svg(Span b, size_t at) { return b.equals(at, "svg", 3) && b.has(at + 3, 1) && ends_name(b.u8(at + 3)); }

// A start tag from its '<': moves *at past its '>', quoted values whole;
// `closed` when it ends with "/>".
bool skip_tag(Span b, size_t* at, bool* closed) {
    for (size_t i = *at + 1; b.has(i, 1); ++i) {
        const uint8_t c = b.u8(i);
        if (c == '"' || c == '\'') {
            ++i;
            while (b.has(i, 1) && b.u8(i) != c) ++i;
            if (!b.has(i, 1)) return false;
        } else if (c == '<') {
            return false;
        } else if (c == '>') {
            *closed = b.u8(i - 1) == '/';
            *at = i + 1;
            return true;
        }
    }
    return false;
}

// The doctype from its "<!DOCTYPE": to its '>', an internal subset in
// brackets and quoted strings whole.
bool skip_doctype(Span b, size_t* at) {
    bool subset = false;
    for (size_t i = *at + 9; b.has(i, 1); ++i) {
        const uint8_t c = b.u8(i);
        if (c == '"' || c == '\'') {
            ++i;
            while (b.has(i, 1) && b.u8(i) != c) ++i;
            if (!b.has(i, 1)) return false;
        } else if (c == '[') {
            subset = true;
        } else if (c == ']') {
            subset = false;
        } else if (c == '>' && !subset) {
            *at = i + 1;
            return true;
        }
    }
    return false;
}

// UTF-8 of no control characters but tab, line feed and carriage return.
bool utf8_text(Span b, size_t end) {
    for (size_t i = 0; i < end;) {
        if (i % 64 == 0 && !b.step()) return false;
        const uint8_t c = b.u8(i);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            if (c == 0x7F) return false;
            ++i;
            continue;
        }
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || c > 0xF4 || end - i < n) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((b.u8(i + k) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

// The prolog up to the root's '<'; false when no <svg> root follows it.
bool skip_prolog(Span b, size_t* at) {
    size_t i = b.equals(0, "\xEF\xBB\xBF", 3) ? 3 : 0;
    for (;;) {
        if (!b.step()) return false;
        while (b.has(i, 1) && is_space(b.u8(i))) ++i;
        if (b.equals(i, "<?", 2)) {
            if (!skip_past(b, &i, "?>", 2)) return false;
        } else if (b.equals(i, "<!--", 4)) {
            if (!skip_past(b, &i, "-->", 3)) return false;
        } else if (b.equals(i, "<!DOCTYPE", 9)) {
            // It names the root element: svg.
            size_t name = i + 9;
            while (b.has(name, 1) && is_space(b.u8(name))) ++name;
            if (name == i + 9 || !names_svg(b, name) || !skip_doctype(b, &i)) return false;
        } else if (b.equals(i, "<", 1) && names_svg(b, i + 1)) {
            *at = i;
            return true;
        } else {
            return false;
        }
    }
}

// The end of the root element that starts at `at`; 0 when it has none.
size_t root_end(Span b, size_t at) {
    size_t depth = 0;
    while (b.has(at, 1)) {
        if (!b.step()) return 0;
        if (b.u8(at) != '<') {
            ++at;
            while (b.has(at, 1) && b.u8(at) != '<') ++at;
            continue;
        }
        if (b.equals(at, "<!--", 4)) {
            if (!skip_past(b, &at, "-->", 3)) return 0;
        } else if (b.equals(at, "<![CDATA[", 9)) {
            if (!skip_past(b, &at, "]]>", 3)) return 0;
        } else if (b.equals(at, "<?", 2)) {
            if (!skip_past(b, &at, "?>", 2)) return 0;
        } else if (b.equals(at, "</", 2)) {
            const bool svg = names_svg(b, at + 2);
            if (!skip_past(b, &at, ">", 1)) return 0;
            if (svg && --depth == 0) return at;
        } else {
            const bool svg = names_svg(b, at + 1);
            bool closed = false;
            if (!skip_tag(b, &at, &closed)) return 0;
            if (svg && !closed) ++depth;
            if (depth == 0) return at;  // the root closed itself
        }
    }
    return 0;
}

// A number, "px" after it allowed; 0 for anything else.
uint32_t simple_length(Span b, size_t at, size_t end) {
    uint64_t whole = 0;
    size_t i = at, digits = 0;
    while (i < end && b.u8(i) >= '0' && b.u8(i) <= '9' && whole < 0xFFFFFFFFu) whole = whole * 10 + (b.u8(i++) - '0'), ++digits;
    if (digits == 0) return 0;
    if (i < end && b.u8(i) == '.') {
        ++i;
        const bool up = i < end && b.u8(i) >= '5' && b.u8(i) <= '9';
        while (i < end && b.u8(i) >= '0' && b.u8(i) <= '9') ++i;
        if (up) ++whole;
    }
    if (end - i == 2 && b.equals(i, "px", 2)) i = end;
    return i == end && whole <= 0xFFFFFFFFu ? uint32_t(whole) : 0;
}

// The value of the attribute `name` of the start tag in [at, end): where
// it starts and ends (inside its quotes).
bool attribute(Span b, size_t at, size_t end, const char* name, size_t count, size_t* value, size_t* value_end) {
    for (size_t i = at; i + count + 2 < end; ++i) {
        const uint8_t c = b.u8(i);
        if (c == '"' || c == '\'') {
            ++i;
            while (i < end && b.u8(i) != c) ++i;
            continue;
        }
        if (!is_space(b.u8(i)) || !b.equals(i + 1, name, count)) continue;
        size_t j = i + 1 + count;
        while (j < end && is_space(b.u8(j))) ++j;
        if (j >= end || b.u8(j) != '=') continue;
        ++j;
        while (j < end && is_space(b.u8(j))) ++j;
        if (j >= end || (b.u8(j) != '"' && b.u8(j) != '\'')) return false;
        const uint8_t quote = b.u8(j);
        size_t k = j + 1;
        while (k < end && b.u8(k) != quote) ++k;
        if (k >= end) return false;
        *value = j + 1;
        *value_end = k;
        return true;
    }
    return false;
}

}  // namespace

// Where a picture may start: at the start of the bytes or after a byte that
// cannot be text, so that a fragment inside a page or a script, which
// follows other text, is none.
bool svg_starts_clean(const uint8_t* bytes, size_t at) {
    return at == 0 || cannot_be_text(bytes[at - 1]);
}

size_t svg_length(Span b) {
    size_t root = 0;
    if (!skip_prolog(b, &root)) return 0;
    size_t end = root_end(b, root);
    if (end == 0) return 0;
    // A line ending after the root is the file's; past it only white space,
    // then the end of the bytes, a byte that cannot be text, or other markup.
    if (b.equals(end, "\r\n", 2)) {
        end += 2;
    } else if (b.equals(end, "\n", 1)) {
        end += 1;
    }
    size_t after = end;
    while (b.has(after, 1) && is_space(b.u8(after))) ++after;
    if (b.has(after, 1) && b.u8(after) != '<' && !cannot_be_text(b.u8(after))) return 0;
    // The row's fewest bytes: the longest mark, as its first look may read
    // it; a shorter document ("<svg/>") draws nothing anyway.
    return end >= 11 && utf8_text(b, end) ? end : 0;
}

PictureSize svg_size(Span b) {
    size_t root = 0;
    if (!skip_prolog(b, &root)) return {};
    size_t tag_end = root;
    bool closed = false;
    if (!skip_tag(b, &tag_end, &closed)) return {};
    size_t v = 0, v_end = 0;
    PictureSize size;
    if (attribute(b, root, tag_end, "width", 5, &v, &v_end)) size.width = simple_length(b, v, v_end);
    if (attribute(b, root, tag_end, "height", 6, &v, &v_end)) size.height = simple_length(b, v, v_end);
    if (size.width > 0 && size.height > 0) return size;
    // The viewBox: min-x, min-y, width, height, by spaces or commas.
    if (!attribute(b, root, tag_end, "viewBox", 7, &v, &v_end)) return {};
    size_t fields[4][2] = {};
    size_t i = v;
    for (auto& field : fields) {
        while (i < v_end && (is_space(b.u8(i)) || b.u8(i) == ',')) ++i;
        field[0] = i;
        while (i < v_end && !is_space(b.u8(i)) && b.u8(i) != ',') ++i;
        field[1] = i;
    }
    const uint32_t w = simple_length(b, fields[2][0], fields[2][1]), h = simple_length(b, fields[3][0], fields[3][1]);
    return w > 0 && h > 0 ? PictureSize{w, h} : PictureSize{};
}

}  // namespace picx::pictures::rules
