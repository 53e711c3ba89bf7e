// A batch's files in worker processes (system/workers.h): the parent hands
// out groups of files by their index, each worker runs them one after another
// as the sequential loop would, and the parent tells its host what they did in
// the files' order, so that every name, byte and line is what -j 1 gives.
//
// What a worker relies on, as the copy of the parent it is (workers.h says
// what any worker holds): the workers start once the walk is done, so
//  - the list of files, and each file's folder names, is the parent's own,
//    and a file is named to a worker by its index in it alone;
//  - every name a worker's records carry was mapped to the program's codes by
//    the parent before the fork (the walk maps every path; the names a run
//    makes below them are ASCII), so the parent reads each code as the worker
//    meant it;
//  - the bound program, the run's options and the handle of the output folder
//    are the parent's, and each file's folders are made through that handle;
//    the output folder itself is the parent's to take back, never a worker's;
//  - the parent's host is not a worker's to use: a worker tells its parent,
//    and only the parent tells the host.
#pragma once

#include <vector>

#include "platform/runtime/batch.h"
#include "platform/runtime/run.h"

namespace rtlib::batch {

// Runs every file of `items` in up to `jobs` workers and tells the run's host
// what each did, in order; the files no worker took (none could be started
// again) the parent reads itself after those told. False, having done
// nothing, when no worker could be started: the caller then reads them all.
bool run_in_workers(Run& run, const std::vector<BatchItem>& items, unsigned jobs);

}  // namespace rtlib::batch
