// A batch: one run over several files, or over every file below a folder,
// into one output folder. Each file's pictures go into a folder of their own
// inside it, named after the file's path (a file given by its name, a file
// found below a given folder by that folder's name and its path below it),
// holding exactly what a run on that file alone writes; a file without
// pictures leaves no folder, and two of the same name never share one (the
// later gets "_2", "_3"...). The files are read one after another, or by
// worker processes several at once (RunOptions::jobs); either way the host
// hears of the pictures in the files' order, as one after another would give.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/runtime/run.h"

namespace rtlib {

struct BatchItem {
    ProgramText source;              // the file's path, as given or found
    std::vector<ProgramText> folder; // the names of its folder below the output folder
    uint64_t size = 0;               // for progress
    os::Failure problem;             // a name the walk could not read: the file's outcome says so
};

// Whether the run's inputs make a batch: more than one, or a folder.
bool is_batch(const RunOptions& options);

// The files the inputs name, in order: a file as it is, a folder as every
// regular file below it, names in byte order; links below a folder are not
// followed, and the folder `skip` (the run's output folder and the folder it
// was made in) is never read.
std::vector<BatchItem> batch_items(const std::vector<ProgramText>& inputs, const std::vector<ProgramText>& skip);

// Runs the program's extraction (the routine registered as
// kRoutineExtractFile) for every file of the run's inputs into `output`, the
// run's output folder: the number of pictures that could not be written.
// The outcome's `files` says what became of each file.
int32_t run_batch(const ProgramText& output);

}  // namespace rtlib
