// The folders a walk holds open on Windows (files.h's WalkScope), for the
// system layer's own opens below them (files_win32.cpp).
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/system/failure.h"
#include "platform/system/program_text.h"

namespace rtlib::os {

// While a WalkScope lives: the held handle of the folder `folder` (owned by
// the walk), opened through the deepest held folder that holds it, or from
// its first `given` bytes (a folder the user gave, by its path) and then
// name by name, never through a link below them. INVALID_HANDLE_VALUE when
// no walk is in progress (`why` untouched), or with why it cannot be opened
// (kIsLink: a link or junction where a folder was).
HANDLE walk_folder(const text::ProgramText& folder, size_t given, Failure* why);

// Only a symbolic link and a junction lead elsewhere: whether the
// attributes and the reparse tag (FileAttributeTagInfo) are one of them.
bool is_link(DWORD attributes, DWORD tag);

}  // namespace rtlib::os
