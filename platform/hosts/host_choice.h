// Which host shows the program: on Linux always the console host; on Windows
// the window host, or the console host when picx was given a command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/host.h"

namespace rtlib {

std::unique_ptr<Host> choose_host();

// The program's command line: the process's own, unless a tool that embeds
// the runtime (picx-image run) handed over another one.
std::vector<std::string> program_arguments();
void set_program_arguments(std::vector<std::string> args);

}  // namespace rtlib
