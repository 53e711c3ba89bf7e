// Which host shows the program: on Linux always the console host; on Windows
// the window host, or the console host when picx was given a command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/host.h"

namespace rtlib {

std::unique_ptr<Host> choose_host();

// The lines of the console's help on how picx starts on this platform other
// than with the console's forms (the rows for no arguments and the like, and
// a closing paragraph when the platform needs one).
const char* starts_usage();

// The program's command line: the process's own, unless a tool that embeds
// the runtime (picx-image run) handed over another one.
std::vector<std::string> program_arguments();
void set_program_arguments(std::vector<std::string> args);

}  // namespace rtlib
