// On Linux the program always runs on the console host.
#include "platform/hosts/host_choice.h"
#include "platform/hosts/host_console.h"
#include "platform/system/os.h"

namespace rtlib {

const char* starts_usage() { return "  (no arguments)        on a terminal: ask for the file and the folder\n"; }

std::unique_ptr<Host> choose_host() {
    return make_console_host(parse_console_command_line(program_arguments(), os::interactive()));
}

}  // namespace rtlib
