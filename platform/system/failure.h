// Why the system refused: a kind that a host can put in its own words (the
// window says it in Chinese), and the system's own text for the console. Every
// function of the system layer that can fail on what is on the disk reports
// one of these.
#pragma once

#include <string>

namespace rtlib::os {

enum class Reason {
    kNone,
    kMissing,     // no such file or folder (or a folder above it)
    kDenied,      // no permission
    kInUse,       // another program holds it (Windows: a sharing violation or a lock)
    kDiskFull,    // no room left on the disk, or over the quota
    kReadOnly,    // the disk or folder cannot be written
    kIsFolder,    // a folder where a file was wanted
    kNotRegular,  // a FIFO, a device, a socket: not a regular file
    kNotFolder,   // a file where a folder was wanted
    kIsLink,      // a link or junction where a real folder was wanted
    kExists,      // the name is taken
    kTooLong,     // the name or path is too long
    kTooLarge,    // larger than the runtime can hold
    kChanged,     // the file changed (or was cut short) while it was read
    kOther,
};

struct Failure {
    Reason reason = Reason::kNone;
    std::string text;  // the system's words, UTF-8; empty for kNone

    explicit operator bool() const { return reason != Reason::kNone; }
};

inline Failure failure(Reason reason, std::string text) { return Failure{reason, std::move(text)}; }

}  // namespace rtlib::os
