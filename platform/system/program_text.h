// Texts as the program holds them, and the system's texts. The program's
// texts are GBK (code page 936), and so are the paths it builds; the system's
// names are UTF-8 bytes on Linux and UTF-16 on Windows. Every conversion
// between the two goes through here.
//
// A name may hold what GBK cannot write: a character outside GBK, and on Linux
// a literal backslash (the program's separator) or a byte that is not UTF-8.
// Each of those becomes a code of GBK's user-defined areas (AAA1-AFFE, then
// F8A1-FEFE; both bytes of each code are 0xA1 or above, so no ASCII byte and
// no separator is ever part of one), chosen in the order the runtime first
// meets it in this run. Going back to the system, each code gives back exactly
// what it stands for, so the program's joins ("\Img1", "\Img_2.png") work on
// any name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rtlib::text {

// One character of a system name: a Unicode code point, or what stands for
// something that is none: a byte of a Linux name that is not UTF-8
// (kRawByte + the byte), a lone surrogate of a Windows name (its own value).
using Item = uint32_t;
constexpr Item kRawByte = 0x110000;

// How many different items the user-defined areas can stand for in one run.
constexpr size_t kMappedCodes = 6 * 94 + 7 * 94;

std::vector<Item> items_from_utf8(const std::string& bytes);
// Raw bytes go back as they were, lone surrogates as three bytes each
// (what a Windows name that is no UTF-16 needs to survive in UTF-8).
std::string utf8_from_items(const std::vector<Item>& items);
std::vector<Item> items_from_utf16(const std::u16string& units);
// A raw byte, which no UTF-16 name holds, becomes U+FFFD.
std::u16string utf16_from_items(const std::vector<Item>& items);

// Program text from a system name's items, `/` as `\`; false when the
// user-defined areas are used up (a name is then refused rather than carried
// wrongly). `map_backslash`: a backslash is a character of the name, not a
// separator.
bool program_from_items(const std::vector<Item>& items, bool map_backslash, std::string* program);
// A program text's items: each mapped code gives back what it stands for.
// False when the text holds a byte sequence that is no GBK character (then
// `items` holds U+FFFD in its place). `slash_separators`: the program's `\`
// becomes `/` (a mapped backslash stays one).
bool items_from_program(const std::string& program, bool slash_separators, std::vector<Item>* items);

// One character in GBK: one ASCII byte, or a two-byte code outside the
// user-defined areas whose decoding gives the same character back; else 0.
int gbk_encode(Item item, uint8_t out[2]);

// The GBK codec of this platform, one character at a time: the code the
// system gives a character (a code point below U+D800 or above U+DFFF, from
// U+0080 on), as many bytes as it takes, or 0 when it has none; and the
// character of a two-byte code, or false.
int system_gbk_encode(Item item, uint8_t out[4]);
bool gbk_decode(uint8_t lead, uint8_t trail, Item* item);

// --- separators in program texts ------------------------------------------------
// A `\` byte separates the names of a program path only where it stands for
// itself: it is also the second byte of 118 double-byte characters of GBK
// (運 is DF 5C, 乗 81 5C), which belong to the name. So a separator is found
// by reading the text from its start, each lead byte (0x81-0xFE) taking the
// byte after it; every cut, search and trim of a path at `\` goes through
// these. (A mapped code's bytes are both 0xA1 or above: never a separator.)

// Where each separator stands, in order.
std::vector<size_t> separator_positions(const std::string& program);
// Where the last separator stands, or std::string::npos.
size_t last_separator(const std::string& program);
// Whether the text's last character is a separator (not a trail byte 0x5C).
bool ends_in_separator(const std::string& program);

// --- texts and paths at the system's boundary ---------------------------------
// Three kinds of text meet here, and each has a type of its own so that the
// compiler refuses a text given where another kind is meant (a program path
// taken for UTF-8 and converted twice, say):
//  - ProgramText: as the program holds it, GBK with this run's mapped codes,
//    `\` between the names of a path;
//  - NativePath: a path as the system takes it (UTF-8 bytes with `/` on Linux,
//    UTF-16 on Windows), made only here;
//  - UTF-8 text in a std::string: what a user typed or is shown.
struct ProgramText {
    std::string bytes;

    ProgramText() = default;
    explicit ProgramText(std::string program) : bytes(std::move(program)) {}
    bool empty() const { return bytes.empty(); }
    bool operator==(const ProgramText& other) const { return bytes == other.bytes; }
    bool operator!=(const ProgramText& other) const { return bytes != other.bytes; }
};

#if defined(_WIN32)
using NativeString = std::wstring;
#else
using NativeString = std::string;
#endif
struct NativePath {
    NativeString value;
    const NativeString::value_type* c_str() const { return value.c_str(); }
};

// A program path in the system's form: on Linux `\` becomes `/` (a mapped
// backslash stays one). False when the path holds bytes that are no GBK: such
// a path names no file.
bool native_path(const ProgramText& program, NativePath* native);
// A system name as the program holds it: `/` becomes `\`. False when the
// user-defined areas are used up.
bool program_path(const NativePath& native, ProgramText* program);
// A name given in UTF-8 (a command-line argument, a line typed on a terminal;
// on Windows converted from UTF-16 as utf8_from_items does). On Linux a
// backslash in it is a character of the name.
bool program_path_from_utf8(const std::string& utf8, ProgramText* program);

// What a message shows of a program text, with the real names in it: UTF-8
// (on Linux with `/` between names). Bytes that are no GBK show as U+FFFD.
std::string utf8(const ProgramText& program);
#if defined(_WIN32)
// The same for the wide Windows functions.
std::wstring wide(const ProgramText& program);
#endif
// A path's exact bytes in the system's form (Linux: the name's bytes;
// Windows: UTF-16 little-endian), and whether valid UTF-8 shows it exactly
// (a Linux name that is no UTF-8, an encoded surrogate's bytes included, and
// a Windows name with a lone surrogate: not).
std::string native_bytes(const ProgramText& program, bool* exact_in_utf8);

}  // namespace rtlib::text
