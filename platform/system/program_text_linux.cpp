// The program's texts on Linux; see program_text.h. Names are UTF-8 bytes
// (or any bytes), `/` between them; a backslash is a character of a name.
#include <iconv.h>

#include <algorithm>

#include "platform/system/program_text.h"

namespace rtlib::text {

namespace {

// One conversion descriptor for each direction, opened once: the runtime
// converts on one thread.
bool convert(bool to_gbk, const std::string& in, std::string* out) {
    static iconv_t descriptors[2] = {reinterpret_cast<iconv_t>(-1), reinterpret_cast<iconv_t>(-1)};
    iconv_t& cd = descriptors[to_gbk ? 1 : 0];
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        cd = to_gbk ? iconv_open("GBK", "UTF-8") : iconv_open("UTF-8", "GBK");
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* in_ptr = const_cast<char*>(in.data());
    size_t in_left = in.size();
    char* out_ptr = buffer;
    size_t out_left = sizeof buffer;
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1) || in_left != 0) return false;
    out->assign(buffer, sizeof buffer - out_left);
    return true;
}

}  // namespace

int system_gbk_encode(Item item, uint8_t out[4]) {
    std::string code;
    if (!convert(true, utf8_from_items({item}), &code) || code.empty() || code.size() > 4) return 0;
    code.copy(reinterpret_cast<char*>(out), code.size());
    return int(code.size());
}

bool gbk_decode(uint8_t lead, uint8_t trail, Item* item) {
    std::string utf8;
    if (!convert(false, std::string{char(lead), char(trail)}, &utf8)) return false;
    const std::vector<Item> items = items_from_utf8(utf8);
    if (items.size() != 1 || items[0] >= kRawByte) return false;
    *item = items[0];
    return true;
}

bool native_path(const ProgramText& program, NativePath* native) {
    // ASCII, as every picture's name is, stands for itself (the separator
    // becomes '/'): no conversion for the names a run writes by the thousand.
    if (std::all_of(program.bytes.begin(), program.bytes.end(), [](char c) { return uint8_t(c) < 0x80; })) {
        native->value = program.bytes;
        std::replace(native->value.begin(), native->value.end(), '\\', '/');
        return true;
    }
    std::vector<Item> items;
    if (!items_from_program(program.bytes, /*slash_separators=*/true, &items)) return false;
    native->value = utf8_from_items(items);
    return true;
}

bool program_path(const NativePath& native, ProgramText* program) {
    return program_from_items(items_from_utf8(native.value), /*map_backslash=*/true, &program->bytes);
}

bool program_path_from_utf8(const std::string& utf8, ProgramText* program) { return program_path(NativePath{utf8}, program); }

std::string utf8(const ProgramText& program) {
    std::vector<Item> items;
    items_from_program(program.bytes, /*slash_separators=*/true, &items);
    return utf8_from_items(items);
}

std::string native_bytes(const ProgramText& program, bool* exact_in_utf8) {
    std::vector<Item> items;
    items_from_program(program.bytes, /*slash_separators=*/true, &items);
    *exact_in_utf8 = true;
    // A surrogate's three bytes are no UTF-8 either (a name may hold them).
    for (Item item : items) {
        if (item >= kRawByte || (item >= 0xD800 && item <= 0xDFFF)) *exact_in_utf8 = false;
    }
    return utf8_from_items(items);
}

}  // namespace rtlib::text
