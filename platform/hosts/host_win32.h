// The window host: shows the start window and its units as real Win32
// windows, built from the units alone, and delivers their events to the
// image's handlers from its message loop on the GUI thread.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/host.h"

namespace rtlib {

// With a start file (a program path), the run for it starts as soon as the
// window is shown.
std::unique_ptr<Host> make_window_host(const std::string& start_file = std::string());

}  // namespace rtlib
