// The console host: shows nothing, and answers the program's dialogs from the
// command line (picx FILE FOLDER) or, on a terminal, by asking. Its messages
// go to standard output, error messages to standard error, in UTF-8. The DLL
// commands resolve to its own stand-ins, so the program runs unchanged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/rtlib/host.h"

namespace rtlib {

struct ConsoleJob {
    enum Mode { kGiven, kAsk };
    Mode mode = kGiven;
    std::string file;    // as given, in the host's own form
    std::string folder;
};

// Reads the command line. --help prints the usage and ends with 0; a wrong
// command line prints the usage and ends with kExitUsage. With no arguments the
// job asks on a terminal, or (no terminal) there is none.
ConsoleJob parse_console_command_line(const std::vector<std::string>& args, bool interactive);

std::unique_ptr<Host> make_console_host(const ConsoleJob& job);

}  // namespace rtlib
