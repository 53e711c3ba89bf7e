// The Linux stand-ins' own promises that the launcher's end-to-end tests do
// not reach: cut module paths as Windows cuts them, values that do not fit
// left untouched, the registry's default place, GBK texts shown as UTF-8.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/winapi/winapi.h"

namespace fs = std::filesystem;

namespace {

std::string own_path_windows() {
    std::string path = fs::read_symlink("/proc/self/exe").string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A path that does not fit comes back cut to room - 1 characters and a NUL,
// with the whole room as the result, as on Windows since Vista.
TEST(WinapiLinuxTest, GetModuleFileNameACutsToTheRoom) {
    std::string full = own_path_windows();
    char path[512];
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), full.size());
    EXPECT_EQ(std::string(path), full);

    memset(path, 'x', sizeof path);
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, 10), 10u);
    EXPECT_EQ(std::string(path), full.substr(0, 9));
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

// Exactly the room: copied whole, no NUL added. One byte more: ERROR_MORE_DATA
// with the size needed, and the buffer untouched.
TEST_F(RegistryTest, ValueIsCopiedWholeOrNotAtAll) {
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    put_value(root_, "abcdef");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, KEY_READ, &key), ERROR_SUCCESS);

    BYTE data[8];
    memset(data, '#', sizeof data);
    DWORD size = 6;
    EXPECT_EQ(RegQueryValueExA(key, "Value", nullptr, nullptr, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8), "abcdef##");

    memset(data, '#', sizeof data);
    size = 5;
    EXPECT_EQ(RegQueryValueExA(key, "Value", nullptr, nullptr, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8), "########");

    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, data, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Without XDG_CONFIG_HOME the registry lies under ~/.config.
TEST_F(RegistryTest, DefaultsToTheHomeConfigDirectory) {
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", root_.c_str(), 1);
    put_value(root_ / ".config", "x");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Test", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Other", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// GBK caption and text reach standard error as UTF-8; a byte that starts no
// GBK character shows as '?'. The box counts as dismissed with OK.
TEST(WinapiLinuxTest, MessageBoxAShowsGbkAsUtf8OnStandardError) {
    fflush(stderr);
    FILE* capture = tmpfile();
    ASSERT_NE(capture, nullptr);
    int saved = dup(2);
    dup2(fileno(capture), 2);
    int pressed = MessageBoxA(nullptr, "\xcd\xbc\xc6\xac\xd7\xca\xd4\xb4 \xff!", "\xcc\xe1\xca\xbe", MB_OK | MB_ICONHAND);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);

    rewind(capture);
    std::string shown;
    for (int c; (c = fgetc(capture)) != EOF;)
        shown += char(c);
    fclose(capture);
    EXPECT_EQ(pressed, IDOK);
    EXPECT_EQ(shown, "提示: 图片资源 ?!\n");
}

}  // namespace
