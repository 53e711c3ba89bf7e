// The window host's watch over a run while it works: the window's waiting
// messages handled between the run's steps, the run's progress in the title
// once it has taken a second, and Esc or the close box asking whether to
// stop, a Yes stopping the run after the picture written last. One RunWatch
// serves one handler's run (the window host makes a fresh one for each).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/runtime/host.h"

namespace rtlib::window {

class RunWatch {
public:
    // Each takes the main window, null once its message loop has ended.
    void progress(HWND main, const RunProgress& progress);
    bool stop_requested(HWND main);
    // The close box or Esc while the run works: stop it?
    void ask_to_stop(HWND main);
    // The title as it was before the run showed its progress in it.
    void restore_title(HWND main);
    // Whether the window's messages are being handled between the run's steps.
    bool working() const { return working_; }

private:
    static const char* kind_label(int32_t kind);
    void handle_waiting_messages(HWND main);

    uint64_t started_ = 0;  // monotonic milliseconds at its first progress report
    uint64_t next_title_ = 0, next_look_ = 0;
    bool title_shown_ = false;  // the title says how far the run has come,
    std::wstring title_;        // and this is what it said before
    bool working_ = false;      // its messages are being handled between its steps
    bool asking_ = false;       // the stop question is shown
    bool stop_ = false;         // the user asked to stop
};

}  // namespace rtlib::window
