/*
 * Builds two image models in memory and supplies the tools the container tests use to check images
 * and their bytes. Nothing is written or read as an image here; that is left to the tests. The
 * offsets in the models are literals that must agree with the const data and code built beside
 * them, so moving a text or a code word means updating the offsets that refer to it. Mismatches
 * are reported as GoogleTest failures, so the checking helpers belong inside a running test.
 */
#include "tests/format/container/fixture.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace picx::image::test {
namespace {

std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    ByteWriter w;
    for (const uint32_t v : values) w.u32(v);
    return w.take();
}

// Goes by the string's own length, so NULs inside it are kept. small_image() passes the length 32
// explicitly, because a string built from the bare literal would stop at the NUL that comes first.
std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

ProgramImage small_image() {
    ProgramImage image;
    image.header_word_28 = 1;
    image.header_word_30 = 0;
    image.libraries = {
        {"rtlib", "0123456789abcdef0123456789abcdef", "5", "0", "core"},
        {"apix", "0123456789ABCDEF0123456789ABCDEF", "3", "0", "\xD3\xA6"},
    };
    // const offsets: 0x00 "", 0x01 "user32", 0x08 "MessageBoxA", 0x14 "MessageBeep".
    image.const_data = bytes_of(std::string("\0user32\0MessageBoxA\0MessageBeep\0", 32));
    image.dll_commands = {{0x01, 0x08}, {0x01, 0x14}};
    image.form_data = {1, 2, 3, 4, 5};
    image.help_data = {0, 0, 0, 0};
    // A word's offset is four times its index. The relocations, the entry offset and the fix-up
    // lists below name these offsets, so an inserted word shifts every site after it.
    image.code = words({
        0x00000024,  // 0x00 HelperTable slot EndProgram      (relocation, target 0)
        0x00000001,  // 0x04 const offset of "user32"         (relocation, target 1)
        0x0000000C,  // 0x08 code offset of the entry routine (relocation, target 3)
        0x000000C3,  // 0x0C entry routine: ret
        0x52010001,  // 0x10 UnitId                           (fix-up list 0)
        0x16010046,  // 0x14 UnitId                           (fix-up list 0)
        0x00000001,  // 0x18 DLL command index                (fix-up list 1)
        0x0001001F,  // 0x1C UnitType                         (fix-up list 3)
    });
    image.relocations = {make_relocation(0x04, kTargetConst), make_relocation(0x00, kTargetHelperTable),
                         make_relocation(0x08, kTargetCode)};
    image.entry_offset = 0x0C;
    image.fixups = {{{0x10, 0x14}, {0x18}, {}, {0x1C}}};
    return image;
}

ProgramImage picx_sized_image() {
    ProgramImage image;
    image.libraries = {
        {"rtlib", "00112233445566778899aabbccddeeff", "5", "0", std::string(14, '\xB1')},
        {"apix", "FFEEDDCCBBAA99887766554433221100", "3", "0", std::string(14, '\xB2')},
    };
    // The padding puts "user32" at 0xC7. Each text then adds its length and a NUL, which gives
    // 0xCE, 0xD6, 0xE2 and 0xF4 for the others, the offsets dll_commands uses.
    image.const_data.assign(0xC7, 0);
    for (const char* text : {"user32", "shell32", "MessageBoxA", "SHBrowseForFolder", "SHGetPathFromIDList"}) {
        image.const_data.insert(image.const_data.end(), text, text + std::strlen(text) + 1);
    }
    image.dll_commands = {{0xC7, 0xD6}, {0xCE, 0xE2}, {0xCE, 0xF4}};
    image.form_data.assign(0x57D, 0);
    image.help_data.assign(0x34, 0);
    image.code.assign(0x13C2, 0x90);

    for (uint32_t i = 0; i < 42; ++i) image.relocations.push_back(make_relocation(0x10 + 8 * i, kTargetConst));
    image.relocations.push_back(make_relocation(0x1350, kTargetCode));
    // Twelve six-byte stubs fill the end of the code from 0x137A. Each site skips its stub's first
    // two bytes; the last is at 0x13BE, so its four bytes end exactly at 0x13C2.
    const uint32_t first_stub = 0x13C2 - 12 * 6;
    for (uint32_t i = 0; i < 12; ++i) image.relocations.push_back(make_relocation(first_stub + 6 * i + 2, kTargetHelperTable));
    // This comes to 0x1343, which lies inside the 0x13C2 bytes of code.
    image.entry_offset = 0x1C9C - 0x959;

    image.fixups[kFixupUnitId] = {0x1AE, 0x1B3, 0x1C5, 0x1CA, 0x1F7, 0x1FC, 0x215, 0x21A, 0x23C,
                                  0x241, 0x32E, 0x333, 0x364, 0x369, 0x39B, 0x3A0, 0x135E};
    image.fixups[kFixupDllCommand] = {0x3E5, 0x586, 0x5AE};
    image.fixups[kFixupLibrary] = {0x1A};
    image.fixups[kFixupUnitType] = {0x1C0, 0x237, 0x396};
    return image;
}

