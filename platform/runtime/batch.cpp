// A batch of files; see batch.h.
//
// What holds for every batch, whatever goes wrong:
//  - Every file is accounted for. A name that cannot be read for any reason
//    (missing, denied, a FIFO or device below a folder, a name the program
//    cannot hold once the mapped codes are used up, a worker that ended under
//    it) becomes an item with its problem: named on standard error, counted in
//    the summary, and the run ends with exit status 1. A batch that reads no
//    file at all ends as a file that cannot be read, its Img<n> taken back.
//  - The workers belong to the run: they end when the parent ends, and a
//    signal to the parent ends them first (workers_linux.cpp). Files that no
//    worker took, because none could be started again, the parent reads.
//  - Every record a worker sends names its file, so -j 1 and -j N say the
//    same lines; the counts come from the files' outcomes.
//  - Links: a name the user gave is taken for what it names (a link to a
//    folder is that folder); below it no link is ever followed, also not one
//    swapped in after the walk (the file is opened with no link followed past
//    the given folder, and the handle must show a regular file).
//  - The output folder Img<n>, and the folders named so in the folder it was
//    made in (what picx wrote there before), are never read; anything else
//    there is read as any input is, also when the input is that folder.
//
// Workers: each is a copy of this process (os::start_worker), started in the
// middle of RunExtraction, so it holds the bound program, the run and its
// output folder as the parent does. The parent hands out one file at a time
// by its index; the worker runs the program's extraction for it as a run on
// that file alone would, and sends back, in order, a record for each picture
// and problem line the run tells its host, then the file's outcome. The
// parent keeps what comes early and tells its own host in the files' order.
// A worker that ends before its file's outcome (memory run out, a kill)
// costs that file only (the pictures it wrote stay, and are
// counted); another worker takes the rest.
#include "platform/runtime/batch.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "format/value_model.h"
#include "platform/runtime/picture_entry.h"
#include "platform/runtime/picture_output.h"
#include "platform/runtime/program.h"
#include "platform/system/files.h"
#include "platform/system/os.h"
#include "platform/system/picture_files.h"
#include "platform/system/workers.h"

