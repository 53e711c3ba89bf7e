// The runtime's command line on Linux is the one main() kept through the
// launcher's stand-ins (platform/winapi/command_line_linux.h), found by name
// in the executable: no /proc is read.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system/os.h"
#include "platform/winapi/command_line_linux.h"

namespace {

// After the program's name, every argument comes as its bytes: spaces, an
// empty one, bytes that are no UTF-8 (the text layer maps those later).
TEST(ArgumentsLinuxTest, AreMainsArgumentsAfterTheProgramName) {
    char name[] = "/usr/bin/picx", spaced[] = "my file.exe", empty[] = "", raw[] = "caf\xe9\xff", chinese[] = "图片";
    char* args[] = {name, spaced, empty, raw, chinese, nullptr};
    picx_keep_command_line(5, args);
    EXPECT_EQ(rtlib::os::arguments(), (std::vector<std::string>{"my file.exe", "", "caf\xe9\xff", "图片"}));
}

// Before main() kept any (or in a process whose main() keeps none, such as
// this test's) the program has no arguments, not this process's.
TEST(ArgumentsLinuxTest, NoneWhenNoneWereKept) {
    picx_keep_command_line(0, nullptr);
    EXPECT_TRUE(rtlib::os::arguments().empty());
}

}  // namespace
