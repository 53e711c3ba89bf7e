// The worker protocol of a batch; see batch_workers.h.
//
// The parent to a worker: a group, `count:u32` then `count` indices (u32),
// the files to run in that order; a count of 0 says there is no more. A
// worker holds at most two groups: the one it is at, and the next, waiting
// on its socket, so that it never waits for the parent between groups. A
// group takes, while that many are left, a fourth of the files left for each
// worker (at most kMostInGroup, and files of at most kGroupBytes together,
// one at least): many small files make few messages, and the last files go
// out one at a time, to whichever worker is free.
//
// A worker to the parent: the records of batch_records.h, for each file in
// turn its pictures and problem lines, then its outcome. They go into the
// worker's outbox, memory it shares with the parent, and leave it over the
// socket in one write at the end of each group (sooner when it is full). So a
// worker that ends early (killed, memory run out) loses nothing it recorded:
// once its socket is read to the end, the parent takes from its outbox what
// it had not sent yet. The file it was at then counts as one that could not
// be read, with the pictures it told; the rest of its groups go back to the
// files left, to another worker or, when none can be started, to the parent.
#include "platform/runtime/batch_workers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "platform/runtime/batch_records.h"
#include "platform/runtime/batch_run.h"
#include "platform/runtime/picture_entry.h"
#include "platform/runtime/picture_output.h"
#include "platform/runtime/program.h"
#include "platform/system/os.h"
#include "platform/system/picture_files.h"
#include "platform/system/workers.h"

namespace rtlib::batch {

namespace {

constexpr uint32_t kMostInGroup = 64;
constexpr uint64_t kGroupBytes = 4u << 20;

// --- the outbox ------------------------------------------------------------------

// At the start of a worker's shared memory; its records follow. The bytes
// [0, length) of the records are the stream's bytes from `base` on (the
// stream: every byte the worker has made for the parent, counted modulo
// 2^32): those the worker has not sent, and perhaps some it was sending.
// Either field changes by one store, so the two always tell the truth, at
// whatever instruction the worker ends.
struct OutboxHeader {
    std::atomic<uint32_t> base;
    std::atomic<uint32_t> length;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the outbox is read across processes");
constexpr size_t kOutboxBytes = 256u << 10;
constexpr size_t kOutboxRoom = kOutboxBytes - sizeof(OutboxHeader);

char* outbox_records(OutboxHeader* header) { return reinterpret_cast<char*>(header + 1); }

// A worker's side of its outbox.
class Outbox {
public:
    Outbox(OutboxHeader* header, int channel) : header_(header), records_(outbox_records(header)), channel_(channel) {}

    // Keeps the records for the parent: in the outbox, or, when they would
    // not fit in it even empty, sent at once. False when the parent is gone.
    bool add(const std::string& records) {
        uint32_t length = header_->length.load(std::memory_order_relaxed);
        if (length + records.size() > kOutboxRoom) {
            if (!flush()) return false;
            length = 0;
        }
        if (records.size() > kOutboxRoom) {
            if (!os::send_all(channel_, records.data(), records.size())) return false;
            header_->base.store(header_->base.load(std::memory_order_relaxed) + uint32_t(records.size()),
                                std::memory_order_release);
            return true;
        }
        std::memcpy(records_ + length, records.data(), records.size());
        header_->length.store(length + uint32_t(records.size()), std::memory_order_release);
        return true;
    }

    // Sends what the outbox holds. Its length goes to 0 before its base
    // moves on: in between it holds nothing, which is true once it is sent.
    bool flush() {
        const uint32_t length = header_->length.load(std::memory_order_relaxed);
        if (length == 0) return true;
        if (!os::send_all(channel_, records_, length)) return false;
        header_->length.store(0, std::memory_order_release);
        header_->base.store(header_->base.load(std::memory_order_relaxed) + length, std::memory_order_release);
        return true;
    }

private:
    OutboxHeader* header_;
    char* records_;
    int channel_;
};

// --- a worker's side ---------------------------------------------------------------

// The host of a worker: what the run tells its host goes to the outbox.
class ForwardingHost final : public Host {
public:
    explicit ForwardingHost(Outbox* outbox) : outbox_(outbox) {}
    void open_start_window(Units&) override {}
    void run(Units&) override {}
    void show_fatal(const std::string& utf8) override { os::write_error(utf8 + "\n"); }
    uint32_t window_handle(Unit&) override { return 0; }
    bool show_open_dialog(Units&, Unit&) override { return false; }
    void* dll_function(const std::string&, const std::string&) override { return nullptr; }
    void picture_recorded(const PictureEntry& entry) override {
        scratch_.clear();
        if (append_picture(item_, entry, &scratch_)) keep();
    }
    void run_problem(const ProgramText& source, const std::string& utf8) override {
        scratch_.clear();
        if (append_problem(item_, source, utf8, &scratch_)) keep();
    }

