// The folder chooser and the output folder's name (image code).
#pragma once

#include "program/core/image_code.h"

// Shows the shell's folder dialog, owned by `owner`, with the title as its
// instruction line. The chosen folder's full path, or the empty text when the
// user chose nothing (or the shell could not give a path for the choice).
IMAGE_ROUTINE picx::Text BrowseForFolder(int32_t owner, const picx::Text* title);

// `base` followed by the lowest number from 1 to 10000 under which nothing
// exists yet; `base` itself when every number is taken.
IMAGE_ROUTINE picx::Text MakeUniqueName(const picx::Text* base);
