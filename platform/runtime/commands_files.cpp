// The file commands. Their failures show only in their results: a file that
// cannot be read gives null, a picture that cannot be written gives false, and
// nothing here ever ends the program over what is on the disk.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/runtime/commands.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/helper_table.h"
#include "platform/system/os.h"
#include "platform/system/program_text.h"
#include "platform/runtime/recording.h"

namespace rtlib {

namespace {

void* allocate_byte_set(size_t size, void* context) {
    uint8_t* block = static_cast<uint8_t*>(try_alloc_block(picx::kByteSetHeader + size));
    if (block == nullptr) return nullptr;
    *static_cast<uint8_t**>(context) = block;
    return put_byte_set_header(block, size);
}

CommandResult truth(bool value) {
    CommandResult r;
    r.eax = value ? 1 : 0;
    return r;
}

// The run's output folder: the last folder MakeDirectory made or found, held
// open (os.h) so that the pictures land in it and nowhere else.
struct OutputFolder {
    std::string path;
    os::Folder handle = os::kNoFolder;
    bool made = false;            // by this run: it may take it away again
    bool answer_missing = false;  // refused: the next PathExists of `path` says 0
};
OutputFolder g_output;

void forget_output_folder() {
    os::close_folder(g_output.handle);
    g_output = OutputFolder();
}

// MakeDirectory's work: true only when the folder was made now. A name that
// is there already becomes the output folder only when it is a real folder.
bool make_output_folder(const std::string& path) {
    forget_output_folder();
    os::FolderOrigin origin;
    g_output.path = path;
    g_output.handle = os::make_folder(path, &origin);
    g_output.made = origin == os::FolderOrigin::kMade;
    g_output.answer_missing = origin == os::FolderOrigin::kRefused;
    return g_output.made;
}

// A read failure ends the run before any picture: the folder this run made
// for it goes again (it is empty then; one that holds anything stays).
void take_back_output_folder() {
    if (g_output.made && g_output.handle != os::kNoFolder) {
        os::remove_folder_if_empty(g_output.handle, g_output.path);
        g_output.handle = os::kNoFolder;
    }
    forget_output_folder();
}

// `path` split at its last `\`: the folder and the name in it.
bool split_path(const std::string& path, std::string* folder, std::string* name) {
    const size_t separator = path.rfind('\\');
    if (separator == std::string::npos) return false;
    *folder = path.substr(0, separator);
    *name = path.substr(separator + 1);
    return true;
}

// Into the output folder a picture goes through the folder's handle; into a
// folder MakeDirectory refused, never; anywhere else by its path.
bool write_picture(const std::string& path, const uint8_t* bytes, uint32_t length) {
    std::string folder, name;
    const bool in_output = !g_output.path.empty() && split_path(path, &folder, &name) && folder == g_output.path;
    if (in_output && g_output.handle == os::kNoFolder) return false;
    if (in_output) return os::write_new_file_in(g_output.handle, folder, name, bytes, length);
    return os::write_new_file(path, bytes, length);
}

// Every file command checks its path here first: a path that holds bytes
// that are no GBK names no file, and the command fails as for a missing one.
bool convertible(const char* path) {
    text::NativePath native;
    if (text::native_path(path, &native)) return true;
    trace("a path that is no GBK text names no file: \"" + text::utf8(path) + "\"");
    return false;
}

}  // namespace

// The run is over: on Windows the held folder could not be renamed or
// removed by anyone until the next run otherwise.
void release_output_folder() { forget_output_folder(); }

// A link (or a file) in the folder's place is refused, and the program's test
// that follows (PathExists) then finds the name missing, so the run stops
// with its "cannot create the folder" rather than writing through the link.
CommandResult command_MakeDirectory(const CommandArgs& args) {
    const char* path = args.text(0);
    if (!convertible(path)) return truth(false);
    return truth(recorded_make_directory(path, [&] { return make_output_folder(path); }));
}

// Anything of that name counts, a file as much as a folder, except once right
// after MakeDirectory refused the name (see there); later questions, as the
// next run's search for a free number, find it taken again.
CommandResult command_PathExists(const CommandArgs& args) {
    const char* path = args.text(0);
    if (!convertible(path)) return truth(false);
    if (g_output.answer_missing && g_output.path == path) {
        g_output.answer_missing = false;
        return truth(false);
    }
    return truth(os::path_exists(path));
}

namespace {

// The whole content as one block (possibly of length 0); null when the file
// cannot be read: missing, not a regular file, no permission, or too large to
// hold. Where the system allows, the block is a view of the file rather than
// a copy: the passes read whole files twice, and a view costs neither the
// copy nor fresh memory.
//
// A file larger than the runtime can take through both passes is refused
// here, before any picture is written; the console host gives the reason.
SizeRefusal g_size_refusal;

CommandResult read_file_bytes(const CommandArgs& args) {
    uint64_t limit = std::min<uint64_t>(os::largest_file(), kLargestByteSet);
    uint64_t whole = 0;
    const bool sized = os::file_size(args.text(0), &whole);
    // A pass holds the content and two more stretches as large (a split's
    // views or copies, or a picture's): the address space must have room
    // for all three now, or the pass could fail half done.
    if (sized && whole > 0) limit = std::min<uint64_t>(limit, os::largest_room(3));
    if (sized && whole > limit) {
        g_size_refusal = SizeRefusal{args.text(0), whole, limit};
        return CommandResult();
    }
    uint8_t* block = nullptr;
    size_t size = 0;
    CommandResult r;
    uint64_t file_size = 0;
    if (!convertible(args.text(0))) return r;
    const os::ViewSource source = os::open_view_source(args.text(0), limit, &file_size);
    if (source != os::kNoViewSource) {
        const os::View view = os::map_view(source, 0, static_cast<size_t>(file_size), picx::kByteSetHeader);
        if (view.bytes != nullptr) {
            adopt_view(view, source, 0, 1);  // the source is closed with the last view of it
            block = view.bytes - picx::kByteSetHeader;
            put_byte_set_header(block, static_cast<size_t>(file_size));
            r.eax = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
            return r;
        }
        os::close_view_source(source);
    }
    if (os::read_file(args.text(0), limit, allocate_byte_set, &block, &size)) {
        r.eax = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
    } else if (block != nullptr) {
        free_block(block);  // read failed after the block was made
    }
    return r;
}

}  // namespace

const SizeRefusal& last_size_refusal() { return g_size_refusal; }

CommandResult command_ReadFileBytes(const CommandArgs& args) {
    const CommandResult r = read_file_bytes(args);
    if (r.eax == 0) take_back_output_folder();
    recorded_read(args.text(0), reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r.eax)));
    return r;
}

// A new file holding exactly the bytes; an existing file is never replaced,
// and the file appears under its name only when it is whole.
CommandResult command_WriteFileBytes(const CommandArgs& args) {
    uint32_t length;
    const std::string path = args.text(0);
    const uint8_t* bytes = args.bytes(1, &length);
    if (!convertible(path.c_str())) return truth(false);
    return truth(recorded_write(path.c_str(), bytes, length, [&] { return write_picture(path, bytes, length); }));
}

}  // namespace rtlib
