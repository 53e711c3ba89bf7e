// The one way a picture leaves a run: the program's own writes
// (WriteFileBytes, WriteFilePart), the runtime's passes of the other formats
// and the resource step all end here. A picture is written as one new file
// into the run's output folder (or, in a listing, only recorded), told to the
// host (Host::picture_recorded) and counted in the run's outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/runtime/picture_entry.h"
#include "platform/system/picture_files.h"
#include "platform/system/program_text.h"

namespace rtlib {

class Run;

// `entry` says what the picture is (name, format, offset, size, resource),
// `path` is the program's path for it. The pieces are its bytes in order;
// `from_content`: they are stretches of the run's view of the file, which
// must not have changed by the time the picture is named. False when it
// could not be written (the outcome says why).
bool put_picture(const text::ProgramText& path, PictureEntry entry, const os::Piece* pieces, size_t count,
                 bool from_content);

// The host is told now and then how far the run has come (Host::run_progress);
// cheap enough to call at every mark. `done` is the position in the file.
void report_progress(uint64_t done);
// The kind of picture the run is at, for progress: set as each pass begins.
void begin_kind(int32_t kind);
// Whether the host asked the run to stop (it then stops after the picture
// written last: searches find nothing more, steps do nothing).
bool stop_requested();

// A pass's look at a mark at `at`: once every so many marks (the first of
// each pass among them) it reports progress and asks the host whether to
// stop; at the others only a stop already heard counts. True when the pass
// is to stop. A look costs more than a mark that starts nothing, and files
// hold millions of those; a pass still asks stop_requested() before each
// picture it writes.
bool pass_stops_at(Run& run, uint64_t at);

}  // namespace rtlib
