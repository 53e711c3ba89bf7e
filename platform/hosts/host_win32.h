// The window host: shows the start window and its units as real Win32
// windows, built from the units alone, and delivers their events to the
// image's handlers from its message loop on the GUI thread. Beside it, the
// message host, for a start that only has something to say.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/host.h"

namespace rtlib {

// With a start file (a program path), the run for it starts as soon as the
// window is shown.
std::unique_ptr<Host> make_window_host(const std::string& start_file = std::string());

// A start that shows no window and runs nothing: a message box with `utf8`
// (in a fixed-pitch font for a text of the console's, whose columns must line
// up), then the program ends with `status`.
std::unique_ptr<Host> make_message_host(const std::string& utf8, bool console_text, int status);

}  // namespace rtlib