namespace rtlib {

namespace {

// --- the files of a batch -------------------------------------------------------

std::string lower_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

// The last name of a path, as the batch names a folder after it.
ProgramText last_name(const ProgramText& path) {
    std::string bytes = path.bytes;
    while (bytes.size() > 1 && text::ends_in_separator(bytes)) bytes.pop_back();
    const size_t separator = text::last_separator(bytes);
    std::string name = separator == std::string::npos ? bytes : bytes.substr(separator + 1);
    if (name.empty() || name == "." || name == ".." || (name.size() == 2 && name[1] == ':')) {
        ProgramText full;  // "." names the folder it is: its own name
        if (os::full_path(path, &full) && full != path) return last_name(full);
        if (name.size() == 2 && name[1] == ':') return ProgramText(name.substr(0, 1));  // a drive: its letter
        return ProgramText("input");
    }
    return ProgramText(name);
}

// Whether `name`, found in the folder `parent`, is an output folder: this
// run's, or one named as output folders are in the folder it was made in.
bool skipped(const ProgramText& parent, const ProgramText& name, const OutputFolders& skip) {
    const ProgramText path(parent.bytes + "\\" + name.bytes);
    if (!skip.output.empty() && os::same_file(path, skip.output)) return true;
    const std::string& n = name.bytes;
    if (skip.prefix.empty() || n.compare(0, skip.prefix.size(), skip.prefix) != 0) return false;
    for (size_t i = skip.prefix.size(); i < n.size(); ++i) {
        if (n[i] < '0' || n[i] > '9') return false;
    }
    return !skip.given.empty() && os::same_file(parent, skip.given);
}

BatchItem problem_item(const ProgramText& source, const std::vector<ProgramText>& names, const os::Failure& why) {
    BatchItem item;
    item.source = source;
    item.folder = names;
    item.problem = why;
    return item;
}

// Every regular file below `folder`, names in byte order, into `items`, each
// with `names` and its path below the folder; `followed`: the bytes of the
// folder's path that the user gave.
void walk(const ProgramText& folder, size_t followed, std::vector<ProgramText>& names, const OutputFolders& skip,
          std::vector<BatchItem>* items) {
    std::vector<os::FolderEntry> entries;
    os::Failure why;
    if (!os::list_folder(folder, &entries, &why, followed)) {
        items->push_back(problem_item(folder, names, why));
        return;
    }
    std::sort(entries.begin(), entries.end(), [](const os::FolderEntry& a, const os::FolderEntry& b) { return a.name.bytes < b.name.bytes; });
    for (const os::FolderEntry& e : entries) {
        const ProgramText path(folder.bytes + "\\" + e.name.bytes);
        names.push_back(e.name);
        switch (e.kind) {
            case os::EntryKind::kFolder:
                if (!skipped(folder, e.name, skip)) walk(path, followed, names, skip, items);
                break;
            case os::EntryKind::kFile: {
                BatchItem item;
                item.source = path;
                item.folder = names;
                item.size = e.size;
                item.followed = followed;
                items->push_back(std::move(item));
                break;
            }
            case os::EntryKind::kOther: {
                // Said from what the name is, never opened: a FIFO would hold the run up.
                os::Failure what = os::read_problem(path);
                if (!what) what = os::failure(os::Reason::kNotRegular, "it is not a regular file");
                items->push_back(problem_item(path, names, what));
                break;
            }
            case os::EntryKind::kUnnamed: {
                BatchItem item = problem_item(
                    folder, names,
                    os::failure(os::Reason::kOther,
                                picx::format_message("its name cannot be carried: this run's paths hold more than %zu different "
                                                     "characters that the program's code page (GBK) lacks",
                                                     text::kMappedCodes)));
                item.shown = text::utf8(ProgramText(folder.bytes + "\\")) + e.shown;
                items->push_back(std::move(item));
                break;
            }
            case os::EntryKind::kLink:
                break;  // never followed below a folder
        }
        names.pop_back();
    }
}

// --- records from a worker ---------------------------------------------------------

enum RecordKind : uint8_t { kPicture = 'P', kProblem = 'L', kFileDone = 'E' };

class RecordWriter {
public:
    explicit RecordWriter(RecordKind kind) { bytes_.push_back(char(kind)); }
    RecordWriter& number(uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes_.push_back(char(v >> (8 * i)));
        return *this;
    }
    RecordWriter& text(const std::string& s) {
        number(s.size());
        bytes_ += s;
        return *this;
    }
    RecordWriter& failure(const os::Failure& f) { return number(uint64_t(f.reason)).text(f.text); }
    bool send(int channel) const {
        const uint32_t size = uint32_t(bytes_.size());
        return os::send_all(channel, &size, sizeof size) && os::send_all(channel, bytes_.data(), bytes_.size());
    }

private:
    std::string bytes_;
};

class RecordReader {
public:
    // Reads the next record from the channel; false when the worker is gone.
    bool receive(int channel) {
        uint32_t size = 0;
        if (!os::receive_all(channel, &size, sizeof size) || size == 0 || size > (64u << 20)) return false;
        bytes_.resize(size);
        at_ = 1;
        return os::receive_all(channel, &bytes_[0], size);
    }
    RecordKind kind() const { return RecordKind(bytes_[0]); }
    uint64_t number() {
        uint64_t v = 0;
        for (int i = 0; i < 8 && at_ < bytes_.size(); ++i) v |= uint64_t(uint8_t(bytes_[at_++])) << (8 * i);
        return v;
    }
    std::string text() {
        const uint64_t n = std::min<uint64_t>(number(), bytes_.size() - at_);
        std::string s = bytes_.substr(at_, size_t(n));
        at_ += size_t(n);
        return s;
    }
    os::Failure failure() {
        os::Failure f;
        f.reason = os::Reason(number());
        f.text = text();
        return f;
    }

private:
    std::string bytes_;
    size_t at_ = 0;
};

RecordWriter picture_record(const PictureEntry& e) {
    RecordWriter r(kPicture);
    r.text(e.name).number(uint64_t(e.offset)).number(e.length).text(e.format).number(e.width).number(e.height);
    r.text(e.path.bytes).text(e.source.bytes).text(e.resource_type).text(e.resource_name).text(e.resource_language);
    return r;
}

PictureEntry read_picture(RecordReader& r) {
    PictureEntry e;
    e.name = r.text();
    e.offset = int64_t(r.number());
    e.length = r.number();
    e.format = r.text();
    e.width = uint32_t(r.number());
    e.height = uint32_t(r.number());
    e.path = ProgramText(r.text());
    e.source = ProgramText(r.text());
    e.resource_type = r.text();
    e.resource_name = r.text();
    e.resource_language = r.text();
    return e;
}

RecordWriter file_record(const FileOutcome& f) {
    RecordWriter r(kFileDone);
    r.text(f.source.bytes).text(f.shown).number(f.read ? 1 : 0).failure(f.read_failure);
    r.text(f.refusal.path.bytes).number(f.refusal.size).number(f.refusal.limit);
    r.number(f.pictures).number(f.bytes).number(f.not_written).text(f.last_unwritten.bytes).failure(f.write_failure);
    return r;
}

FileOutcome read_file_outcome(RecordReader& r) {
    FileOutcome f;
    f.source = ProgramText(r.text());
    f.shown = r.text();
    f.read = r.number() != 0;
    f.read_failure = r.failure();
    f.refusal.path = ProgramText(r.text());
    f.refusal.size = r.number();
    f.refusal.limit = r.number();
    f.pictures = r.number();
    f.bytes = r.number();
    f.not_written = r.number();
    f.last_unwritten = ProgramText(r.text());
    f.write_failure = r.failure();
    return f;
}

// --- one file ---------------------------------------------------------------------

// The program's extraction of one file into its folder, as a run on that file
// alone: what became of it.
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
    const char* source = item.source.bytes.c_str();
    const char* folder = run.item_folder().bytes.c_str();
    // Text parameters go by reference: the addresses of variables that hold them.
    const uint32_t words[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&source)),
                              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&folder))};
    uint32_t report = 0;
    if (!call_registered_routine(picx::kRoutineExtractFile, 2, words, &report)) {
        fatal_error("RunExtraction: the image registered no routine for one file's extraction");
    }
    file.read = int32_t(report) >= 0;
    file.read_failure = outcome.read_failure;
    if (run.item_cut()) {
        file.read = false;
        file.read_failure = os::failure(os::Reason::kChanged, "it was cut short by another program while it was read");
    }
    file.refusal = outcome.refusal;
    file.pictures = outcome.pictures - pictures;
    file.bytes = outcome.bytes - bytes;
    file.not_written = outcome.not_written - not_written;
    if (file.not_written > 0) {
        file.last_unwritten = outcome.last_unwritten;
        file.write_failure = outcome.write_failure;
    }
    run.end_item();
    return file;
}

