// The operating system as the runtime sees it: a handful of functions with
// one-line contracts, implemented once for Linux (os_linux.cpp) and once for
// Windows (os_win32.cpp), chosen by the build. Nothing else in the runtime
// calls the system directly, except the hosts that are platform-specific by
// nature (the Win32 window host).
//
// Paths cross this layer as the image builds them: Windows-style, `\` between
// names, 8-bit GBK bytes. On Linux `\` becomes `/` here (a POSIX name that holds
// a backslash cannot be named).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rtlib::os {

// How many bytes from `address` on are readable in one piece of memory (to the
// end of its mapping); 0 when `address` is not readable at all.
size_t readable_extent(const void* address);

// Fresh read-write pages, or null; later made read+execute, then released.
void* map_pages(size_t size);
bool protect_executable(void* pages, size_t size);
void unmap_pages(void* pages, size_t size);

// An environment variable, or empty when it is not set.
std::string environment(const char* name);

// The program's command-line arguments after the program name, as 8-bit
// texts in the system's encoding.
std::vector<std::string> arguments();

// Writes to standard error / standard output as they are (UTF-8 already).
void write_error(const std::string& utf8);
void write_output(const std::string& utf8);
// True when standard input and standard error are an interactive terminal.
bool interactive();
// True when standard output is a terminal (a console on Windows).
bool output_is_terminal();
// Reads one line from standard input without its line end; false at the end.
bool read_line(std::string* line);

// Text from GBK (code page 936) to UTF-8, for what a console shows.
std::string utf8_from_gbk(const std::string& gbk);
// A program text (GBK, paths with `\`) as a console shows it: UTF-8, and
// where the system's separator is `/`, the paths' separators as `/`.
std::string console_text(const std::string& gbk);

// Ends the process with this exit code (after flushing standard streams).
[[noreturn]] void exit_process(int code);

// --- files, by Windows-style path -------------------------------------------
// The whole content of a regular file. `allocate(n)` is called once with the
// file's size and returns where to put the bytes (or null to refuse); false
// when the file cannot be read or holds more than `limit` bytes.
bool read_file(const std::string& path, uint64_t limit, void* (*allocate)(size_t size, void* context),
               void* context, size_t* size);
// Why read_file fails for this path, as a user reads it (UTF-8); empty when
// nothing seems to be in the way.
std::string read_problem(const std::string& path, uint64_t limit);
inline std::string too_large_reason(uint64_t limit) {
    return "it holds more than " + std::to_string(limit) + " bytes, the most a byte set can hold";
}
// Creates a new file holding exactly these bytes; never replaces an existing
// one, and leaves no file behind when any byte could not be written.
bool write_new_file(const std::string& path, const uint8_t* bytes, size_t size);
// The size of the regular file at `path`; false when there is none.
bool file_size(const std::string& path, uint64_t* size);
// The largest file the runtime reads on this system: what leaves the address
// space of a 32-bit process room for both passes (the file's content and the
// views and copies its splits and pictures take).
uint64_t largest_file();
// The largest size of which `count` regions fit into the address space that
// is free now, each in one piece.
uint64_t largest_room(unsigned count);
// Makes the folder and every missing folder above it; one that is there
// already counts. On failure `failed` is the folder that could not be made
// (a Windows-style path) and `reason` the system's reason, in UTF-8.
bool make_directories(const std::string& path, std::string* failed, std::string* reason);

// --- the output folder ----------------------------------------------------------
// The folder a run writes its pictures into is held open by a handle that was
// opened without following a link, and the pictures are written through that
// handle: a name that is, or becomes, a symbolic link or junction is never
// written through.
using Folder = intptr_t;
constexpr Folder kNoFolder = -1;
enum class FolderOrigin {
    kMade,     // made now
    kFound,    // a real folder of that name was there already
    kRefused,  // the name is a link, or not a folder
    kFailed,   // nothing could be made (no parent, no permission, ...)
};
// Makes the folder, or takes the real folder of that name; kNoFolder when the
// origin is kRefused or kFailed.
Folder make_folder(const std::string& path, FolderOrigin* origin);
void close_folder(Folder folder);
// Takes away the folder that the pictures' temporary files lie in, where the
// system has one (Windows), so that a user looking while the program waits
// on them (its closing message) sees only the pictures; the next picture
// makes it again.
void remove_temp_folder();
// Removes the folder held by `folder` (and closes the handle) when it is still
// the one at `path` and holds nothing.
void remove_folder_if_empty(Folder folder, const std::string& path);
// write_new_file for `name` inside the held folder (whose path is `folder_path`).
// The picture appears under its name only once every byte is written: an
// interrupted run leaves no partial file under a picture's name.
bool write_new_file_in(Folder folder, const std::string& folder_path, const std::string& name, const uint8_t* bytes,
                       size_t size);

// --- file views ---------------------------------------------------------------
// Where the system allows, a file's bytes are mapped rather than copied: a
// view is a private (copy-on-write) mapping of a stretch of the file, with
// `header` writable bytes right before it for a ByteSet's header. Views of
// one file share its pages with the system's cache and with each other.
using ViewSource = intptr_t;
constexpr ViewSource kNoViewSource = -1;
struct View {
    uint8_t* bytes = nullptr;  // the stretch's first byte; null when it could not be mapped
    void* mapping = nullptr;   // what unmap_view takes back
    size_t mapping_size = 0;
    // Pages of the view's own before the file's, for the header of a stretch
    // at the file's start (Windows takes the two back apart).
    size_t own_pages = 0;
};
// Opens a regular file of at most `limit` bytes for views; kNoViewSource
// when it cannot be opened so, or when this system has no views. The heap
// closes it with the last view made of it (adopt_view); the opener closes it
// only when no view was made.
ViewSource open_view_source(const std::string& path, uint64_t limit, uint64_t* size);
void close_view_source(ViewSource source);
View map_view(ViewSource source, uint64_t offset, size_t length, size_t header);
void unmap_view(const View& view);
// Gives back the whole pages within [bytes, bytes + size) of a view, which
// must hold none that was written (a header): they stay the file's, and a
// later read maps them again from the system's cache. Each page a view has
// mapped counts in the resident set, although the cache holds it anyway.
// Where the system keeps them anyway (Wine), nothing changes.
void drop_pages(const uint8_t* bytes, size_t size);
bool path_exists(const std::string& path);

// Windows-style path to the host's own form (identity on Windows).
std::string native_path(const std::string& path);
// And back: the host's form to a Windows-style path.
std::string program_path(const std::string& native);

}  // namespace rtlib::os
