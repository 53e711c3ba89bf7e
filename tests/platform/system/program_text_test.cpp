// Names as the program carries them: every Linux name comes back byte for
// byte, whatever GBK lacks of it, and the program's own separators stay the
// only backslashes in its text; bytes that are no GBK name no file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system/program_text.h"

namespace {

namespace text = rtlib::text;

std::string program_of(const std::string& native) {
    text::ProgramText program;
    EXPECT_TRUE(text::program_path(text::NativePath{native}, &program)) << native;
    return program.bytes;
}

// The program text's native form, as a plain string; false when it has none.
bool native_of(const std::string& program, std::string* native) {
    text::NativePath path;
    if (!text::native_path(text::ProgramText(program), &path)) return false;
    *native = path.value;
    return true;
}

std::string shown(const std::string& program) { return text::utf8(text::ProgramText(program)); }

size_t count(const std::string& s, char c) {
    size_t n = 0;
    for (char x : s) n += x == c;
    return n;
}

TEST(ProgramText, EveryLinuxNameComesBackAsItWas) {
    const struct {
        const char* what;
        std::string native;
    } cases[] = {
        {"ASCII", "/tmp/a b/app.exe"},
        {"GBK", "/tmp/图片/资源.exe"},
        {"GBK characters whose second byte is a backslash", "/tmp/\xe4\xb9\x97/\xe9\x81\x8b\xe8\xaa\xa0x/\xe9\xbb\x92"},  // 乗/運誠x/黒
        {"Korean and emoji", "/tmp/그림 🙂📁/a.exe"},
        {"a literal backslash", "/tmp/d\\y.bin"},
        {"bytes that are no UTF-8", "/tmp/bad\xff\xfe\x80/\xc3"},
        {"an overlong form", "/tmp/\xc0\xaf"},
        {"an encoded surrogate", "/tmp/\xed\xa0\x80"},
        {"a private-use character, which GBK puts in its user-defined areas", "/tmp/\xee\x80\x80"},
        {"a character GBK writes as one byte above ASCII", "/tmp/\xe2\x82\xac"},
    };
    for (const auto& c : cases) {
        const std::string program = program_of(c.native);
        EXPECT_EQ(text::separator_positions(program).size(), count(c.native, '/')) << c.what << ": the separators, and only they";
        EXPECT_EQ(count(program, '/'), 0u) << c.what;
        std::string back;
        ASSERT_TRUE(native_of(program, &back)) << c.what;
        EXPECT_EQ(back, c.native) << c.what;
        EXPECT_EQ(shown(program), c.native) << c.what << ": messages show the real name";
        // The program's own join names a file inside the same folder.
        ASSERT_TRUE(native_of(program + "\\Img_2.png", &back)) << c.what;
        EXPECT_EQ(back, c.native + "/Img_2.png") << c.what;
    }
}

// A separator is a `\` that no lead byte takes as its second byte.
TEST(ProgramText, SeparatorsAreNeverASecondByte) {
    const struct {
        const char* what;
        std::string program;
        std::vector<size_t> separators;
        bool ends_in_one;
    } cases[] = {
        {"none", "app.exe", {}, false},
        {"ASCII", "C:\\a\\b\\", {2, 4, 6}, true},
        {"a name ending in 運 (DF 5C)", "C:\\in\\\xdf\x5c", {2, 5}, false},
        {"運 and 誠 (D5 5C) inside a name", "out\\\xdf\x5c\xd5\x5cx\\Img1", {3, 9}, false},
        {"乗 (81 5C) then a separator", "\x81\x5c\\", {2}, true},
        {"a trail byte 0x5C after 表 (B1 ED)", "\xb1\xed\xdf\x5c", {}, false},
        {"a separator after a lone lead byte at the end", "a\\\x81", {1}, false},
        {"a share", "\\\\host\\\xfc\x5c\\x", {0, 1, 6, 9}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::separator_positions(c.program), c.separators) << c.what;
        EXPECT_EQ(text::last_separator(c.program), c.separators.empty() ? std::string::npos : c.separators.back()) << c.what;
        EXPECT_EQ(text::ends_in_separator(c.program), c.ends_in_one) << c.what;
    }
}

// A listing gives a name's exact bytes beside it where valid UTF-8 cannot
// show them.
TEST(ProgramText, NativeBytesSayWhenUtf8CannotShowAName) {
    const struct {
        const char* native;
        bool exact;
    } cases[] = {
        {"/tmp/图片/a\\b.exe", true}, {"/tmp/\xe9\x81\x8b", true},      {"/tmp/\xff.exe", false},
        {"/tmp/\xed\xa0\x80", false},  {"/tmp/\xed\xbf\xbfx", false}, {"/tmp/\xc0\xaf", false},
    };
    for (const auto& c : cases) {
        bool exact = !c.exact;
        EXPECT_EQ(text::native_bytes(text::ProgramText(program_of(c.native)), &exact), c.native);
        EXPECT_EQ(exact, c.exact) << c.native;
    }
}

TEST(ProgramText, MappedCodesAreUserDefinedAndStableWithinARun) {
    const std::string a = program_of("한"), b = program_of("🙂"), raw = program_of("\xff");
    for (const std::string& code : {a, b, raw}) {
        ASSERT_EQ(code.size(), 2u);
        const uint8_t lead = uint8_t(code[0]), trail = uint8_t(code[1]);
        EXPECT_TRUE((lead >= 0xAA && lead <= 0xAF) || lead >= 0xF8) << std::hex << int(lead);
        EXPECT_GE(trail, 0xA1);
    }
    EXPECT_NE(a, b);
    EXPECT_NE(a, raw);
    EXPECT_EQ(program_of("한"), a) << "the same character keeps its code";
    EXPECT_EQ(program_of("图"), "\xcd\xbc") << "what GBK holds is GBK";
}

TEST(ProgramText, BytesThatAreNoGbkNameNoFile) {
    for (const std::string& program : {std::string("a\x81"), std::string("\x80"), std::string("\xff"),
                                       std::string("\xfe\xfe"), std::string("\xa1\x40")}) {
        std::string native = "unchanged";
        EXPECT_FALSE(native_of(program, &native)) << program;
        EXPECT_EQ(native, "unchanged");
        EXPECT_NE(shown(program).find("\xef\xbf\xbd"), std::string::npos) << "shown as U+FFFD: " << program;
    }
}

// Uses up this run's codes, so it runs in a child process: every code is
// given out, the next new character is refused, and the ones given out still
// convert both ways.
int use_up_the_codes() {
    std::string first = program_of("\xea\xb0\x80"), program;  // U+AC00
    bool ok = !first.empty();
    for (uint32_t c = 1; ok && c < text::kMappedCodes; ++c) ok = text::program_from_items({0xAC00 + c}, true, &program);
    const bool refused = !text::program_from_items({0xAC00 + uint32_t(text::kMappedCodes)}, true, &program);
    std::string native;
    const bool kept = program_of("\xea\xb0\x80") == first && native_of(first, &native) && native == "\xea\xb0\x80";
    return ok && refused && kept ? 0 : 1;
}

TEST(ProgramText, WhenTheCodesRunOutANewCharacterIsRefused) {
    EXPECT_EXIT(std::exit(use_up_the_codes()), ::testing::ExitedWithCode(0), "");
}

TEST(ProgramText, WindowsNamesSurviveUtf8AndBack) {
    const std::u16string name = {u'a', 0xD83D, 0xDE42, 0xD800, u'b', 0xDC00};  // a pair, two lone surrogates
    const std::vector<text::Item> items = text::items_from_utf16(name);
    EXPECT_EQ(items, (std::vector<text::Item>{'a', 0x1F642, 0xD800, 'b', 0xDC00}));
    EXPECT_EQ(text::utf16_from_items(items), name);
    EXPECT_EQ(text::items_from_utf8(text::utf8_from_items(items)), items) << "as a command-line argument carries it";
}

}  // namespace
