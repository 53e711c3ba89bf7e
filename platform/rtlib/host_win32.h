// The window host: shows the start window and its units as real Win32
// windows, built from the units alone, and delivers their events to the
// image's handlers from its message loop on the GUI thread.
#pragma once

#include <memory>

#include "platform/rtlib/host.h"

namespace rtlib {

std::unique_ptr<Host> make_window_host();

}  // namespace rtlib