// --- a worker's side ---------------------------------------------------------------

// The host of a worker: what the run tells its host goes to the parent.
class ForwardingHost final : public Host {
public:
    explicit ForwardingHost(int channel) : channel_(channel) {}
    void open_start_window(Units&) override {}
    void run(Units&) override {}
    void show_fatal(const std::string& utf8) override { os::write_error(utf8 + "\n"); }
    uint32_t window_handle(Unit&) override { return 0; }
    bool show_open_dialog(Units&, Unit&) override { return false; }
    void* dll_function(const std::string&, const std::string&) override { return nullptr; }
    void picture_recorded(const PictureEntry& entry) override { picture_record(entry).send(channel_); }
    void run_problem(const ProgramText& source, const std::string& utf8) override {
        RecordWriter(kProblem).text(source.bytes).text(utf8).send(channel_);
    }

private:
    int channel_;
};

struct WorkerJob {
    const std::vector<BatchItem>* items;
};

// The index that tells a worker there is no more to do.
constexpr uint32_t kNoMoreFiles = 0xFFFFFFFFu;

void worker_body(void* context, int channel) {
    const std::vector<BatchItem>& items = *static_cast<WorkerJob*>(context)->items;
    Program& p = program();
    // The parent's host stays as it was copied, untouched: this process ends
    // with _exit, running no destructor of the parent's state. The output
    // folder is the parent's to take back, never a worker's.
    static_cast<void>(p.host.release());
    p.host = std::make_unique<ForwardingHost>(channel);
    os::take_back_on_early_end(os::kNoFolder);
    for (;;) {
        uint32_t index = 0;
        if (!os::receive_all(channel, &index, sizeof index) || index >= items.size()) return;
        if (!file_record(run_item(items[index])).send(channel)) return;
    }
}