    void begin(uint32_t item) { item_ = item; }
    // The file's outcome after its pictures and lines; false once the parent is gone.
    bool done(const FileOutcome& file) {
        scratch_.clear();
        if (append_file_done(item_, file, &scratch_)) keep();
        return !parent_gone_;
    }
    bool flush() { return !parent_gone_ && outbox_->flush(); }

private:
    void keep() {
        if (!parent_gone_ && !outbox_->add(scratch_)) parent_gone_ = true;
    }

    Outbox* outbox_;
    uint32_t item_ = 0;
    std::string scratch_;
    bool parent_gone_ = false;
};

struct WorkerStart {
    const std::vector<BatchItem>* items = nullptr;
    OutboxHeader* outbox = nullptr;  // the one of the worker about to start
};

void worker_body(void* context, int channel) {
    const WorkerStart start = *static_cast<WorkerStart*>(context);
    const std::vector<BatchItem>& items = *start.items;
    Outbox outbox(start.outbox, channel);
    Program& p = program();
    // The parent's host stays as it was copied, untouched: this process ends
    // with _exit, running no destructor of the parent's state. The output
    // folder is the parent's to take back, never a worker's.
    static_cast<void>(p.host.release());
    auto host = std::make_unique<ForwardingHost>(&outbox);
    ForwardingHost* forwarding = host.get();
    p.host = std::move(host);
    os::take_back_on_early_end(os::kNoFolder);
    // The parent says which pictures an earlier file holds too (settle).
    current_run().duplicates.keep_one_file();
    uint32_t group[kMostInGroup];
    for (;;) {
        uint32_t count = 0;
        if (!os::receive_all(channel, &count, sizeof count) || count == 0 || count > kMostInGroup) return;
        if (!os::receive_all(channel, group, count * sizeof group[0])) return;
        for (uint32_t i = 0; i < count; ++i) {
            if (group[i] >= items.size()) return;
            forwarding->begin(group[i]);
            if (!forwarding->done(run_item(items[group[i]]))) return;
        }
        if (!forwarding->flush()) return;
    }
}

// --- the parent's side ---------------------------------------------------------------

// What the parent keeps of a file a worker is at or has done, until every
// file before it has been told to the host.
struct Pending {
    std::vector<Record> told;  // its pictures and problem lines, in order
    FileOutcome outcome;
    bool done = false;
};

class Parent {
public:
    Parent(const std::vector<BatchItem>& items, unsigned jobs) : items_(items), pending_(items.size()), jobs_(jobs) {
        for (size_t i = 0; i < items.size(); ++i) {
            total_bytes_ += items[i].size;
            left_.push_back(i);
        }
    }
    ~Parent() {
        for (Slot& slot : slots_) os::free_shared_memory(slot.outbox, kOutboxBytes);
    }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;

    bool run(Run& run) {
        start_.items = &items_;
        for (unsigned i = 0; i < jobs_; ++i) {
            Slot slot;
            slot.outbox = static_cast<OutboxHeader*>(os::shared_memory(kOutboxBytes));
            if (slot.outbox == nullptr) break;
            if (!start(&slot)) {
                os::free_shared_memory(slot.outbox, kOutboxBytes);
                break;
            }
            slots_.push_back(std::move(slot));
        }
        if (slots_.empty()) return false;
        for (Slot& slot : slots_) top_up(slot);
        while (told_ < items_.size()) {
            std::vector<int> channels;
            for (const Slot& slot : slots_) channels.push_back(slot.worker.channel);
            const int ready = os::wait_for_channel(channels);
            if (ready < 0) break;  // every worker gone: each file handed out is done
            receive(slots_[size_t(ready)]);
            tell(run);
        }
        for (Slot& slot : slots_) let_go(slot);
        // The files no worker took, in their order among those told.
        run.pace.files_total = items_.size();
        run.pace.bytes_total = total_bytes_;
        run.pace.files_done = files_done_;
        run.pace.bytes_before = bytes_done_;
        for (tell(run); told_ < items_.size(); tell(run)) {
            if (stop_requested()) break;
            run_here(run, items_[told_]);
            pending_[told_].done = true;
            ++told_;
        }
        return true;
    }

private:
    struct Slot {
        os::Worker worker;
        OutboxHeader* outbox = nullptr;
        std::deque<size_t> files;    // handed out and not done, in the order the worker runs them
        std::deque<uint32_t> groups;  // how many of them are in each group it holds
        std::string stream;          // bytes received that make no whole record yet
        uint32_t received = 0;       // the bytes received from this worker, modulo 2^32
    };

