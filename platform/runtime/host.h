// A host shows the program's units and delivers their events: the console
// host (every platform) answers from the command line and draws nothing; the
// Win32 host builds real windows. The runtime core talks to the host only
// through this interface.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/program_text.h"

// The convention of a hosted function that image code calls directly, as the
// function behind a DLL command: stdcall (the callee removes the arguments),
// on a stack that image code keeps only 4-byte aligned.
#define RTLIB_CALLED_FROM_IMAGE __attribute__((stdcall, force_align_arg_pointer))

namespace rtlib {

using text::ProgramText;

struct Unit;
struct Units;
struct PictureEntry;

// Where a run is, for a host that shows it while the run works.
struct RunProgress {
    int32_t kind = 0;           // the kind of picture being looked for (picx::PictureKind)
    uint64_t done = 0;          // bytes of the file now read gone through in this pass
    uint64_t total = 0;         // that file's size
    uint64_t pictures = 0;      // written (or found) so far in the run
    uint64_t files_done = 0;    // files of the run done, of
    uint64_t files_total = 1;   // its files (one unless the run is a batch)
    uint64_t bytes_done = 0;    // their bytes done (the files done, and this one's as far as it has come)
    uint64_t bytes_total = 0;   // of all of them
};

class Host {
public:
    virtual ~Host() = default;

    // The start window's units exist; a window host creates and shows them.
    virtual void open_start_window(Units& units) = 0;
    // Delivers events until the program is to end.
    virtual void run(Units& units) = 0;
    // Shows a message that ends the program (already UTF-8).
    virtual void show_fatal(const std::string& utf8) = 0;
    // Memory ran out: say so without allocating (the console's line follows
    // in any case).
    virtual void show_out_of_memory() {}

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

    // --- while a run works -------------------------------------------------
    // A picture was written (a listing: found), in the order of the run.
    virtual void picture_recorded(const PictureEntry&) {}
    // A line about damage the run met in the file `source` (a resource
    // table's), UTF-8.
    virtual void run_problem(const ProgramText& /*source*/, const std::string& /*utf8*/) {}
    // Now and then (at most every 100 ms or so) while a pass works.
    virtual void run_progress(const RunProgress&) {}
    // Asked between pictures: true stops the run after the picture written
    // last, as if the file held no more.
    virtual bool stop_requested() { return false; }

    // The exit status of a program that ended normally.
    virtual int exit_status() { return 0; }
};

}  // namespace rtlib
