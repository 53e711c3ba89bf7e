// What the console host learns from a run: the pictures the program writes
// and the folder it makes, told by the file commands. A listing runs the
// program's own passes with files only recorded, never written, so it finds
// exactly the pictures, names and lengths a run writes.
//
// A picture's offset is where its bytes lie in the file. The passes build a
// picture in image code (a PNG is its head mark joined to a piece), so the
// runtime cannot follow the bytes from block to block; it finds them instead
// in the content that ReadFileBytes gave, searching from just after the
// previous picture of that read: each pass writes its pictures in file order,
// each from its own mark. The bytes are compared whole, so an offset given is
// always one where the file holds exactly the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/picture_entry.h"

namespace rtlib {

struct Recording {
    bool write_files = true;      // false: record only; nothing on the disk changes
    bool locate_offsets = false;  // find each picture's offset in the file
    bool file_read = false;       // ReadFileBytes gave the program a file's content
    std::string unreadable;       // ... or the file it could not read
    std::string folder;           // the last folder the program made (or would have)
    std::vector<PictureEntry> pictures;  // as written, in order; `path` holds the program's path
};

// Starts recording for this run (the console host); null when not recording.
void start_recording(bool write_files, bool locate_offsets);
void stop_recording();
Recording* recording();

// The hooks of the file commands. Each does what `act` does (or, recording
// only, nothing) and notes it.
bool recorded_make_directory(const char* path, const std::function<bool()>& act);
bool recorded_write(const char* path, const uint8_t* bytes, size_t length, const std::function<bool()>& act);
// ReadFileBytes gave this block for the file (null: it could not be read).
void recorded_read(const char* path, const uint8_t* block);

}  // namespace rtlib
