// The console host: shows nothing, and answers the program's dialogs from the
// command line (picx FILE FOLDER) or, on a terminal, by asking. Its messages
// go to standard output, error messages to standard error, in UTF-8. The DLL
// commands resolve to its own stand-ins, so the program runs unchanged.
//
// Besides a run it lists what a run would write (--list, --json), prints its
// version and its help; see the usage text in console_command_line.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/host.h"
#include "platform/runtime/run.h"

namespace rtlib {

// What the command line asks for. Reading it never ends the process: the
// host acts on the result (prints the text, runs the job) and gives the exit
// status.
struct ConsoleCommand {
    enum Action {
        kRun,      // picx FILE FOLDER
        kAsk,      // picx on a terminal: ask for the file and the folder
        kList,     // picx --list FILE: the table of what a run would write
        kJson,     // picx --json FILE [FOLDER]: the same as JSON Lines, FOLDER: and write
        kShow,     // --help, --version: `text` on standard output, exit 0
        kWrong,    // a wrong command line: `text` on standard error (what is wrong, the
                   // usage's forms, where the help is), exit kExitUsage
    };
    Action action = kWrong;
    std::vector<std::string> inputs;  // files and folders, as given, in the host's own form
    std::string folder;  // empty for a listing that writes nothing
    std::string text;
    std::string box_text;  // kShow, kWrong: what a message box shows instead (a wrong line: with the whole help)
    KindSet kinds = kAllKinds;  // --formats: the kinds of picture to write (or list)
    unsigned jobs = 0;          // -j: files read at once; 0: as many as this process has cores
    picx::pictures::IconChoice icons;  // --icon-size, --largest, --split-icons
    bool unique = false;        // --unique: a duplicate of an earlier picture of the run is not written
};

ConsoleCommand parse_console_command_line(const std::vector<std::string>& args, bool interactive);

std::unique_ptr<Host> make_console_host(const ConsoleCommand& command);

}  // namespace rtlib