// --- the parent's side ---------------------------------------------------------------

// A file the parent reads itself (-j 1, no worker to be had, or files left
// when every worker is gone): told to the host as the run goes.
void run_here(Run& run, const BatchItem& item) {
    RunOutcome& outcome = run.outcome();
    FileOutcome file = run_item(item);
    outcome.file_read = outcome.file_read || file.read;
    ++run.pace.files_done;
    run.pace.bytes_before += item.size;
    outcome.files.push_back(std::move(file));
}

// What the parent keeps of a file a worker is at or has done, until every
// file before it has been told to the host.
struct Pending {
    std::vector<std::pair<ProgramText, std::string>> problems;  // in order with the pictures:
    std::vector<PictureEntry> pictures;
    std::vector<uint8_t> order;         // kPicture or kProblem, one per record
    FileOutcome outcome;
    bool done = false;
};

class Parent {
public:
    Parent(const std::vector<BatchItem>& items, unsigned jobs) : items_(items), pending_(items.size()), jobs_(jobs) {
        for (const BatchItem& item : items) total_bytes_ += item.size;
    }

    // False when no worker could be started: the caller does the files itself.
    bool run(Run& run) {
        job_.items = &items_;
        for (unsigned i = 0; i < jobs_; ++i) {
            Slot slot;
            if (!start(&slot)) break;
            slots_.push_back(slot);
        }
        if (slots_.empty()) return false;
        for (Slot& slot : slots_) hand_out(slot);
        while (told_ < items_.size()) {
            std::vector<int> channels;
            for (const Slot& slot : slots_) channels.push_back(slot.worker.channel);
            const int ready = os::wait_for_channel(channels);
            if (ready < 0) break;  // every worker gone: each file handed out is done
            receive(slots_[size_t(ready)]);
            tell(run);
        }
        for (Slot& slot : slots_) {
            if (slot.worker.channel < 0) continue;
            const uint32_t done = kNoMoreFiles;
            os::send_all(slot.worker.channel, &done, sizeof done);
            os::end_worker(&slot.worker);
        }
        // The files no worker took, after those told, in their order.
        run.pace.files_total = items_.size();
        run.pace.bytes_total = total_bytes_;
        run.pace.files_done = files_done_;
        run.pace.bytes_before = bytes_done_;
        for (; told_ < items_.size() && next_ <= told_; ++told_, ++next_) {
            if (stop_requested()) break;
            run_here(run, items_[told_]);
        }
        return true;
    }

private:
    struct Slot {
        os::Worker worker;
        size_t item = SIZE_MAX;  // the file it is at
    };

