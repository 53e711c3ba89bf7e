// Text and path translation and the call trace of the Linux stand-ins.
#include "platform/winapi/support_linux.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace winapi_linux {

namespace {

// Does not check `c`, so callers must pass no surrogate and nothing above U+10FFFF. U+00E9 becomes
// 0xC3 0xA9.
void append_utf8(std::string* out, char32_t c) {
    if (c < 0x80) {
        *out += char(c);
    } else if (c < 0x800) {
        *out += char(0xC0 | (c >> 6));
        *out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += char(0xE0 | (c >> 12));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    } else {
        *out += char(0xF0 | (c >> 18));
        *out += char(0x80 | ((c >> 12) & 0x3F));
        *out += char(0x80 | ((c >> 6) & 0x3F));
        *out += char(0x80 | (c & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at `at` (shortest form, no
// surrogate, at most U+10FFFF) and its character; 0 when there is none.
size_t decode_utf8(const std::string& text, size_t at, char32_t* c) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    char32_t least;
    if (lead < 0x80) {
        *c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, *c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, *c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, *c = lead & 0x07;
    } else {
        // Continuation bytes cannot lead, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5
        // and up would lie beyond U+10FFFF.
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        *c = (*c << 6) | (next & 0x3F);
    }
    // `least` is the smallest character that needs this length, which catches overlong forms: 0xE0
    // 0x80 0xAF yields 0x2F, below 0x800, and is refused.
    if (*c < least || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::string utf8(const WCHAR* utf16) {
    std::string out;
    for (size_t i = 0; utf16 && utf16[i]; ++i) {
        const char16_t unit = utf16[i];
        // Reading the next unit stays within the text, since this one is not the terminator.
        // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            append_utf8(&out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            // The reverse of what utf16() does with an undecodable byte: 0xDCFF becomes the byte
            // 0xFF again, so a file name that is not UTF-8 survives the way there and back. Other
            // lone surrogates become U+FFFD.
            out += char(unit - 0xDC00);
        } else {
            append_utf8(&out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
        }
    }
    return out;
}

std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    for (size_t at = 0; at < utf8.size();) {
        char32_t c;
        const size_t length = decode_utf8(utf8, at, &c);
        if (length == 0) {
            // ASCII always decodes, so the byte here is at least 0x80 and the unit falls into
            // 0xDC80 to 0xDCFF, the range utf8() turns back. Only one byte is skipped, so a valid
            // sequence right after it is still found.
            out += char16_t(0xDC00 + static_cast<unsigned char>(utf8[at]));
            ++at;
            continue;
        }
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        at += length;
    }
    return out;
}

std::string posix_path(const WCHAR* windows_path) {
    std::string path = utf8(windows_path);
    // Replacing byte by byte cannot hit the inside of a character, because every byte of a longer
    // UTF-8 sequence is 0x80 or above.
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::u16string windows_path(const std::string& posix) {
    std::u16string path = utf16(posix);
    for (char16_t& c : path)
        if (c == u'/')
            c = u'\\';
    return path;
}

void trace(const char* format, ...) {
    // The variable is read at each call, and without it nothing is formatted or opened.
    const char* file = getenv("PICX_WINAPI_TRACE");
    if (!file || !*file)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0)
        return;
    // vsnprintf returns the length the whole text would have had, not what it stored. It keeps at
    // most 1022 characters here, so a longer text is cut to 1022 and the newline takes the place
    // of the NUL.
    size_t size = size_t(length) < sizeof line - 1 ? size_t(length) : sizeof line - 2;
    line[size++] = '\n';
    int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The line goes out in one write to a file opened with O_APPEND, so it is added after what
    // other calls or processes have written.
    ssize_t written = write(fd, line, size);
    (void)written;
    close(fd);
}

// A null pointer gives the bare word null, which a trace reader can tell from an empty text (two
// quotation marks) and from the text "null" in quotes.
std::string quoted(const WCHAR* text) {
    return text ? "\"" + utf8(text) + "\"" : "null";
}

}  // namespace winapi_linux
