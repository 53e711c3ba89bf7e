// What the window says in its own language (Chinese, as UTF-8 here; the
// window host turns it into UTF-16): the system's reasons for a failure, the
// size refusal, and the host's own messages. Kept apart from the window so
// that every text can be checked on any build.
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime/run.h"
#include "platform/system/failure.h"

namespace rtlib {

// "原因：..." for a failure: each kind in the window's words; one of no kind
// (kOther) in the system's own words, which the system gives in its language.
std::string reason_line(const os::Failure& failure);
// The reason a file too large was refused: its size and the limit, in GB
// (the size rounded up, the limit down, as the console says them).
std::string size_reason_line(uint64_t size, uint64_t limit);

// What the window adds to the program's message at the end of a run, each
// line after a "\n": for an error message, why (the write, read or folder
// failure the outcome holds, latest first); for a batch, how many files were
// read and held pictures, and the first that could not be read with why; how
// many pictures came from a stub's resource files; after a stop, how many
// pictures were written. Empty when there is nothing to add.
std::string run_message_lines(const RunOutcome& outcome, bool error_message);

// The host's own boxes.
extern const char kErrorCaption[];        // "错误"
extern const char kStopQuestion[];        // "是否停止提取？"
extern const char kOutOfMemoryText[];     // the runtime ran out of memory
extern const char kInternalErrorText[];   // the runtime met an error it cannot go on from
// One name picx.exe was started with (as for a file dropped on it) that it
// cannot read: the name, then why (the reason line).
std::string unreadable_start_text(const std::string& utf8_name, const os::Failure& why);
// A name the user chose cannot be carried: this run's mapped codes are used up.
std::string uncarried_path_text(size_t mapped_codes);
// The folder chosen does not fit the program's buffer of `room` bytes.
std::string folder_too_long_text(const std::string& utf8_path, size_t bytes, size_t room);
// After a stop: how many pictures the run wrote before it.
std::string stopped_line(uint64_t pictures);
// The window's title while a run works: the kind it looks for, how far it has
// come in the file (or the files), and the pictures so far.
std::string progress_title(const std::string& title, const char* kind, unsigned percent, uint64_t pictures,
                           uint64_t files_done, uint64_t files_total);

}  // namespace rtlib
