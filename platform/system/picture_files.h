// The folder a run writes its pictures into, and the pictures themselves.
//
// The folder is held open by a handle that was opened without following a
// link, and the pictures are written through that handle: a name that is, or
// becomes, a symbolic link or junction is never written through.
//
// A picture appears under its name only once every byte is written and
// checked, and never replaces a file:
//  - Linux: an unnamed file (O_TMPFILE) in the folder, given its name with
//    linkat; where the file system has none, a temporary name ("<name>.<pid>
//    .part") moved to the picture's name without replacing;
//  - Windows: a delete-on-close temporary file, with normal attributes (each
//    picture is that file), hard-linked to the picture's name once whole and
//    checked; where a volume has no hard links, the file is made under its
//    own name (never over another) and marked for deletion at once, the mark
//    cleared only when the picture is whole and checked.
// On Linux a named picture's handle is closed later, with up to 31 others in
// one call (it is whole and named already); a failed one's at once.
// So a run stopped in any way (a signal, Ctrl-C, a kill, a crash) leaves no
// partial picture and no temporary file behind, except on Linux in the
// fallback, where a kill or a crash can leave one ".part" file.
//
// Nothing is flushed to the disk before a picture is named: after a power
// cut (not a stop of the process) the file system may show a picture's name
// with fewer bytes or none, as it may for any file written just before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/system/failure.h"
#include "platform/system/program_text.h"

namespace rtlib::os {

using text::ProgramText;

using Folder = intptr_t;
constexpr Folder kNoFolder = -1;
enum class FolderOrigin {
    kMade,     // made now
    kFound,    // a real folder of that name was there already
    kRefused,  // the name is a link, or not a folder
    kFailed,   // nothing could be made (no parent, no permission, ...)
};
// Makes the folder, or takes the real folder of that name; kNoFolder, and
// why, when the origin is kRefused or kFailed.
Folder make_folder(const ProgramText& path, FolderOrigin* origin, Failure* why);
// The same for a folder `name` (a plain name) inside a held folder, made
// through its handle.
Folder make_folder_in(Folder parent, const ProgramText& name, FolderOrigin* origin, Failure* why);
void close_folder(Folder folder);
// Removes the held folder (and closes the handle) when its name still holds it
// and it holds nothing.
void remove_folder_if_empty(Folder folder);
// Takes back a picture written below the held folder `top`, in the folder
// `folders` names (each opened through the one above, no link followed):
// removes the file `name` there, then that folder when nothing else is left
// in it. For a batch's parent, which learns only once a worker has written a
// picture that an earlier file holds it too (batch_workers.cpp). False when
// nothing was removed; always on Windows, which starts no workers.
bool remove_picture_below(Folder top, const std::vector<ProgramText>& folders, const ProgramText& name);
// The folder a run made, to be removed if it is still empty when the process
// ends early (a failed allocation, a file cut short under the run): the
// runtime's last words call take_back_now, which allocates nothing and may
// run in a signal handler. kNoFolder for none.
void take_back_on_early_end(Folder folder);
void take_back_now();

// Makes INT, TERM and HUP (on Windows Ctrl-C, Ctrl-Break and closing the
// console) end the process as they end a program, with no temporary file
// left; a signal the process was started ignoring stays ignored. Called once,
// when the console host starts, so that a stop before the first picture ends
// the process the same way.
void end_on_interrupts();

// The bytes of a picture, in pieces that are written one after another (a
// header made for it, then a stretch of the file's view, say).
struct Piece {
    const uint8_t* bytes;
    size_t size;
};

// Asked once every byte is written, before the picture gets its name: false
// fails the picture with `why` (its source changed meanwhile, say). The
// run's check of its file (Run::content_check) reads the file's stamp only
// every 32 pictures or 2 ms, so what "checked" guarantees for a picture of
// the file is exactly: it was written before a reading of the stamp that
// matched the one taken at the file's open, or less than 2 ms and fewer than
// 32 pictures after such a reading; once a reading differs, no later picture
// of the file is named.
struct WriteCheck {
    bool (*still_valid)(void* context, Failure* why);
    void* context;
};

// A new file `name` (a plain name, no separator) inside the held folder, with
// the pieces' bytes; false, and why, when it could not be written whole.
bool write_new_file_in(Folder folder, const ProgramText& name, const Piece* pieces, size_t count,
                       const WriteCheck* check, Failure* why);
// The same by a whole path, for a file outside any held folder.
bool write_new_file(const ProgramText& path, const Piece* pieces, size_t count, Failure* why);

}  // namespace rtlib::os
