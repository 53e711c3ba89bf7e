// Views of files: a file's bytes mapped rather than copied. A view is a
// read-only mapping of a stretch of a regular file, with `header` writable
// bytes of its own right before the stretch for a ByteSet's header, so that
// the stretch can be handed to the program as a byte set without a copy.
// Views of one file share its pages with the system's cache and with each
// other, and nothing ever writes to the file's bytes.
//
// A view's pages vanish when another program cuts the file short. Touching
// one then ends the process with the runtime's message and exit status 3
// (SIGBUS on Linux, an in-page error on Windows), never with a crash; a
// fault anywhere else is left to whatever handled it before. While
// survive_cut_files is on (a batch's file), the process goes on instead: the
// vanished bytes read as zeros from then on, and cut_files_survived counts
// the faults, so that the run can fail that file alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system/failure.h"
#include "platform/system/program_text.h"

namespace rtlib::os {

using text::ProgramText;

using ViewSource = intptr_t;
constexpr ViewSource kNoViewSource = -1;

// What says whether a file changed: its size and its modification and change
// times. Two stamps of one file differ once anything was written to it.
struct FileStamp {
    uint64_t size = 0;
    int64_t modified = 0;
    int64_t changed = 0;
    bool operator==(const FileStamp& other) const {
        return size == other.size && modified == other.modified && changed == other.changed;
    }
};

struct View {
    uint8_t* bytes = nullptr;  // the stretch's first byte; null when it could not be mapped
    void* mapping = nullptr;   // what unmap_view takes back
    size_t mapping_size = 0;
    // Pages of the view's own before the file's (a header's room).
    size_t own_pages = 0;
    // The stretch read into memory of the process's own (a small file read
    // whole), not mapped: freed, not unmapped, and no page of it can vanish.
    bool copy = false;
};

// Opens a regular file for views: its stamp (size included) in `stamp`.
// kNoViewSource, and why, when it cannot be opened so; a file of more than
// `limit` bytes is refused as kTooLarge. The heap closes a source with the
// last view made of it; the opener closes it only when no view was made.
// `followed`: how many bytes of the path (a folder the user gave) may be
// reached through links; no name after them is followed (a file found below
// a folder of a batch, which a link swapped in must not lead elsewhere).
ViewSource open_view_source(const ProgramText& path, uint64_t limit, FileStamp* stamp, Failure* why,
                            size_t followed = SIZE_MAX);
void close_view_source(ViewSource source);
// The file's stamp now; false when it cannot be had.
bool current_stamp(ViewSource source, FileStamp* stamp);

// Maps [offset, offset + length) of the file read-only, `header` writable
// bytes before it. `whole_run`: the view serves a whole run, which reads all
// of it: its pages are read in at once, in large stretches, rather than one
// fault at a time. A view of zero bytes has only the header's room. On Linux
// a whole run's view of a small stretch (under 64 KiB) is a copy read at
// once instead: a batch of thousands of small files pays one read for each,
// not a mapping, its header's page made writable, its faults and its unmap.
View map_view(ViewSource source, uint64_t offset, size_t length, size_t header, bool whole_run);
void unmap_view(const View& view);

// Bytes too many to hold in memory (a container's member unpacked), in a
// file that no name holds: the system takes it away with its last handle,
// however the process ends. Written to its end a piece at a time, then made
// a source of views as a file is (the scratch's handle is then the source's,
// closed with its last view); dropped unviewed, it goes at once.
struct Scratch {
    intptr_t handle = -1;
    uint64_t size = 0;
};
bool make_scratch(Scratch* scratch, Failure* why);
bool write_scratch(Scratch& scratch, const uint8_t* bytes, size_t count, Failure* why);
ViewSource scratch_view_source(Scratch& scratch, Failure* why);
void drop_scratch(Scratch& scratch);

// Whether a vanished page of a view ends the process (false, the start) or
// is survived: the page (on Windows, where part of a view cannot be replaced,
// the view's every page of the file, its copied header pages kept) is put
// back as zeros, the access that met it is made again and reads them, and
// the count below goes up. The code that reads views never sees a fault and
// never stops half-way: it reads bytes that changed under it, as it may read
// a file written in place, and the run refuses every picture from then on.
void survive_cut_files(bool on);
// How many vanished pages were survived since the process started.
uint64_t cut_files_survived();

}  // namespace rtlib::os
