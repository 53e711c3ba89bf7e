// Bounded byte reads and little-endian writes; see bytes.h.
#include "format/bytes.h"

#include <cstdarg>
#include <cstring>

namespace picx {

// Two passes over the same arguments: the first, with no buffer, only measures, the second writes.
// The first works on a copy because vsnprintf uses up the list it is given.
std::string format_message(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    // The extra 1 makes room for the NUL that vsnprintf writes onto the string's own terminator;
    // without it the last character would be lost.
    if (n > 0) std::vsnprintf(&out[0], out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

std::string quote_bytes(const std::string& bytes) {
    std::string out = "\"";
    for (const char ch : bytes) {
        // Where char is signed, 0x89 would otherwise be negative and print as \xffffff89.
        const uint8_t b = static_cast<uint8_t>(ch);
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\')
            out += ch;
        else
            out += format_message("\\x%02x", b);
    }
    return out + "\"";
}

void ByteReader::fail(std::string message) {
    // The first failure wins, so the message names the root cause and not what followed from it.
    if (error_.empty()) error_ = std::move(message);
}

void ByteReader::fail_at(size_t offset, const char* field, const std::string& what) {
    fail(format_message("%s at offset 0x%zx: %s", field, offset, what.c_str()));
}

bool ByteReader::need(size_t offset, size_t count, const char* field) {
    // After one failure the reads that go through here give zero or empty even for offsets in
    // range, so a caller can read several fields and check once.
    if (failed()) return false;
    if (contains(offset, count)) return true;
    fail_at(offset, field,
            format_message("needs %zu byte%s but the input ends at 0x%zx", count, count == 1 ? "" : "s",
                           bytes_.size));
    return false;
}

uint8_t ByteReader::u8(size_t offset, const char* field) {
    return need(offset, 1, field) ? bytes_.data[offset] : 0;
}

uint16_t ByteReader::u16(size_t offset, const char* field) {
    if (!need(offset, 2, field)) return 0;
    const uint16_t lo = bytes_.data[offset];
    const uint16_t hi = bytes_.data[offset + 1];
    return uint16_t(lo | (hi << 8));
}

uint32_t ByteReader::u32(size_t offset, const char* field) {
    return need(offset, 4, field) ? load_u32le(bytes_.data + offset) : 0;
}

ByteView ByteReader::span(size_t offset, size_t count, const char* field) {
    if (!need(offset, count, field)) return ByteView();
    return ByteView(bytes_.data + offset, count);
}

std::string ByteReader::text(size_t offset, const char* field, size_t* next) {
    // Asking for one byte first keeps the subtraction below from wrapping around.
    if (!need(offset, 1, field)) return std::string();
    const void* nul = std::memchr(bytes_.data + offset, 0, bytes_.size - offset);
    if (nul == nullptr) {
        fail_at(offset, field, "text has no terminating NUL before the end of the input");
        return std::string();
    }
    const size_t length = static_cast<const uint8_t*>(nul) - (bytes_.data + offset);
    // Just past the NUL: "ab" at offset 10 gives 13. On failure *next is left untouched.
    if (next != nullptr) *next = offset + length + 1;
    return std::string(reinterpret_cast<const char*>(bytes_.data + offset), length);
}

void ByteWriter::u16(uint16_t v) {
    bytes_.push_back(uint8_t(v));
    bytes_.push_back(uint8_t(v >> 8));
}

void ByteWriter::u32(uint32_t v) {
    uint8_t b[4];
    store_u32le(b, v);
    bytes_.insert(bytes_.end(), b, b + 4);
}

void ByteWriter::text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
}

// Overwrites in place without growing the buffer, so the four bytes at offset must have been
// written already.
void ByteWriter::patch_u32(size_t offset, uint32_t v) { store_u32le(bytes_.data() + offset, v); }

}  // namespace picx