    bool start(Slot* slot) {
        std::vector<int> others;
        for (const Slot& other : slots_) others.push_back(other.worker.channel);
        return os::start_worker(&worker_body, &job_, others, &slot->worker);
    }

    void hand_out(Slot& slot) {
        slot.item = SIZE_MAX;
        if (next_ >= items_.size()) {
            const uint32_t done = kNoMoreFiles;
            os::send_all(slot.worker.channel, &done, sizeof done);
            os::end_worker(&slot.worker);
            return;
        }
        const uint32_t index = uint32_t(next_);
        slot.item = next_++;
        if (!os::send_all(slot.worker.channel, &index, sizeof index)) gone(slot, slot.item);
    }

    void receive(Slot& slot) {
        RecordReader record;
        if (!record.receive(slot.worker.channel) || slot.item >= items_.size()) {
            gone(slot, slot.item);
            return;
        }
        Pending& p = pending_[slot.item];
        switch (record.kind()) {
            case kPicture:
                p.pictures.push_back(read_picture(record));
                p.order.push_back(kPicture);
                break;
            case kProblem: {
                const ProgramText source(record.text());
                p.problems.emplace_back(source, record.text());
                p.order.push_back(kProblem);
                break;
            }
            case kFileDone:
                p.outcome = read_file_outcome(record);
                p.done = true;
                ++files_done_;
                bytes_done_ += items_[slot.item].size;
                hand_out(slot);
                break;
            default:
                gone(slot, slot.item);
                break;
        }
    }

    // The worker ended before the file's outcome: the file is told as one that
    // could not be read, with the pictures the worker wrote and told before it
    // ended (they are on the disk), and a new worker takes the next.
    void gone(Slot& slot, size_t item) {
        const int status = os::end_worker(&slot.worker);
        slot.item = SIZE_MAX;
        if (item < items_.size() && !pending_[item].done) {
            Pending& p = pending_[item];
            p.outcome.source = items_[item].source;
            p.outcome.shown = items_[item].shown;
            p.outcome.read_failure = os::failure(os::Reason::kOther,
                                                 picx::format_message("its run ended early (exit status %d)", status));
            p.outcome.pictures = p.pictures.size();
            for (const PictureEntry& e : p.pictures) p.outcome.bytes += e.length;
            p.done = true;
            ++files_done_;
            bytes_done_ += items_[item].size;
        }
        if (next_ < items_.size() && start(&slot)) hand_out(slot);
    }

    // Tells the host every file done whose files before it are told.
    void tell(Run& run) {
        Host* host = current_host();
        RunOutcome& outcome = run.outcome();
        while (told_ < items_.size() && pending_[told_].done) {
            Pending& p = pending_[told_];
            size_t picture = 0, problem = 0;
            for (uint8_t kind : p.order) {
                if (host == nullptr) continue;
                if (kind == kPicture) {
                    host->picture_recorded(p.pictures[picture++]);
                } else {
                    host->run_problem(p.problems[problem].first, p.problems[problem].second);
                    ++problem;
                }
            }
            outcome.pictures += p.outcome.pictures;
            outcome.bytes += p.outcome.bytes;
            outcome.not_written += p.outcome.not_written;
            if (p.outcome.not_written > 0) {
                outcome.last_unwritten = p.outcome.last_unwritten;
                outcome.write_failure = p.outcome.write_failure;
            }
            outcome.file_read = outcome.file_read || p.outcome.read;
            outcome.files.push_back(std::move(p.outcome));
            p = Pending();
            p.done = true;
            ++told_;
        }
        const uint64_t now = os::monotonic_milliseconds();
        if (host != nullptr && now >= next_report_) {
            next_report_ = now + 100;
            RunProgress progress;
            progress.pictures = outcome.pictures;
            progress.files_done = files_done_;
            progress.files_total = items_.size();
            progress.bytes_done = bytes_done_;
            progress.bytes_total = total_bytes_;
            host->run_progress(progress);
        }
    }