void expect_same_image(const ProgramImage& expected, const ProgramImage& actual) {
    EXPECT_EQ(expected.header_word_28, actual.header_word_28);
    EXPECT_EQ(expected.header_word_30, actual.header_word_30);
    // The size checks are fatal because the loops index `actual` by the count of `expected`. A
    // fatal failure leaves only this function; the calling test carries on.
    ASSERT_EQ(expected.dll_commands.size(), actual.dll_commands.size());
    for (size_t i = 0; i < expected.dll_commands.size(); ++i) {
        EXPECT_EQ(expected.dll_commands[i].library_name, actual.dll_commands[i].library_name) << "DLL command " << i;
        EXPECT_EQ(expected.dll_commands[i].function_name, actual.dll_commands[i].function_name) << "DLL command " << i;
    }
    ASSERT_EQ(expected.libraries.size(), actual.libraries.size());
    for (size_t i = 0; i < expected.libraries.size(); ++i) {
        const Library& e = expected.libraries[i];
        const Library& a = actual.libraries[i];
        EXPECT_EQ(e.name, a.name) << "library " << i;
        EXPECT_EQ(e.identifier, a.identifier) << "library " << i;
        EXPECT_EQ(e.major, a.major) << "library " << i;
        EXPECT_EQ(e.minor, a.minor) << "library " << i;
        EXPECT_EQ(e.description, a.description) << "library " << i;
    }
    EXPECT_EQ(expected.const_data, actual.const_data);
    EXPECT_EQ(expected.form_data, actual.form_data);
    EXPECT_EQ(expected.help_data, actual.help_data);
    EXPECT_EQ(expected.code, actual.code);
    EXPECT_EQ(expected.relocations, actual.relocations);
    EXPECT_EQ(expected.entry_offset, actual.entry_offset);
    for (size_t i = 0; i < kFixupListCount; ++i) EXPECT_EQ(expected.fixups[i], actual.fixups[i]) << "fix-up list " << i;
}

// The copy is skipped for size 0, since an empty vector's data() may be null and memcpy must not
// be given a null pointer.
ExactCopy::ExactCopy(const uint8_t* data, size_t size) : data_(new uint8_t[size]), size_(size) {
    if (size != 0) std::memcpy(data_.get(), data, size);
}

// Comparing the bytes left after `offset`, rather than offset + 4, cannot wrap round for a huge
// offset. In 10 bytes, offset 6 is the last that works; 7 leaves three bytes, records a failure
// and returns 0, and the test goes on with that 0.
uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        ADD_FAILURE() << "no word at 0x" << std::hex << offset << " in 0x" << bytes.size() << " bytes";
        return 0;
    }
    return load_u32le(bytes.data() + offset);
}

}  // namespace picx::image::test
