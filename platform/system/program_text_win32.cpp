// The program's texts on Windows; see program_text.h. Names are UTF-16 and
// go to the wide functions; `\` and `/` both separate them.
#include <windows.h>

#include "platform/system/program_text.h"

namespace rtlib::text {

namespace {

constexpr UINT kCodePageGbk = 936;

// On Windows wchar_t is 16 bits wide, so copying unit by unit changes no value and keeps lone
// surrogates as they are.
std::wstring to_wstring(const std::u16string& units) { return std::wstring(units.begin(), units.end()); }
std::u16string to_u16string(const std::wstring& units) { return std::u16string(units.begin(), units.end()); }

}  // namespace

int system_gbk_encode(Item item, uint8_t out[4]) {
    const std::wstring w = to_wstring(utf16_from_items({item}));
    BOOL lost = FALSE;
    // WC_NO_BEST_FIT_CHARS keeps a character without a GBK code from becoming a look-alike; it
    // sets `lost` instead, and the result is then 0, as it is when the call itself fails.
    const int n = WideCharToMultiByte(kCodePageGbk, WC_NO_BEST_FIT_CHARS, w.data(), int(w.size()),
                                      reinterpret_cast<char*>(out), 4, nullptr, &lost);
    return n > 0 && !lost ? n : 0;
}

bool gbk_decode(uint8_t lead, uint8_t trail, Item* item) {
    const char code[2] = {char(lead), char(trail)};
    wchar_t w[4];
    // MB_ERR_INVALID_CHARS makes the call fail with 0 on a pair that is no GBK code, where it
    // would otherwise give a substitute character.
    const int n = MultiByteToWideChar(kCodePageGbk, MB_ERR_INVALID_CHARS, code, 2, w, 4);
    if (n <= 0) return false;
    const std::vector<Item> items = items_from_utf16(std::u16string(w, w + n));
    // Two bytes need not be one character: 0x41 0x42 decodes to "AB", which is two items and is
    // refused. *item is written only on success.
    if (items.size() != 1) return false;
    *item = items[0];
    return true;
}

bool native_path(const ProgramText& program, NativePath* native) {
    std::vector<Item> items;
    // On a refusal the function returns before the assignment, so *native keeps its former value.
    if (!items_from_program(program.bytes, /*slash_separators=*/false, &items)) return false;
    native->value = to_wstring(utf16_from_items(items));
    return true;
}

bool program_path(const NativePath& native, ProgramText* program) {
    return program_from_items(items_from_utf16(to_u16string(native.value)), /*map_backslash=*/false, &program->bytes);
}

bool program_path_from_utf8(const std::string& utf8, ProgramText* program) {
    return program_from_items(items_from_utf8(utf8), /*map_backslash=*/false, &program->bytes);
}

std::string utf8(const ProgramText& program) {
    std::vector<Item> items;
    items_from_program(program.bytes, /*slash_separators=*/false, &items);
    for (Item& item : items) {
        if (item >= 0xD800 && item <= 0xDFFF) item = 0xFFFD;  // UTF-8 has no lone surrogates
    }
    return utf8_from_items(items);
}

std::wstring wide(const ProgramText& program) {
    std::vector<Item> items;
    items_from_program(program.bytes, /*slash_separators=*/false, &items);
    return to_wstring(utf16_from_items(items));
}

std::string native_bytes(const ProgramText& program, bool* exact_in_utf8) {
    std::vector<Item> items;
    items_from_program(program.bytes, /*slash_separators=*/false, &items);
    *exact_in_utf8 = true;
    for (Item item : items) {
        // A lone surrogate has no UTF-8 form and utf8() puts U+FFFD in its place, so the flag
        // tells the caller that the UTF-8 text would differ from the name.
        if (item >= 0xD800 && item <= 0xDFFF) *exact_in_utf8 = false;
    }
    const std::u16string units = utf16_from_items(items);
    std::string bytes;
    for (char16_t unit : units) {
        // Low byte first, two bytes for each unit and no terminator: 0x4E2D is written as 0x2D
        // 0x4E.
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

}  // namespace rtlib::text
