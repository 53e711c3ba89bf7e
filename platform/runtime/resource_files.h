// Where the resource files of a stub (platform/peres/resource_files.h) are,
// looked for as Windows loads them: the pictures in
// SystemResources\<name>.mun under the Windows folder that holds the file
// (the file's own folder, as for notepad.exe, or the one above it, as for
// System32 and SysWOW64; on Windows the system's Windows folder last), and
// the language's resources in <the file's folder>\<language>\<name>.mui for
// the user's language, else en-US. Every name is matched without regard to
// case, so that a Windows tree copied to or mounted on Linux is found too.
#pragma once

#include <string>
#include <vector>

#include "platform/system/program_text.h"

namespace rtlib {

struct StubResourceFiles {
    std::vector<text::ProgramText> found;  // the .mun first, then the .mui; only files that are there
    std::string mun_name;                  // "shell32.dll.mun", for the line that says it is missing
    bool mun_found = false;
};

// For the file at `path` (a program path; made full first).
StubResourceFiles find_stub_resource_files(const text::ProgramText& path);

}  // namespace rtlib
