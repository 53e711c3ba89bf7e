// The operating system as the runtime sees it: a handful of functions with
// one-line contracts, implemented once for Linux (*_linux.cpp) and once for
// Windows (*_win32.cpp), chosen by the build. Nothing above this layer calls
// the system directly, except the Win32 window host, which is platform code
// by nature.
//
// This header holds the process: memory pages, the environment, arguments,
// the standard streams and the end of the process. Files are in files.h, views
// of files in file_view.h, the output folder and its pictures in
// picture_files.h, texts in program_text.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rtlib::os {

// How many bytes from `address` on are readable in one piece of memory (to the
// end of its mapping); 0 when `address` is not readable at all.
size_t readable_extent(const void* address);

// Fresh read-write pages, or null; later made read-only or read+execute, then
// released.
void* map_pages(size_t size);
bool protect_executable(void* pages, size_t size);
bool protect_read_only(void* pages, size_t size);
void unmap_pages(void* pages, size_t size);

// An environment variable, or empty when it is not set.
std::string environment(const char* name);

// The program's command-line arguments after the program name, as 8-bit
// texts in the system's encoding.
std::vector<std::string> arguments();

// Writes to standard error / standard output as they are (UTF-8 already).
// A write that fails (a full disk, a closed pipe) is remembered, per stream,
// for the rest of the process: the exit status then says so.
void write_error(const std::string& utf8);
void write_output(const std::string& utf8);
enum class Stream { kOutput, kError };
bool stream_failed(Stream stream);
// True when standard input and standard error are an interactive terminal.
bool interactive();
// True when standard output / standard error is a terminal (a console on
// Windows).
bool output_is_terminal();
bool error_is_terminal();
// Reads one line from standard input without its line end; false at the end.
bool read_line(std::string* line);

// Ends the process with this exit code (after flushing standard streams).
[[noreturn]] void exit_process(int code);
// Ends it at once, from any state (a signal handler, a failed allocation):
// no flushing, no allocation, `message` written to standard error as it is.
[[noreturn]] void abort_process(const char* message, int code);

// Milliseconds from some fixed moment, for progress and timing only.
uint64_t monotonic_milliseconds();

}  // namespace rtlib::os
