// Files and folders by the program's paths (Windows-style GBK, `\` between
// names): what is there, why a file cannot be read, and folders made with
// the folders above them. Each function converts the path itself
// (program_text.h); none takes a path in any other form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/failure.h"
#include "platform/system/program_text.h"

namespace rtlib::os {

using text::ProgramText;

// Anything of that name counts, a link as much as a folder or a file.
bool path_exists(const ProgramText& path);
// The size of the regular file at `path`; false when there is none.
bool file_size(const ProgramText& path, uint64_t* size);
// Why a file cannot be opened for reading, from what the system says of the
// name alone (a FIFO cannot hold it up): a Failure of kNone when nothing
// seems to be in the way.
Failure read_problem(const ProgramText& path);
// The whole content of a regular file, read to its end (also one whose size
// the system gives as 0, as /proc's); false, and why, when it cannot be read
// or holds more than `limit` bytes.
bool read_whole_file(const ProgramText& path, uint64_t limit, std::vector<uint8_t>* bytes, Failure* why);
// Makes the folder and every missing folder above it; one that is there
// already counts. `made` gets the folders made now, from the top down. On
// failure `failed` is the folder that could not be made.
bool make_directories(const ProgramText& path, std::vector<ProgramText>* made, ProgramText* failed, Failure* why);
// Removes the folder when it is empty (a folder the host made for a run that
// then wrote nothing).
void remove_empty_folder(const ProgramText& path);
// Whether the two paths name the same file or folder (following links), so
// that a folder walk can leave the output folder out.
bool same_file(const ProgramText& a, const ProgramText& b);

// What a name in a folder is, as a folder walk sees it: a link (or junction)
// is never taken for what it points to.
enum class EntryKind { kFile, kFolder, kLink, kOther, kUnnamed };
struct FolderEntry {
    ProgramText name;  // the plain name, as the program holds names
    EntryKind kind;
    uint64_t size;     // a regular file's
    std::string shown; // kUnnamed: its name, UTF-8 as the system has it
};
// The names in the folder (not "." and ".."), in no particular order; false,
// and why, when it cannot be read. What a name holds is never followed. The
// folder itself is reached through links only within its first `followed`
// bytes (a folder the user gave); a name that cannot be carried (the mapped
// codes used up) comes as kUnnamed, with its name in `shown`.
bool list_folder(const ProgramText& path, std::vector<FolderEntry>* entries, Failure* why, size_t followed = SIZE_MAX);
// While a WalkScope lives, the folders that list_folder and same_file open
// are held, and a name below one is opened through its handle rather than by
// its whole path (Windows; Linux opens by path): a walk then costs one lookup
// per folder however deep the tree is, and a name below a listed folder that
// has become a link is refused. Scopes nest; the folders go with the last.
struct WalkScope {
    WalkScope();
    ~WalkScope();
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
};
// The path made absolute (Linux: every link in it resolved), as the program
// holds paths; false when it cannot be.
bool full_path(const ProgramText& path, ProgramText* full);
// What the path itself is (a link is a link), and a file's size.
bool entry_kind(const ProgramText& path, EntryKind* kind, uint64_t* size);
// The user's language as the system gives it: Windows the locale name of the
// user's UI language ("zh-CN"); Linux the environment's locale for messages
// (LC_ALL, LC_MESSAGES, LANG: "zh_CN.UTF-8"). Empty when none is set.
std::string user_language();
// The folder the system's Windows runs from (Windows); false on Linux.
bool windows_folder(ProgramText* folder);

// The largest size of which `count` regions fit into the address space that
// is free now, each in one piece with the room a view of a file's start keeps
// before its bytes (on Windows an allocation grain): a file over it cannot be
// mapped whole now.
uint64_t largest_room(unsigned count);

}  // namespace rtlib::os
