// One file of a batch, run as a run on that file alone would: what the
// sequential loop (batch_run.cpp) and the workers (batch_workers.cpp) share.
#pragma once

#include "platform/runtime/batch.h"
#include "platform/runtime/run.h"

namespace rtlib::batch {

// The program's extraction of one file into its folder, as a run on that file
// alone: what became of it. The pictures and problem lines go to the host as
// they come.
FileOutcome run_item(const BatchItem& item);

// A file the parent reads itself: its outcome joins the run's, and the
// progress counts it.
void run_here(Run& run, const BatchItem& item);

}  // namespace rtlib::batch