    bool start(Slot* slot) {
        std::vector<int> others;
        for (const Slot& other : slots_) others.push_back(other.worker.channel);
        slot->outbox->length.store(0);
        slot->outbox->base.store(0);
        slot->received = 0;
        slot->stream.clear();
        start_.outbox = slot->outbox;
        return os::start_worker(&worker_body, &start_, others, &slot->worker);
    }

    uint32_t group_size() const {
        const size_t share = left_.size() / (4 * size_t(slots_.size()));
        return uint32_t(std::clamp<size_t>(share, 1, kMostInGroup));
    }

    // Hands the worker groups until it holds two. One that holds none waits:
    // files a lost worker held may come back to those left, and a worker
    // should take them rather than the parent.
    void top_up(Slot& slot) {
        while (slot.worker.channel >= 0 && slot.groups.size() < 2 && !left_.empty()) {
            uint32_t message[1 + kMostInGroup];
            uint32_t count = 0;
            uint64_t bytes = 0;
            const uint32_t most = group_size();
            while (count < most && !left_.empty()) {
                const size_t item = left_.front();
                if (count > 0 && bytes + items_[item].size > kGroupBytes) break;
                bytes += items_[item].size;
                message[1 + count++] = uint32_t(item);
                slot.files.push_back(item);
                left_.pop_front();
            }
            message[0] = count;
            slot.groups.push_back(count);
            // A worker gone shows as the end of its channel, where its files go back.
            if (!os::send_all(slot.worker.channel, message, (1 + count) * sizeof message[0])) return;
        }
    }

    // Tells a worker that holds no file there is no more, and waits for it.
    void let_go(Slot& slot) {
        if (slot.worker.channel < 0) return;
        const uint32_t none = 0;
        os::send_all(slot.worker.channel, &none, sizeof none);
        os::end_worker(&slot.worker);
    }

    void receive(Slot& slot) {
        char bytes[64 << 10];
        const long n = os::receive_some(slot.worker.channel, bytes, sizeof bytes);
        // The end of a worker's channel: 0, or an error once every byte it
        // sent has been read (a worker that ended with a group unread on its
        // side of the channel resets it).
        if (n <= 0) {
            gone(slot, true);
            return;
        }
        slot.received += uint32_t(n);
        slot.stream.append(bytes, size_t(n));
        if (!take_records(slot)) {
            gone(slot, false);
            return;
        }
        top_up(slot);
    }

    // The whole records at the start of the slot's stream; false at one that
    // is garbled or is not about the file the worker is at.
    bool take_records(Slot& slot) {
        size_t at = 0;
        bool sound = true;
        for (;;) {
            Record record;
            size_t used = 0;
            const Decoded decoded = decode_record(slot.stream.data() + at, slot.stream.size() - at, &record, &used);
            if (decoded == Decoded::kNeedMore) break;
            if (decoded == Decoded::kGarbled || !take(slot, std::move(record))) {
                sound = false;
                break;
            }
            at += used;
        }
        slot.stream.erase(0, at);
        return sound;
    }

    bool take(Slot& slot, Record&& record) {
        if (slot.files.empty() || record.item != slot.files.front()) return false;
        const size_t item = record.item;
        Pending& p = pending_[item];
        if (record.kind != RecordKind::kFileDone) {
            p.told.push_back(std::move(record));
            return true;
        }
        if (record.file.source != items_[item].source) return false;
        p.outcome = std::move(record.file);
        done(item);
        slot.files.pop_front();
        if (--slot.groups.front() == 0) slot.groups.pop_front();
        return true;
    }

    void done(size_t item) {
        pending_[item].done = true;
        ++files_done_;
        bytes_done_ += items_[item].size;
    }

