// The Linux stand-ins' own promises that the launcher's end-to-end tests do
// not reach: cut module paths as Windows cuts them, any name's bytes through
// UTF-16 and back, values that do not fit left untouched, the registry's
// default place, UTF-16 texts shown as UTF-8, and main()'s arguments found by
// name in the executable.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/winapi/command_line_linux.h"
#include "platform/winapi/support_linux.h"
#include "platform/winapi/winapi.h"

namespace fs = std::filesystem;

namespace {

// A path that does not fit comes back cut to room - 1 characters and a NUL,
// with the whole room as the result, as on Windows since Vista.
TEST(WinapiLinuxTest, GetModuleFileNameWCutsToTheRoom) {
    std::u16string full = winapi_linux::windows_path(fs::read_symlink("/proc/self/exe").string());
    WCHAR path[512];
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, 512), full.size());
    EXPECT_EQ(std::u16string(path), full);

    for (WCHAR& c : path)
        c = u'x';
    EXPECT_EQ(GetModuleFileNameW(nullptr, path, 10), 10u);
    EXPECT_EQ(std::u16string(path), full.substr(0, 9));
}

// Linux names are bytes: every one, UTF-8 or not, must come back from UTF-16
// as it was, so that a path the launcher is given names the same file. Bytes
// that are no UTF-8 (a lone byte, a cut, overlong or surrogate sequence, one
// beyond U+10FFFF) travel one by one as U+DC00 + byte.
TEST(WinapiLinuxTest, AnyNameSurvivesUtf16) {
    const struct {
        std::string bytes;
        std::u16string utf16;
    } cases[] = {
        {"a\\b", u"a\\b"},
        {"图片", u"图片"},
        {"\xf0\x9f\x99\x82", u"\U0001F642"},
        {"caf\xe9", u"caf\xdce9"},
        {"\xe5\x9b", u"\xdce5\xdc9b"},
        {"\xc0\xaf", u"\xdcc0\xdcaf"},
        {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},
        {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},
        {"\xc3(", u"\xdcc3("},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(winapi_linux::utf16(c.bytes), c.utf16) << c.bytes;
        EXPECT_EQ(winapi_linux::utf8(c.utf16.c_str()), c.bytes);
    }
    // A lone surrogate no name's byte came as shows as U+FFFD.
    EXPECT_EQ(winapi_linux::utf8(u"\xd800x\xdc7f"), "\xef\xbf\xbdx\xef\xbf\xbd");
    EXPECT_EQ(winapi_linux::posix_path(u"\\tmp\\图"), "/tmp/图");
}

class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/picx-winapi-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        saved_config_ = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
        saved_home_ = getenv("HOME") ? getenv("HOME") : "";
    }
    void TearDown() override {
        restore("XDG_CONFIG_HOME", saved_config_);
        restore("HOME", saved_home_);
        fs::remove_all(root_);
    }
    static void restore(const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    void put_value(const fs::path& config, const std::string& bytes) {
        fs::path key = config / "rtlib/registry/HKEY_CURRENT_USER/Software/Test";
        fs::create_directories(key);
        std::ofstream(key / "Value", std::ios::binary) << bytes;
    }

    fs::path root_;
    std::string saved_config_, saved_home_;
};

// The file's UTF-8 comes as UTF-16, counted in bytes. Exactly the room:
// copied whole, no NUL added. One byte less: ERROR_MORE_DATA with the size
// needed, and the buffer untouched.
TEST_F(RegistryTest, ValueIsCopiedWholeOrNotAtAll) {
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    put_value(root_, "图a\xff");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_READ, &key), ERROR_SUCCESS);

    WCHAR data[4] = {u'#', u'#', u'#', u'#'};
    DWORD size = 6, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Value", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::u16string(data, 4), u"图a\xdcff#");

    for (WCHAR& c : data)
        c = u'#';
    size = 5;
    EXPECT_EQ(RegQueryValueExW(key, u"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::u16string(data, 4), u"####");

    size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Without XDG_CONFIG_HOME the registry lies under ~/.config.
TEST_F(RegistryTest, DefaultsToTheHomeConfigDirectory) {
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", root_.c_str(), 1);
    put_value(root_ / ".config", "x");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Other", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// Caption and text reach standard error as UTF-8. The box counts as
// dismissed with OK.
TEST(WinapiLinuxTest, MessageBoxWShowsUtf8OnStandardError) {
    fflush(stderr);
    FILE* capture = tmpfile();
    ASSERT_NE(capture, nullptr);
    int saved = dup(2);
    dup2(fileno(capture), 2);
    int pressed = MessageBoxW(nullptr, u"图片资源 \U0001F642!", u"提示", MB_OK | MB_ICONHAND);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);

    rewind(capture);
    std::string shown;
    for (int c; (c = fgetc(capture)) != EOF;)
        shown += char(c);
    fclose(capture);
    EXPECT_EQ(pressed, IDOK);
    EXPECT_EQ(shown, "提示: 图片资源 🙂!\n");
}

// The runtime module cannot see main(): it finds the kept arguments by name
// in the executable, which must therefore export the function.
TEST(WinapiLinuxTest, KeptArgumentsAreFoundByNameInTheExecutable) {
    auto command_line =
        reinterpret_cast<winapi_linux::CommandLineFunction>(dlsym(RTLD_DEFAULT, winapi_linux::kCommandLineSymbol));
    ASSERT_NE(command_line, nullptr) << "the executable does not export " << winapi_linux::kCommandLineSymbol;
    int count = -1;
    picx_keep_command_line(0, nullptr);
    EXPECT_EQ(command_line(&count), nullptr);
    EXPECT_EQ(count, 0);

    char name[] = "picx", file[] = "a b", empty[] = "";
    char* args[] = {name, file, empty, nullptr};
    picx_keep_command_line(3, args);
    EXPECT_EQ(command_line(&count), args);
    EXPECT_EQ(count, 3);
}

}  // namespace
