// On Windows picx shows its window, unless its command line is one of the
// console's forms (FILE FOLDER, or an option such as --help): then it runs on
// the console host, attached to the console it was started from. One argument
// that names an existing file is what Explorer passes for a file dropped on
// picx.exe or opened with it: the window opens and starts the run for it.
// Anything else opens the window as with no argument.
#include <windows.h>

#include "platform/hosts/host_choice.h"
#include "platform/hosts/host_console.h"
#include "platform/hosts/host_win32.h"
#include "platform/system/os.h"
#include "platform/system/program_text.h"

namespace rtlib {

namespace {

bool console_form(const std::vector<std::string>& args) {
    if (args.size() == 2) return true;
    for (const std::string& a : args) {
        if (a.size() > 1 && a[0] == '-') return true;
    }
    return false;
}

// The argument as a program path when it names an existing file (no folder).
bool dropped_file(const std::string& arg, std::string* path) {
    const std::u16string units = text::utf16_from_items(text::items_from_utf8(arg));
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(units.c_str()));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    text::ProgramText carried;
    if (!text::program_path_from_utf8(arg, &carried)) return false;
    *path = carried.bytes;
    return true;
}

}  // namespace

std::unique_ptr<Host> choose_host() {
    const std::vector<std::string> args = program_arguments();
    std::string file;
    if (args.size() == 1 && dropped_file(args[0], &file)) return make_window_host(file);
    if (console_form(args)) {
        AttachConsole(ATTACH_PARENT_PROCESS);
        return make_console_host(parse_console_command_line(args, false));
    }
    return make_window_host();
}

}  // namespace rtlib