    const std::vector<BatchItem>& items_;
    std::vector<Pending> pending_;
    unsigned jobs_;
    WorkerJob job_{};
    std::vector<Slot> slots_;
    size_t next_ = 0, told_ = 0;
    uint64_t files_done_ = 0, bytes_done_ = 0, total_bytes_ = 0, next_report_ = 0;
};

// What a name the user gave is, a link taken for what it names.
os::EntryKind given_kind(const ProgramText& input, uint64_t* size) {
    os::EntryKind kind = os::EntryKind::kOther;
    *size = 0;
    if (!os::entry_kind(input, &kind, size)) return os::EntryKind::kOther;
    if (kind != os::EntryKind::kLink) return kind;
    if (os::file_size(input, size)) return os::EntryKind::kFile;
    return os::read_problem(input).reason == os::Reason::kIsFolder ? os::EntryKind::kFolder : os::EntryKind::kOther;
}

}  // namespace

bool is_batch(const RunOptions& options) {
    if (options.inputs.size() > 1) return true;
    if (options.inputs.empty()) return false;
    uint64_t size;
    return given_kind(options.inputs[0], &size) == os::EntryKind::kFolder;
}

OutputFolders output_folders(const ProgramText& output) {
    OutputFolders f;
    f.output = output;
    const size_t separator = output.bytes.rfind('\\');
    if (separator == std::string::npos || separator == 0) return f;
    f.given = ProgramText(output.bytes.substr(0, separator));
    f.prefix = output.bytes.substr(separator + 1);
    while (!f.prefix.empty() && f.prefix.back() >= '0' && f.prefix.back() <= '9') f.prefix.pop_back();
    return f;
}

std::vector<BatchItem> batch_items(const std::vector<ProgramText>& inputs, const OutputFolders& skip) {
    const os::WalkScope held_while_walked;  // the folders of the walk stay open until it ends
    std::vector<BatchItem> items;
    std::vector<std::string> taken;  // the first names so far, lower case: Windows folders ignore case
    for (const ProgramText& input : inputs) {
        std::string name = last_name(input).bytes;
        const std::string stem = name;
        for (int n = 2; std::find(taken.begin(), taken.end(), lower_ascii(name)) != taken.end(); ++n) {
            name = stem + "_" + std::to_string(n);
        }
        taken.push_back(lower_ascii(name));
        std::vector<ProgramText> names{ProgramText(name)};
        uint64_t size = 0;
        const os::EntryKind kind = given_kind(input, &size);
        if (kind == os::EntryKind::kFolder && !skip.output.empty() && os::same_file(input, skip.output)) {
            // Only what this run writes could be in it.
            items.push_back(problem_item(input, names, os::failure(os::Reason::kOther, "it is the folder this run writes its pictures into")));
        } else if (kind == os::EntryKind::kFolder) {
            walk(input, input.bytes.size(), names, skip, &items);
        } else {
            BatchItem item;
            item.source = input;
            item.folder = names;
            item.size = size;
            items.push_back(std::move(item));
        }
    }
    return items;
}

int32_t run_batch(const ProgramText& output) {
    Run& run = current_run();
    RunOutcome& outcome = run.outcome();
    outcome.batch = true;
    const os::WalkScope held;  // the files are opened through the walk's folders too
    const std::vector<BatchItem> items = batch_items(run.options().inputs, output_folders(output));
    const uint64_t not_written_before = outcome.not_written;

    const unsigned jobs = unsigned(std::min<size_t>(std::max(run.options().jobs, 1u), items.size()));
    Parent parent(items, jobs);
    if (jobs < 2 || !parent.run(run)) {
        run.pace.files_total = items.size();
        for (const BatchItem& item : items) run.pace.bytes_total += item.size;
        for (const BatchItem& item : items) {
            if (stop_requested()) break;
            run_here(run, item);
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
