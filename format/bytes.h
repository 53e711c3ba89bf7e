// Bounded little-endian byte access and the error-as-value type that every
// hosted reader and writer of picx uses (container, form segment, ELF objects).
//
// On-disk fields are never laid over bytes as native structs: a ByteReader reads
// each field explicitly, checks offset + size against the span it was given
// (overflow included) and, on the first failure, records one message naming the
// field and its offset. Later reads on a failed reader return zeros and do
// nothing, so a parse can be written straight through and checked once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace picx {

// A read-only view of bytes that someone else owns.
struct ByteView {
    const uint8_t* data = nullptr;
    size_t size = 0;

    ByteView() = default;
    ByteView(const uint8_t* d, size_t n) : data(d), size(n) {}
    explicit ByteView(const std::vector<uint8_t>& v) : data(v.data()), size(v.size()) {}
};

// A value or the message saying why there is none.
template <typename T>
class [[nodiscard]] Result {
public:
    static Result success(T value) { return Result(std::move(value), std::string()); }
    static Result failure(std::string message) { return Result(T(), std::move(message)); }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& error() const { return error_; }
    T& value() { return value_; }
    const T& value() const { return value_; }
    T&& take() { return std::move(value_); }

private:
    Result(T value, std::string error) : ok_(error.empty()), value_(std::move(value)), error_(std::move(error)) {
        if (!ok_ && error_.empty()) error_ = "unknown error";
    }
    bool ok_;
    T value_;
    std::string error_;
};

// printf into a std::string, for error messages.
std::string format_message(const char* fmt, ...) __attribute__((format(gnu_printf, 1, 2)));

// The bytes in double quotes, printable ASCII as it stands and every other
// byte (and the quote and backslash) escaped as \xNN: for names and texts
// taken from untrusted input into messages and dumps.
std::string quote_bytes(const std::string& bytes);

class ByteReader {
public:
    explicit ByteReader(ByteView bytes) : bytes_(bytes) {}

    size_t size() const { return bytes_.size; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // True when [offset, offset + count) lies inside the bytes; never overflows.
    bool contains(uint64_t offset, uint64_t count) const {
        return offset <= bytes_.size && count <= bytes_.size - offset;
    }

    // Each read names the field it reads, for the error message. On failure
    // the first error is kept and the result is 0 (or empty).
    uint8_t u8(size_t offset, const char* field);
    uint16_t u16(size_t offset, const char* field);
    uint32_t u32(size_t offset, const char* field);
    int32_t i32(size_t offset, const char* field) { return static_cast<int32_t>(u32(offset, field)); }
    // A view of count bytes at offset, or an empty view on failure.
    ByteView span(size_t offset, size_t count, const char* field);
    // A NUL-terminated text starting at offset (without the NUL); the NUL must
    // lie inside the bytes. *next receives the offset after the NUL.
    std::string text(size_t offset, const char* field, size_t* next = nullptr);

    // Records a failure found by the caller (a value out of range, say).
    void fail(std::string message);
    // Records "<field> at offset 0x..: <what>" as the failure.
    void fail_at(size_t offset, const char* field, const std::string& what);

private:
    bool need(size_t offset, size_t count, const char* field);

    ByteView bytes_;
    std::string error_;
};

// Appends little-endian fields to a growing buffer; mirrors ByteReader.
class ByteWriter {
public:
    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void raw(ByteView v) { bytes_.insert(bytes_.end(), v.data, v.data + v.size); }
    void raw(const std::vector<uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
    void zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    // The text's bytes and a NUL.
    void text(const std::string& s);
    // Overwrites a field already written (a size or an offset known later).
    void patch_u32(size_t offset, uint32_t v);

private:
    std::vector<uint8_t> bytes_;
};

// The one reader of fixed-width fields, for every hosted reader of file
// formats (the picture rules, the resource table, the listing): little- and
// big-endian access to bytes already known to be in range (after checks).
inline uint32_t load_u16le(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t load_u24le(const uint8_t* p) { return load_u16le(p) | uint32_t(p[2]) << 16; }
inline uint32_t load_u32le(const uint8_t* p) { return load_u24le(p) | uint32_t(p[3]) << 24; }
inline uint32_t load_u16be(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t load_u32be(const uint8_t* p) { return load_u16be(p) << 16 | load_u16be(p + 2); }

// The one UTF-16 decoder: the code point whose units start at unit(*i) of
// `count` units, *i moved past them. A high surrogate followed by a low one
// is one code point; a lone surrogate comes back as it is, and the caller
// decides what it stands for (U+FFFD on a screen, itself in a name carried
// on). `unit(k)` gives unit k, so units in memory and units in a file's
// little-endian bytes take the same path.
template <typename Unit>
inline uint32_t next_utf16(const Unit& unit, size_t count, size_t* i) {
    const uint32_t u = unit(*i);
    ++*i;
    if (u >= 0xD800 && u <= 0xDBFF && *i < count) {
        const uint32_t low = unit(*i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++*i;
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return u;
}
inline bool is_surrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
inline void store_u32le(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace picx
