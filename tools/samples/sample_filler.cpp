// Executable-like filler; see sample_filler.h.
#include "tools/samples/sample_filler.h"

#include <algorithm>
#include <cstring>

namespace picx::samples {
namespace {

// Writes into a fixed span and silently drops what does not fit, so that each
// block can be generated without counting its bytes first.
class SpanWriter {
public:
    SpanWriter(uint8_t* out, size_t size) : at_(out), end_(out + size) {}
    bool full() const { return at_ == end_; }
    size_t room() const { return size_t(end_ - at_); }
    void put(uint8_t b) {
        if (at_ != end_) *at_++ = b;
    }
    void put_u32le(uint32_t v) {
        put(uint8_t(v));
        put(uint8_t(v >> 8));
        put(uint8_t(v >> 16));
        put(uint8_t(v >> 24));
    }
    void put_random(RandomSource& random, size_t n) {
        n = std::min(n, room());
        while (n >= 8) {
            const uint64_t v = random.next();
            std::memcpy(at_, &v, 8);
            at_ += 8;
            n -= 8;
        }
        while (n-- > 0) put(random.byte());
    }
    void put_run(uint8_t b, size_t n) {
        n = std::min(n, room());
        std::memset(at_, b, n);
        at_ += n;
    }

private:
    uint8_t* at_;
    uint8_t* end_;
};

// Words of the strings that programs carry: messages, names of functions,
// registry keys, format strings and file types.
constexpr const char* kWords[] = {
    "Open",  "Read",   "Write",    "Create",  "Delete",  "Window", "Bitmap", "Icon",   "Brush",    "Cursor",
    "Menu",  "Dialog", "Resource", "Module",  "Library", "Load",   "Free",   "Get",    "Set",     "Handle",
    "File",  "Path",   "Name",     "Value",   "Size",    "Data",   "Error",  "failed", "invalid", "%s",
    "%d",    "%08x",   "\\",       "Software", "System", "Image",  "Class",  "Text",   "Font",    "Pen",
    "Color", "Format", "Buffer",   "Memory",  "Process", "Thread", "Event",  "Mutex",  "0",       "1",
    "256",   "48",     "@",        ".dll",    ".exe",    ".png",   ".bmp",   " ",      "_",       "Ex"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
// Names of file types, rarer: about one string in a thousand is one. With
// the chance "BM"s of the other blocks this gives about one "BM" per 200 KB
// of filler, about as many as in real DLLs.
constexpr const char* kFileTypes[] = {"BMP", "PNG", "ICO", "CUR", "GIF", "JPEG", "WAV", "AVI"};

// First bytes of common 32-bit x86 instructions, with how many operand bytes
// follow each.
struct Opcode {
    uint8_t bytes[3];
    uint8_t length;    // opcode bytes used
    uint8_t operands;  // random bytes after them
};
constexpr Opcode kOpcodes[] = {
    {{0x55}, 1, 0},             // push ebp
    {{0x8B, 0xEC}, 2, 0},       // mov ebp, esp
    {{0x8B, 0x45}, 2, 1},       // mov eax, [ebp+d8]
    {{0x89, 0x45}, 2, 1},       // mov [ebp+d8], eax
    {{0x8B, 0x4D}, 2, 1},       // mov ecx, [ebp+d8]
    {{0x83, 0xEC}, 2, 1},       // sub esp, i8
    {{0x83, 0xC4}, 2, 1},       // add esp, i8
    {{0xE8}, 1, 4},             // call rel32
    {{0xFF, 0x15}, 2, 4},       // call [abs32]
    {{0x68}, 1, 4},             // push i32
    {{0x6A}, 1, 1},             // push i8
    {{0x50}, 1, 0},             // push eax
    {{0x56}, 1, 0},             // push esi
    {{0x57}, 1, 0},             // push edi
    {{0x5E}, 1, 0},             // pop esi
    {{0x5F}, 1, 0},             // pop edi
    {{0x5D}, 1, 0},             // pop ebp
    {{0xC3}, 1, 0},             // ret
    {{0xC2}, 1, 2},             // ret i16
    {{0x33, 0xC0}, 2, 0},       // xor eax, eax
    {{0x85, 0xC0}, 2, 0},       // test eax, eax
    {{0x74}, 1, 1},             // je rel8
    {{0x75}, 1, 1},             // jne rel8
    {{0xEB}, 1, 1},             // jmp rel8
    {{0x0F, 0x84}, 2, 4},       // je rel32
    {{0x8D, 0x45}, 2, 1},       // lea eax, [ebp+d8]
    {{0xC7, 0x45}, 2, 5},       // mov dword [ebp+d8], i32
    {{0xB8}, 1, 4},             // mov eax, i32
    {{0x3B, 0xC1}, 2, 0},       // cmp eax, ecx
    {{0x8B, 0x0D}, 2, 4},       // mov ecx, [abs32]
};
constexpr size_t kOpcodeCount = sizeof kOpcodes / sizeof kOpcodes[0];

void write_code(SpanWriter& w, size_t n, RandomSource& random) {
    for (size_t written = 0; written < n && !w.full();) {
        const Opcode& op = kOpcodes[random.below(kOpcodeCount)];
        for (int i = 0; i < op.length; ++i) w.put(op.bytes[i]);
        // Operands: displacements and immediates are mostly small numbers, so
        // after the first byte only about one in four is not zero.
        uint64_t bits = random.next();
        for (int i = 0; i < op.operands; ++i, bits >>= 10) w.put(i == 0 || (bits & 0x300) == 0 ? uint8_t(bits) : 0);
        written += size_t(op.length) + op.operands;
        if ((bits & 0xFF) < 8) {  // the padding between functions, about one in 32
            const size_t pad = size_t(random.between(1, 15));
            w.put_run(0xCC, pad);
            written += pad;
        }
    }
}

void write_strings(SpanWriter& w, size_t n, RandomSource& random, bool wide) {
    for (size_t written = 0; written < n && !w.full();) {
        const bool file_type = random.below(1000) == 0;
        const int words = file_type ? 1 : int(random.between(1, 6));
        for (int k = 0; k < words; ++k) {
            const char* word = file_type ? kFileTypes[random.below(8)] : kWords[random.below(kWordCount)];
            for (const char* c = word; *c != '\0'; ++c) {
                w.put(uint8_t(*c));
                if (wide) w.put(0);
                written += wide ? 2 : 1;
            }
        }
        w.put(0);
        if (wide) w.put(0);
        written += wide ? 2 : 1;
    }
}

void write_table(SpanWriter& w, size_t n, RandomSource& random) {
    const bool addresses = random.chance(60);
    const uint32_t base = 0x10000000u + uint32_t(random.below(0x100)) * 0x10000u;
    for (size_t written = 0; written < n && !w.full(); written += 4) {
        w.put_u32le(addresses ? base + uint32_t(random.below(0x40000)) * 4 : uint32_t(random.below(random.chance(50) ? 16 : 65536)));
    }
}

}  // namespace

std::vector<uint8_t> executable_stub(RandomSource& random) {
    static constexpr char kDosMessage[] = "This program cannot be run in DOS mode.\r\r\n$";
    static constexpr uint8_t kDosCode[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD,
                                           0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};  // print the message, exit
    constexpr uint32_t kPeAt = 0x80;
    std::vector<uint8_t> stub(0x400, 0);
    auto u16 = [&](size_t at, uint32_t v) {
        stub[at] = uint8_t(v);
        stub[at + 1] = uint8_t(v >> 8);
    };
    auto u32 = [&](size_t at, uint32_t v) {
        u16(at, v);
        u16(at + 2, v >> 16);
    };
    stub[0] = 'M';
    stub[1] = 'Z';
    u16(0x02, 0x90);    // bytes on the last page
    u16(0x04, 3);       // pages
    u16(0x08, 4);       // header paragraphs
    u16(0x0C, 0xFFFF);  // most paragraphs wanted
    u16(0x10, 0xB8);    // initial SP
    u16(0x18, 0x40);    // relocation table
    u32(0x3C, kPeAt);   // where the PE header starts
    std::memcpy(&stub[0x40], kDosCode, sizeof kDosCode);
    std::memcpy(&stub[0x40 + sizeof kDosCode], kDosMessage, sizeof kDosMessage - 1);
    std::memcpy(&stub[kPeAt], "PE\0\0", 4);
    u16(kPeAt + 4, 0x14C);                                 // i386
    u16(kPeAt + 6, uint32_t(random.between(3, 8)));        // sections
    u32(kPeAt + 8, 0x40000000u + uint32_t(random.below(0x20000000)));  // time stamp
    u16(kPeAt + 20, 0xE0);                                 // optional header size
    u16(kPeAt + 22, 0x2102);                               // executable, 32-bit, DLL
    u16(kPeAt + 24, 0x10B);                                // PE32 optional header magic
    return stub;
}

void write_filler(uint8_t* out, size_t size, RandomSource& random) {
    SpanWriter w(out, size);
    while (!w.full()) {
        const size_t n = size_t(random.between(16, 8192));
        const uint64_t pick = random.below(100);
        if (pick < 40) write_code(w, n, random);
        else if (pick < 55) w.put_random(random, n);  // compressed or encrypted data
        else if (pick < 67) write_strings(w, n, random, false);
        else if (pick < 75) write_strings(w, n, random, true);
        else if (pick < 90) write_table(w, n, random);
        else w.put_run(random.chance(70) ? 0x00 : 0xCC, n);
    }
}

}  // namespace picx::samples
