// The file commands. Their failures show only in their results: a file that
// cannot be read gives null, a picture that cannot be written gives false, and
// nothing here ever ends the program over what is on the disk. The run's
// state (run.h) holds the output folder and the file's one view; the run's
// outcome keeps the reasons for the host.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/runtime/commands.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/helper_table.h"
#include "platform/runtime/picture_output.h"
#include "platform/runtime/run.h"
#include "platform/system/files.h"
#include "platform/system/program_text.h"

namespace rtlib {

namespace {

CommandResult truth(bool value) {
    CommandResult r;
    r.eax = value ? 1 : 0;
    return r;
}

// Every file command checks its path here first: a path that holds bytes
// that are no GBK names no file, and the command fails as for a missing one.
bool convertible(const ProgramText& path) {
    // ASCII is GBK as it is: the names a run writes by the thousand need no conversion to tell.
    if (std::all_of(path.bytes.begin(), path.bytes.end(), [](char c) { return uint8_t(c) < 0x80; })) return true;
    text::NativePath native;
    if (text::native_path(path, &native)) return true;
    trace("a path that is no GBK text names no file: \"" + text::utf8(path) + "\"");
    return false;
}

// What a picture is: the format of the kind the program named when it wrote
// it (-1: none named), its size from its own header, and where its bytes
// lie in the file when they are the content's.
PictureEntry entry_for(const ProgramText& path, int32_t kind, const uint8_t* bytes, size_t length) {
    PictureEntry entry;
    const size_t separator = text::last_separator(path.bytes);
    entry.name = separator == std::string::npos ? path.bytes : path.bytes.substr(separator + 1);
    entry.offset = current_run().offset_in_content(bytes, length);
    read_picture_header(kind, bytes, length, &entry);
    return entry;
}

}  // namespace

// A link (or a file) in the folder's place is refused, and the program's test
// that follows (PathExists) then finds the name missing, so the run stops
// with its "cannot create the folder" rather than writing through the link.
CommandResult command_MakeDirectory(const CommandArgs& args) {
    const ProgramText path(args.text(0));
    if (!convertible(path)) return truth(false);
    return truth(current_run().make_output_folder(path));
}

// Anything of that name counts, a file as much as a folder, except once right
// after MakeDirectory refused the name (see there); later questions, as the
// next run's search for a free number, find it taken again.
CommandResult command_PathExists(const CommandArgs& args) {
    const ProgramText path(args.text(0));
    if (!convertible(path)) return truth(false);
    if (current_run().answers_missing(path)) return truth(false);
    return truth(os::path_exists(path));
}

// The whole content as one block (possibly of length 0), a view of the file
// rather than a copy, the same view for every pass of the run; null when the
// file cannot be read (missing, not a regular file, no permission, too large
// to hold), and then the folder the run made for it goes again.
CommandResult command_ReadFileBytes(const CommandArgs& args) {
    const ProgramText path(args.text(0));
    Run& run = current_run();
    uint8_t* block = convertible(path) ? run.read_content(path) : nullptr;
    if (block == nullptr) {
        if (run.outcome().unreadable.empty()) {
            run.outcome().unreadable = path;
            run.outcome().read_failure = os::failure(os::Reason::kMissing, "the path names no file");
        }
        run.take_back_output_folder();
    }
    CommandResult r;
    r.eax = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
    return r;
}

// A new file holding exactly the bytes; an existing file is never replaced,
// and the file appears under its name only when it is whole.
CommandResult command_WriteFileBytes(const CommandArgs& args) {
    uint32_t length;
    const ProgramText path(args.text(0));
    const uint8_t* bytes = args.bytes(1, &length);
    if (!convertible(path)) return truth(false);
    const os::Piece piece{bytes, length};
    const bool from_content = current_run().offset_in_content(bytes, length) >= 0;
    return truth(put_picture(path, entry_for(path, -1, bytes, length), &piece, 1, from_content));
}

// WriteFileBytes of the `count` bytes from position `start` (from 1) of the
// byte set, clipped to its bytes, without a copy: the picture goes straight
// from the file's view to the new file, and its offset is known from where
// it lies. The fifth argument is the picture's kind (picx::PictureKind),
// which the pass that found it names.
CommandResult command_WriteFilePart(const CommandArgs& args) {
    uint32_t length;
    const ProgramText path(args.text(0));
    const uint8_t* bytes = args.bytes(1, &length);
    const int64_t start = args.int32(2), count = args.int32(3);
    const int32_t kind = args.omitted(4) ? -1 : args.int32(4);
    if (!convertible(path)) return truth(false);
    const int64_t first = std::max<int64_t>(start, 1);
    const int64_t end = std::min<int64_t>(start + count, int64_t(length) + 1);
    if (end <= first) return truth(false);  // no byte to write
    const size_t n = size_t(end - first);
    const uint8_t* from = bytes + (first - 1);
    const os::Piece piece{from, n};
    const bool from_content = current_run().offset_in_content(from, n) >= 0;
    return truth(put_picture(path, entry_for(path, kind, from, n), &piece, 1, from_content));
}

}  // namespace rtlib
