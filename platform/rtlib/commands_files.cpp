// The file commands. Their failures show only in their results: a file that
// cannot be read gives null, a picture that cannot be written gives false, and
// nothing here ever ends the program over what is on the disk.
#include <algorithm>
#include <cstring>

#include "platform/rtlib/commands.h"
#include "platform/rtlib/heap.h"
#include "platform/rtlib/os.h"
#include "platform/rtlib/recording.h"

namespace rtlib {

namespace {

void* allocate_byte_set(size_t size, void* context) {
    uint8_t* block = static_cast<uint8_t*>(try_alloc_block(picx::kByteSetHeader + size));
    if (block == nullptr) return nullptr;
    write_byte_set_header(block, size);
    *static_cast<uint8_t**>(context) = block;
    return block + picx::kByteSetHeader;
}

CommandResult truth(bool value) {
    CommandResult r;
    r.eax = value ? 1 : 0;
    return r;
}

}  // namespace

CommandResult command_MakeDirectory(const CommandArgs& args) {
    const char* path = args.text(0);
    return truth(recorded_make_directory(path, [&] { return os::make_directory(path); }));
}

// Anything of that name counts, a file as much as a folder.
CommandResult command_PathExists(const CommandArgs& args) { return truth(os::path_exists(args.text(0))); }

namespace {

// The whole content as one block (possibly of length 0); null when the file
// cannot be read: missing, a folder, no permission, or too large to hold.
// Where the system allows, the block is a view of the file rather than a
// copy: the passes read whole files twice, and a view costs neither the copy
// nor fresh memory.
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
    const os::ViewSource source = os::open_view_source(args.text(0), limit, &file_size);
    if (source != os::kNoViewSource) {
        const os::View view = os::map_view(source, 0, static_cast<size_t>(file_size), picx::kByteSetHeader);
        if (view.bytes != nullptr) {
            adopt_view(view, source, 0, 1);  // the source is closed with the last view of it
            block = view.bytes - picx::kByteSetHeader;
            write_byte_set_header(block, static_cast<size_t>(file_size));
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
    recorded_read(args.text(0), reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(r.eax)));
    return r;
}

// A new file holding exactly the bytes; an existing file is never replaced.
CommandResult command_WriteFileBytes(const CommandArgs& args) {
    uint32_t length;
    const char* path = args.text(0);
    const uint8_t* bytes = args.bytes(1, &length);
    return truth(recorded_write(path, bytes, length, [&] { return os::write_new_file(path, bytes, length); }));
}

}  // namespace rtlib
