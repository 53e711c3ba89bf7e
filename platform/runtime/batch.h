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

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/run.h"

namespace rtlib {

struct BatchItem {
    ProgramText source;              // the file's path, as given or found
    std::vector<ProgramText> folder; // the names of its folder below the output folder
    uint64_t size = 0;               // for progress
    os::Failure problem;             // a name the walk could not read: the file's outcome says so
    size_t followed = SIZE_MAX;      // the bytes of `source` that links may lead through (the folder given)
    std::string shown;               // UTF-8, for a name the program cannot hold (`source` is then its folder)
};

// Whether the run's inputs make a batch: more than one, or a folder.
bool is_batch(const RunOptions& options);

// What a walk leaves out: the run's output folder, and the folders named as
// output folders are (its name without its number, then digits) in the
// folder it was made in: what picx wrote there before.
struct OutputFolders {
    ProgramText output;  // this run's Img<n>
    ProgramText given;   // the folder it was made in
    std::string prefix;  // "Img"
};
OutputFolders output_folders(const ProgramText& output);

// The files the inputs name, in order: a file as it is (a link taken for
// what it names), a folder as every regular file below it, names in byte
// order. Below a folder links are not followed, and every other name that is
// no regular file (a FIFO, a device) or that cannot be held becomes an item
// with its problem; the output folders are never read.
std::vector<BatchItem> batch_items(const std::vector<ProgramText>& inputs, const OutputFolders& skip);

// Runs the program's extraction (the routine registered as
// kRoutineExtractFile) for every file of the run's inputs into `output`, the
// run's output folder: the number of pictures that could not be written, or
// -1 when not one file could be read (the output folder is taken back then).
// The outcome's `files` says what became of each file.
int32_t run_batch(const ProgramText& output);

}  // namespace rtlib
