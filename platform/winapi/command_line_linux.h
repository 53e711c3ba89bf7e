// The command line on Linux, handed from main() to the runtime module.
//
// Windows keeps a process's command line for whoever asks (GetCommandLineW);
// Linux gives the arguments to main() alone, and reading them back from /proc
// fails where /proc is not mounted. So the stand-ins' main() keeps them here
// before it enters the launcher, and the runtime's Linux system layer, which
// lives in another module and cannot see main(), looks picx_command_line up
// in the executable by name (every executable linking picx_winapi exports
// it). A process without the stand-ins has no such function: a tool that
// loads the runtime hands its command line over itself (RtlibSetArguments).
#pragma once

extern "C" {

// Keeps main()'s argc and argv; they live as long as the process, so they are
// not copied.
void picx_keep_command_line(int count, char** args);
// The kept arguments, the program's name first, each the bytes the system
// passed; *count 0 and null when none were kept.
const char* const* picx_command_line(int* count);

}  // extern "C"

namespace winapi_linux {

// The name the runtime looks picx_command_line up by, and its type.
inline constexpr char kCommandLineSymbol[] = "picx_command_line";
using CommandLineFunction = const char* const* (*)(int* count);

}  // namespace winapi_linux
