// The window host: shows the start window and its units as real Win32
// windows, built from the units alone, and delivers their events to the
// image's handlers from its message loop on the GUI thread. Beside it, the
// message host, for a start that only has something to say.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/host.h"

namespace rtlib {

// With start paths (program paths: a file, several files or folders, as
// dropped on picx.exe), the run for them starts as soon as the window is
// shown; several, or a folder, make a batch into one output folder.
std::unique_ptr<Host> make_window_host(const std::vector<std::string>& start_paths = {});

// A start that shows no window and runs nothing: a message box with `utf8`
// (in a fixed-pitch font for a text of the console's, whose columns must line
// up), then the program ends with `status`.
std::unique_ptr<Host> make_message_host(const std::string& utf8, bool console_text, int status);

// The same for an error that the console says in its words (`stream_utf8`,
// on standard error where there is one) and the window in its own: an error
// box captioned 错误 with `box_utf8`.
std::unique_ptr<Host> make_error_host(const std::string& stream_utf8, const std::string& box_utf8, int status);

}  // namespace rtlib