    // The worker ended, or sent what no worker sends. What it left in its
    // outbox is taken when its stream held up to its end; the file it was at
    // is told as one that could not be read, with the pictures it told
    // (they are on the disk); the rest of its files go back to those left,
    // and a new worker takes them.
    void gone(Slot& slot, bool sound) {
        const int status = os::end_worker(&slot.worker);
        if (sound) {
            const uint32_t base = slot.outbox->base.load(), length = slot.outbox->length.load();
            const uint32_t sent = slot.received - base;  // of the outbox's bytes, those already read
            if (length <= kOutboxRoom && sent <= length) {
                slot.stream.append(outbox_records(slot.outbox) + sent, length - sent);
                take_records(slot);
            }
        }
        slot.stream.clear();
        if (!slot.files.empty()) {
            const size_t item = slot.files.front();
            slot.files.pop_front();
            Pending& p = pending_[item];
            p.outcome = FileOutcome();
            p.outcome.source = items_[item].source;
            p.outcome.shown = items_[item].shown;
            p.outcome.read_failure =
                os::failure(os::Reason::kOther, picx::format_message("its run ended early (exit status %d)", status));
            for (const Record& r : p.told) {
                if (r.kind != RecordKind::kPicture) continue;
                // A duplicate --unique did not write is told, not counted.
                if (current_run().options().write_files && r.picture.path.empty()) continue;
                ++p.outcome.pictures;
                p.outcome.bytes += r.picture.length;
            }
            done(item);
        }
        left_.insert(left_.begin(), slot.files.begin(), slot.files.end());
        slot.files.clear();
        slot.groups.clear();
        if (!left_.empty()) start(&slot);
        for (Slot& other : slots_) top_up(other);
    }

    // A worker knows its file's own duplicates; those of earlier files of
    // the batch are said here, as the files are told in their order, so
    // that each is the one -j 1 says: the run's index holds the key of every
    // first told before (DuplicateIndex::find_earlier). With --unique, what
    // the worker wrote of them is taken back (and its folder when that
    // leaves it empty); the output holds the first of each alone.
    // NOTE: a folder above the file's own that only its pictures would have
    // needed stays, empty (another worker may be writing below it now); and
    // until the file is told the duplicates are on the disk.
    void settle_duplicates(Run& run, const BatchItem& item, Pending* p) {
        const bool take_back = run.options().unique && run.options().write_files;
        for (Record& r : p->told) {
            if (r.kind != RecordKind::kPicture) continue;
            PictureEntry& e = r.picture;
            DuplicateIndex::Key key;
            key.hash = e.hash;
            key.check = e.check;
            key.length = e.length;
            DuplicateIndex::First first;
            if (!run.duplicates.find_earlier(key, &first)) {
                if (e.duplicate_of.empty()) run.duplicates.add_key(key, e.name, e.source);
                continue;
            }
            e.duplicate_of = first.name;
            e.duplicate_source = first.source;
            if (take_back && !e.path.empty() && run.take_back_picture(item.folder, e.path)) {
                e.path = ProgramText();
                --p->outcome.pictures;
                p->outcome.bytes -= e.length;
            }
        }
        run.duplicates.end_file();
    }

    // Tells the host every file done whose files before it are told.
    void tell(Run& run) {
        Host* host = current_host();
        RunOutcome& outcome = run.outcome();
        while (told_ < items_.size() && pending_[told_].done) {
            Pending& p = pending_[told_];
            settle_duplicates(run, items_[told_], &p);
            for (const Record& r : p.told) {
                if (host == nullptr) break;
                if (r.kind == RecordKind::kPicture) {
                    if (!r.picture.from.empty()) ++outcome.from_resource_files;
                    host->picture_recorded(r.picture);
                } else {
                    host->run_problem(r.problem_source, r.problem_line);
                }
            }
            outcome.pictures += p.outcome.pictures;
            outcome.containers_opened += p.outcome.containers_opened;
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
    WorkerStart start_;
    std::vector<Slot> slots_;
    std::deque<size_t> left_;  // the files no worker holds and none has done, in order
    size_t told_ = 0;
    uint64_t files_done_ = 0, bytes_done_ = 0, total_bytes_ = 0, next_report_ = 0;
};

}  // namespace

bool run_in_workers(Run& run, const std::vector<BatchItem>& items, unsigned jobs) {
    Parent parent(items, jobs);
    return parent.run(run);
}

}  // namespace rtlib::batch
