// Member names as hostile archives write them, made into paths below a folder
// of picx's own: nothing climbs out, names no device, holds no character
// either system refuses, or passes the length and depth limits.
#include <gtest/gtest.h>

#include "platform/containers/containers.h"

namespace picx::containers {
namespace {

using Parts = std::vector<std::string>;

std::string joined(const Parts& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "|") + part;
    return out;
}

TEST(SafeMemberPath, HostileNames) {
    const struct {
        std::string name;
        const char* expected;  // the parts, joined by '|'
    } cases[] = {
        {"pictures/a.png", "pictures|a.png"},
        {"../../etc/x", "etc|x"},
        {"a/../../b", "a|b"},
        {"/abs/path", "abs|path"},
        {"C:\\x", "x"},
        {"c:x.png", "x.png"},
        {"\\\\server\\share\\y", "server|share|y"},
        {"a/./b", "a|b"},
        {"a//b\\c", "a|b|c"},
        {"CON.txt", "_CON.txt"},
        {"dir/con", "dir|_con"},
        {"nul ", "_nul"},
        {"Lpt1.tar.gz", "_Lpt1.tar.gz"},
        {"com\xc2\xb9.png", "_com\xc2\xb9.png"},
        {"CONSOLE.txt", "CONSOLE.txt"},
        {"COM10", "COM10"},
        {"x:y", "y"},  // a drive, however short the name after it
        {"file:stream", "file_stream"},
        {"a*b?c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {"tab\there\x7f", "tab_here_"},
        {"name. . ", "name"},
        {"...", ""},
        {std::string("cut\0/../../x", 12), "cut"},
        {"bad\xff\xfe utf8", "bad__ utf8"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joined(safe_member_path(c.name)), c.expected);
    }
}

TEST(SafeMemberPath, LongPartsKeepTheirExtensionAndWholeCharacters) {
    std::string han;  // 100 characters of three bytes each: 300 bytes
    for (int i = 0; i < 100; ++i) han += "\xe5\x9b\xbe";
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {std::string(300, 'a') + ".png", std::string(kMostPartBytes - 4, 'a') + ".png"},
        {han + ".jpeg", han.substr(0, 114) + ".jpeg"},  // 38 whole characters: 114 + 5 bytes
        {han, han.substr(0, 120)},
        {std::string(200, 'x') + "." + std::string(100, 'e'), std::string(kMostPartBytes, 'x')},
        {std::string(114, 'a') + " . . . .png", std::string(114, 'a') + ".png"},  // no dot or space left before the extension
    };
    for (const auto& c : cases) {
        const Parts parts = safe_member_path(c.name);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0], c.expected);
        EXPECT_LE(parts[0].size(), kMostPartBytes);
    }
}

TEST(SafeMemberPath, DeepNamesKeepTheDeepestParts) {
    std::string name;
    for (int level = 1; level <= 40; ++level) name += "d" + std::to_string(level) + "/";
    name += "leaf.png";
    const Parts parts = safe_member_path(name);
    ASSERT_EQ(parts.size(), kMostParts);
    EXPECT_EQ(parts.front(), "d10");
    EXPECT_EQ(parts.back(), "leaf.png");
}

}  // namespace
}  // namespace picx::containers
