// On Windows picx shows its window, unless its command line is one of the
// console's forms (FILE FOLDER, or an option such as --help): then it runs on
// the console host, attached to the console it was started from. One argument
// that names an existing file is what Explorer passes for a file dropped on
// picx.exe or opened with it: the window opens and starts the run for it.
// Several files or folders dropped on it come as several arguments, each
// naming one: the window runs them all as one batch, as the console's
// INPUT... FOLDER would, into the folder it asks for. A console's command
// whose last name is an existing folder is that console form instead.
//
// A start from a console (cmd.exe, PowerShell) has its parent's console to
// attach to, and one whose streams were given (a pipe, a file) has standard
// handles; a start from Explorer, a shortcut or the Run dialog has neither, so
// what the console host would say there (its help, its version, what is wrong
// with the command line) goes to a message box instead, with the same exit
// status. One argument that names no file says so in an error box on any
// start, in the window's words with the reason, since it is the window's form
// (standard error, where there is one, has the console's line).
#include <windows.h>

#include "platform/hosts/host_choice.h"
#include "platform/hosts/host_console.h"
#include "platform/hosts/host_win32.h"
#include "platform/hosts/window_texts.h"
#include "platform/runtime/commands.h"
#include "platform/runtime/program.h"
#include "platform/system/files.h"
#include "platform/system/os.h"
#include "platform/system/program_text.h"

namespace rtlib {

namespace {

bool option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }
bool console_start();

// The argument as a program path when it names an existing file or folder.
bool existing(const std::string& arg, std::string* path, bool* folder) {
    const std::u16string units = text::utf16_from_items(text::items_from_utf8(arg));
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(units.c_str()));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    text::ProgramText carried;
    if (!text::program_path_from_utf8(arg, &carried)) return false;
    *path = carried.bytes;
    *folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

// What Explorer passes for files and folders dropped on picx.exe: every
// argument names one, and no folder for the pictures can be meant (the last
// is a file, or there is no console that typed the command). The window
// opens and runs them all.
bool dropped(const std::vector<std::string>& args, std::vector<std::string>* paths) {
    bool last_is_folder = false;
    for (const std::string& a : args) {
        std::string path;
        if (option(a) || !existing(a, &path, &last_is_folder)) return false;
        paths->push_back(path);
    }
    if (args.size() == 1 && !last_is_folder) return true;  // also "Open with" from a console
    return !last_is_folder || !console_start();
}

// What is in the way of reading the one argument.
os::Failure unreadable(const std::string& arg) {
    text::ProgramText path;
    if (text::program_path_from_utf8(arg, &path)) {
        if (os::Failure problem = os::read_problem(path)) return problem;
    }
    return os::failure(os::Reason::kMissing, "it cannot be found");
}

// Attaches to the parent's console where there is one: false when picx.exe
// has neither a console nor a stream to write to.
bool console_start() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) return true;
    for (DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE h = GetStdHandle(stream);
        if (h != nullptr && h != INVALID_HANDLE_VALUE) return true;
    }
    return false;
}

}  // namespace

const char* starts_usage() {
    return "  (no arguments)        open picx's window\n"
           "  FILE                  open the window and start on FILE at once, as for a\n"
           "                        file dropped on picx.exe\n"
           "  INPUT...              the same for several files or folders dropped on it:\n"
           "                        one run of them all, into the folder the window asks for\n"
           "\n"
           "picx.exe is a window program: cmd.exe waits for it with\n"
           "start \"\" /wait picx.exe ..., PowerShell with picx.exe ... | Out-Null.\n"
           "Started without a console (from Explorer or a shortcut), it shows this help,\n"
           "its version and what is wrong with a command line in a message box.\n";
}

std::unique_ptr<Host> choose_host() {
    const std::vector<std::string> args = program_arguments();
    if (args.empty()) return make_window_host();
    std::vector<std::string> paths;
    if (dropped(args, &paths)) return make_window_host(paths);
    if (args.size() == 1 && !option(args[0])) {
        console_start();
        // The console's words where there is a stream, the window's in the box.
        const os::Failure why = unreadable(args[0]);
        return make_error_host("picx: cannot read " + args[0] + ": " + why.text + "\n",
                               unreadable_start_text(args[0], why), kExitErrorShown);
    }
    const ConsoleCommand command = parse_console_command_line(args, false);
    const bool says_only = command.action == ConsoleCommand::kShow || command.action == ConsoleCommand::kWrong;
    if (!console_start() && says_only) {
        return make_message_host(command.box_text, true, command.action == ConsoleCommand::kShow ? kExitNormal : kExitUsage);
    }
    return make_console_host(command);
}

}  // namespace rtlib
