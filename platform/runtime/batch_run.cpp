// A batch's run: its files (batch.cpp's walk) read one after another, or
// handed to workers (batch_workers.cpp), and what the run then ends with.
#include <algorithm>
#include <utility>

#include "format/value_model.h"
#include "platform/runtime/batch.h"
#include "platform/runtime/batch_run.h"
#include "platform/runtime/batch_workers.h"
#include "platform/runtime/container_step.h"
#include "platform/runtime/picture_output.h"
#include "platform/runtime/program.h"
#include "platform/system/files.h"

namespace rtlib {

namespace batch {

// The run's totals keep growing from file to file, so the file's own numbers are differences taken
// around its extraction: 10 pictures before and 13 after make file.pictures 3.
FileOutcome run_item(const BatchItem& item) {
    Run& run = current_run();
    FileOutcome file;
    file.source = item.source;
    file.shown = item.shown;
    if (item.problem) {
        file.read_failure = item.problem;
        return file;
    }
    RunOutcome& outcome = run.outcome();
    const uint64_t pictures = outcome.pictures, bytes = outcome.bytes, not_written = outcome.not_written;
    run.begin_item(item.folder, item.source, item.followed);
    // Read after begin_item, unlike the three totals above, so nothing begin_item itself adds to
    // this count is put down to the file.
    const uint64_t opened = outcome.containers_opened;
    const int32_t report = extract_whole_file(item.source, run.item_folder());
    file.read = report >= 0;
    file.containers_opened = outcome.containers_opened - opened;
    file.read_failure = outcome.read_failure;
    // A cut overrides even a report of success; the pictures extracted before it still count
    // below.
    if (run.item_cut()) {
        file.read = false;
        file.read_failure = os::failure(os::Reason::kChanged, "it was cut short by another program while it was read");
    }
    file.refusal = outcome.refusal;
    file.pictures = outcome.pictures - pictures;
    file.bytes = outcome.bytes - bytes;
    file.not_written = outcome.not_written - not_written;
    // The run's last failure may be an earlier file's, so it is copied only when this file added
    // to the count.
    if (file.not_written > 0) {
        file.last_unwritten = outcome.last_unwritten;
        file.write_failure = outcome.write_failure;
    }
    run.end_item();
    return file;
}

// Adds no picture or byte totals: run_item has already raised them in this process's outcome,
// whereas a worker's have to be added by Parent::tell.
void run_here(Run& run, const BatchItem& item) {
    RunOutcome& outcome = run.outcome();
    FileOutcome file = run_item(item);
    outcome.file_read = outcome.file_read || file.read;
    ++run.pace.files_done;
    run.pace.bytes_before += item.size;
    outcome.files.push_back(std::move(file));
}

}  // namespace batch

// Returns -1 when no file could be read, otherwise how many pictures this batch failed to write.
int32_t run_batch(const ProgramText& output) {
    Run& run = current_run();
    RunOutcome& outcome = run.outcome();
    outcome.batch = true;
    const os::WalkScope held;  // the files are opened through the walk's folders too
    const std::vector<BatchItem> items = batch_items(run.options().inputs, output_folders(output));
    const uint64_t not_written_before = outcome.not_written;

    // 8 jobs for 3 files become 3, and 0 jobs count as 1; an empty batch gives 0 and takes the
    // loop below, which then does nothing.
    const unsigned jobs = unsigned(std::min<size_t>(std::max(run.options().jobs, 1u), items.size()));
    // False from run_in_workers means no worker started and no file was handed out, so the loop
    // can begin at the first file without repeating any.
    if (jobs < 2 || !batch::run_in_workers(run, items, jobs)) {
        run.pace.files_total = items.size();
        for (const BatchItem& item : items) run.pace.bytes_total += item.size;
        for (const BatchItem& item : items) {
            if (stop_requested()) break;
            batch::run_here(run, item);
        }
    }
    // Not one file read: the run ends as one whose file cannot be read.
    if (!outcome.file_read && !outcome.stopped) {
        run.take_back_output_folder();
        return -1;
    }
    return int32_t(outcome.not_written - not_written_before);
}

}  // namespace rtlib
