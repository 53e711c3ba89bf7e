// On Windows picx shows its window, unless it was given a command line: then
// it runs on the console host, attached to the console it was started from.
#include <windows.h>

#include "platform/rtlib/host_choice.h"
#include "platform/rtlib/host_console.h"
#include "platform/rtlib/host_win32.h"
#include "platform/rtlib/os.h"

namespace rtlib {

std::unique_ptr<Host> choose_host() {
    const std::vector<std::string> args = program_arguments();
    if (!args.empty()) {
        AttachConsole(ATTACH_PARENT_PROCESS);
        return make_console_host(parse_console_command_line(args, false));
    }
    return make_window_host();
}

}  // namespace rtlib
