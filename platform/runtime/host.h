// A host shows the program's units and delivers their events: the console
// host (every platform) answers from the command line and draws nothing; the
// Win32 host builds real windows. The runtime core talks to the host only
// through this interface.
#pragma once

#include <cstdint>
#include <string>

// The convention of a hosted function that image code calls directly, as the
// function behind a DLL command: stdcall (the callee removes the arguments),
// on a stack that image code keeps only 4-byte aligned.
#define RTLIB_CALLED_FROM_IMAGE __attribute__((stdcall, force_align_arg_pointer))

namespace rtlib {

struct Unit;
struct Units;

class Host {
public:
    virtual ~Host() = default;

    // The start window's units exist; a window host creates and shows them.
    virtual void open_start_window(Units& units) = 0;
    // Delivers events until the program is to end.
    virtual void run(Units& units) = 0;
    // Shows a message that ends the program (already UTF-8).
    virtual void show_fatal(const std::string& utf8) = 0;

    // The native handle of a window unit, as the image's int32.
    virtual uint32_t window_handle(Unit& window) = 0;
    // Shows the file dialog of a common dialog unit; on a confirmed choice the
    // unit's file name property holds the path. False when cancelled.
    virtual bool show_open_dialog(Units& units, Unit& dialog) = 0;
    // The function that a declared DLL command names, or null.
    virtual void* dll_function(const std::string& library, const std::string& function) = 0;

    // A property was written by the image: show it.
    virtual void property_written(Unit&, int32_t /*property*/) {}
    // A property is about to be read by the image: bring it up to date.
    virtual void property_reading(Unit&, int32_t /*property*/) {}

    // The exit status of a program that ended normally.
    virtual int exit_status() { return 0; }
};

}  // namespace rtlib
