// Writing, recording and counting the run's pictures; see picture_output.h.
#include "platform/runtime/picture_output.h"


#include "platform/runtime/program.h"
#include "platform/runtime/run.h"
#include "platform/system/os.h"

namespace rtlib {

namespace {

// Whether every piece from the content lies inside one member the container
// step reads and finds it in (Run::left_to_a_member; a piece made for the
// picture, as a rewritten directory, counts for none), and at least one does.
bool left_to_a_member(Run& run, const os::Piece* pieces, size_t count) {
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
        if (pieces[i].size == 0) continue;
        const int64_t at = run.offset_in_content(pieces[i].bytes, pieces[i].size);
        if (at < 0) continue;
        if (!run.left_to_a_member(size_t(at), pieces[i].size)) return false;
        any = true;
    }
    return any;
}

bool put_claimed(const text::ProgramText& path, PictureEntry entry, const os::Piece* pieces, size_t count,
                 bool from_content);

}  // namespace

bool put_picture(const text::ProgramText& path, PictureEntry entry, const os::Piece* pieces, size_t count,
                 bool from_content) {
    Run& run = current_run();
    if (run.chosen(picx::kPictureContainers)) {
        // A picture wholly inside a member that the container step reads is
        // that step's, written once under the member's name (or in its
        // folder): the raw passes leave it out, as if never found.
        if (from_content && left_to_a_member(run, pieces, count)) return true;
        // Once the file holds a container, every name is claimed, so that no
        // member's picture or folder takes a name another holds.
        if (run.claims_kept()) {
            const size_t separator = text::last_separator(path.bytes);
            if (separator != std::string::npos) {
                const ProgramText folder(path.bytes.substr(0, separator));
                const std::string name = path.bytes.substr(separator + 1);
                const std::string claimed = run.claim_name(folder, name, Run::Claim::kFile);
                if (claimed != name) {
                    const size_t cut = text::last_separator(entry.name);
                    entry.name = (cut == std::string::npos ? std::string() : entry.name.substr(0, cut + 1)) + claimed;
                    return put_claimed(ProgramText(folder.bytes + "\\" + claimed), std::move(entry), pieces, count, from_content);
                }
            }
        }
    }
    return put_claimed(path, std::move(entry), pieces, count, from_content);
}

namespace {

bool put_claimed(const text::ProgramText& path, PictureEntry entry, const os::Piece* pieces, size_t count,
                 bool from_content) {
    Run& run = current_run();
    RunOutcome& outcome = run.outcome();
    if (run.item_cut()) return false;  // the batch fails the whole file (Run::item_cut)
    // Every picture's bytes are hashed as they leave, and those of one
    // already put out in the run are said to be its duplicate (DuplicateIndex:
    // within the file exactly, across files by two hashes).
    bool in_view = true;
    for (size_t i = 0; i < count && in_view; ++i) {
        in_view = pieces[i].size == 0 || run.offset_in_content(pieces[i].bytes, pieces[i].size) >= 0;
    }
    const DuplicateIndex::Key key = run.duplicates.key_for(pieces, count);
    entry.length = key.length;
    if (key.whole) {
        entry.hash = key.hash;
        entry.check = key.check;
    }
    DuplicateIndex::First first;
    const bool duplicate = run.duplicates.find(key, pieces, count, &first);
    entry.duplicate_of = first.name;
    entry.duplicate_source = first.source;
    // With --unique a duplicate is only told; the first stands for it.
    const bool write = run.options().write_files && !(duplicate && run.options().unique);
    if (write) {
        text::ProgramText name;
        bool inside = false;
        const os::Folder folder = run.folder_for(path, &name, &inside);
        os::Failure why;
        const os::WriteCheck check = run.content_check();
        bool written;
        if (inside && folder == os::kNoFolder) {
            // Into a folder the run refused (a link in its place), never.
            why = run.folder_problem();
            written = false;
        } else if (inside) {
            written = os::write_new_file_in(folder, name, pieces, count, from_content ? &check : nullptr, &why);
        } else {
            written = os::write_new_file(path, pieces, count, &why);
        }
        if (!written) {
            ++outcome.not_written;
            outcome.last_unwritten = path;
            outcome.write_failure = why;
            return false;
        }
        entry.path = path;
        if (!run.container_chain().empty()) {
            bool exact = true;
            entry.path_shown = text::utf8(path);
            entry.path_native = text::native_bytes(path, &exact);
            if (exact) entry.path_native.clear();
        }
    }
    // Only a picture written (or, listing, found) stands for the ones after it.
    entry.source = run.source_path();
    entry.container = run.container_chain();
    if (!duplicate) run.duplicates.add(key, entry.name, entry.source, pieces, count, in_view);
    if (write || !run.options().write_files) {
        ++outcome.pictures;
        if (!entry.from.empty()) ++outcome.from_resource_files;
        outcome.bytes += entry.length;
    }
    if (Host* host = current_host()) host->picture_recorded(entry);
    return true;
}

}  // namespace

namespace {

// The clock is read once every so many calls, and the host told at most
// this often.
constexpr uint32_t kCallsPerLook = 64;
constexpr uint64_t kReportEvery = 100;  // milliseconds
// How many marks a pass goes over between looks at the clock and at the
// host's stop (Wine's DLLs hold 3.3 million ICO and CUR marks).
constexpr uint32_t kMarksPerLook = 256;

}  // namespace

void begin_kind(int32_t kind) {
    Run& run = current_run();
    run.pace.kind = kind;
    run.pace.calls_to_next_look = 0;
    run.pace.marks_to_next_look = 0;
}

// The clock read now, and the host told when its time has come.
static void report_progress_now(Run& run, uint64_t done) {
    const uint64_t now = os::monotonic_milliseconds();
    if (now < run.pace.next_report) return;
    run.pace.next_report = now + kReportEvery;
    RunProgress progress;
    // Inside a member, the file is as far as that member's place in it.
    if (run.member_depth() > 0) done = run.pace.member_at;
    progress.kind = run.pace.kind;
    progress.done = done;
    progress.total = run.file_size();
    progress.pictures = run.outcome().pictures;
    progress.files_done = run.pace.files_done;
    progress.files_total = run.pace.files_total;
    progress.bytes_done = run.pace.bytes_before + done;
    progress.bytes_total = run.pace.files_total > 1 ? run.pace.bytes_total : progress.total;
    if (Host* host = current_host()) host->run_progress(progress);
}

void report_progress(uint64_t done) {
    Run& run = current_run();
    if (run.pace.calls_to_next_look-- != 0) return;
    run.pace.calls_to_next_look = kCallsPerLook;
    report_progress_now(run, done);
}

bool stop_requested() {
    Run& run = current_run();
    // Once set, the stop holds for the rest of the run and the host is not asked again.
    if (run.outcome().stopped) return true;
    Host* host = current_host();
    if (host != nullptr && host->stop_requested()) run.outcome().stopped = true;
    return run.outcome().stopped;
}

bool pass_stops_at(Run& run, uint64_t at) {
    if (run.pace.marks_to_next_look-- != 0) return run.outcome().stopped;
    run.pace.marks_to_next_look = kMarksPerLook - 1;
    report_progress_now(run, at);
    return stop_requested();
}

}  // namespace rtlib
