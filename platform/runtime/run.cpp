// The state of one run; see run.h.
#include "platform/runtime/run.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/runtime/commands.h"
#include "platform/runtime/container_step.h"
#include "platform/runtime/host.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/program.h"
#include "platform/system/files.h"
#include "platform/system/os.h"

namespace rtlib {

Run::Run(const RunOptions& options) : options_(options) {}

Run::~Run() {
    while (!saved_.empty()) leave_member();
    end_item();
    release_content();
    close_item_folders();
    os::close_folder(folder_);
}

// --- the output folder ---------------------------------------------------------

bool Run::make_output_folder(const ProgramText& path) {
    close_item_folders();
    os::close_folder(folder_);
    folder_ = os::kNoFolder;
    folder_path_ = path;
    folder_made_ = false;
    answer_missing_ = false;
    outcome_.folder = path;
    outcome_.folder_failure = os::Failure();
    if (!options_.write_files) return true;  // a listing makes nothing; only the names are shown
    os::FolderOrigin origin;
    folder_ = os::make_folder(path, &origin, &outcome_.folder_failure);
    folder_made_ = origin == os::FolderOrigin::kMade;
    answer_missing_ = origin == os::FolderOrigin::kRefused;
    if (folder_made_) os::take_back_on_early_end(folder_);
    return folder_made_;
}

bool Run::answers_missing(const ProgramText& path) {
    if (!answer_missing_ || path != folder_path_) return false;
    answer_missing_ = false;
    return true;
}

ProgramText Run::pictures_folder() const {
    ProgramText folder = item_names_.empty() ? folder_path_ : item_path_;
    for (const ProgramText& n : member_names_) folder.bytes += "\\" + n.bytes;
    return folder;
}

os::Folder Run::folder_for(const ProgramText& path, ProgramText* name, bool* inside) const {
    const ProgramText folder = pictures_folder();
    const size_t separator = text::last_separator(path.bytes);
    *inside = !folder.empty() && separator != std::string::npos && separator == folder.bytes.size() &&
              path.bytes.compare(0, separator, folder.bytes) == 0;
    if (!*inside) return os::kNoFolder;
    *name = ProgramText(path.bytes.substr(separator + 1));
    return item_names_.empty() && member_names_.empty() ? folder_ : item_folder_handle();
}

os::Failure Run::folder_problem() const {
    const os::Failure& why = item_names_.empty() && member_names_.empty() ? outcome_.folder_failure : item_failure_;
    return why ? why : os::failure(os::Reason::kMissing, "the folder could not be made");
}

void Run::begin_item(const std::vector<ProgramText>& names, const ProgramText& source, size_t followed) {
    end_item();
    release_content();
    reset_file_state();
    item_names_ = names;
    item_source_ = source;
    item_followed_ = followed;
    item_path_ = folder_path_;
    for (const ProgramText& n : names) item_path_.bytes += "\\" + n.bytes;
    outcome_.read_failure = os::Failure();
    outcome_.refusal = SizeRefusal();
    outcome_.unreadable = ProgramText();
    os::survive_cut_files(true);
}

void Run::end_item() {
    while (!saved_.empty()) leave_member();
    close_item_folders(true);
    reset_file_state();
    item_failure_ = os::Failure();
    item_names_.clear();
    item_path_ = ProgramText();
    item_source_ = ProgramText();
    item_followed_ = SIZE_MAX;
    release_content();
    os::survive_cut_files(false);
}

namespace {

// The key of a folder below the output folder: each of its names after its
// length, so that no two lists of names share one, and a folder's key
// begins with the key of every folder on the way to it.
void add_to_key(std::string* key, const ProgramText& name) {
    *key += std::to_string(name.bytes.size());
    *key += ':';
    *key += name.bytes;
}

// Whether the folder `held` is on the way to `key` (or is it).
bool on_the_way(const std::string& held, const std::string& key) {
    return held.size() <= key.size() && key.compare(0, held.size(), held) == 0;
}

}  // namespace

// The item's (or member's) folder, made now with the folders between it and
// the output folder, each through the handle of the one above (so no link on
// the way is ever followed); kNoFolder when that fails, with the failure
// kept. The folders on the way stay held (HeldFolder), and only those below
// the deepest one held are made: a tree N deep then costs N folders made or
// opened, not one chain of up to N for every file (N * N / 2), and a tar
// whose members take turns between folders (a/x/1, b/x/1, a/x/2, ...) opens
// each folder once, not the levels below the one they share at every turn.
// NOTE: a held folder removed under the run (possible on Linux) fails the
// pictures meant for it while it is held, said as not written; none goes
// anywhere else.
// A member's folder extends the item's: the same held folders serve both, and
// a failure costs the pictures of the folder it was met for only.
os::Folder Run::item_folder_handle() const {
    if (folder_ == os::kNoFolder) return os::kNoFolder;
    std::vector<ProgramText> wanted = item_names_;
    wanted.insert(wanted.end(), member_names_.begin(), member_names_.end());
    if (item_failure_ && wanted == failed_names_) return os::kNoFolder;
    item_failure_ = os::Failure();
    std::string key;
    std::vector<size_t> ends{0};  // the key's length after each name
    for (const ProgramText& name : wanted) {
        add_to_key(&key, name);
        ends.push_back(key.size());
    }
    // The deepest folder on the way that is held, then those below it.
    size_t depth = 0;
    HeldFolder* deepest = nullptr;
    for (HeldFolder& h : held_) {
        if (h.key.size() > key.size() || (deepest != nullptr && h.key.size() <= deepest->key.size())) continue;
        const auto end = std::lower_bound(ends.begin(), ends.end(), h.key.size());
        if (end != ends.end() && *end == h.key.size() && on_the_way(h.key, key)) {
            deepest = &h;
            depth = size_t(end - ends.begin());
        }
    }
    os::Folder at = folder_;
    if (deepest != nullptr) {
        deepest->used = ++held_clock_;
        at = deepest->handle;
    }
    if (key != held_last_) {
        close_held_off_the_way(key, kMostHeldFolders);
        held_last_ = key;
    }
    for (; depth < wanted.size(); ++depth) {
        os::FolderOrigin origin;
        os::Folder made = os::make_folder_in(at, wanted[depth], &origin, &item_failure_);
        // The held folders may have taken the handles the system allows: once
        // more with only those on the way held.
        if (made == os::kNoFolder && held_.size() > depth) {
            close_held_off_the_way(key, 0);
            item_failure_ = os::Failure();
            made = os::make_folder_in(at, wanted[depth], &origin, &item_failure_);
        }
        if (made == os::kNoFolder) {
            failed_names_ = wanted;
            return os::kNoFolder;
        }
        held_.push_back(HeldFolder{key.substr(0, ends[depth + 1]), made, ++held_clock_});
        at = made;
    }
    return at;
}

void Run::close_held_off_the_way(const std::string& key, size_t most) const {
    std::vector<uint64_t> off;  // when each folder off the way was used last
    for (const HeldFolder& h : held_) {
        if (!on_the_way(h.key, key)) off.push_back(h.used);
    }
    if (off.size() <= most) return;
    std::nth_element(off.begin(), off.end() - std::ptrdiff_t(most) - 1, off.end());
    const uint64_t newest_to_close = *(off.end() - std::ptrdiff_t(most) - 1);
    held_.erase(std::remove_if(held_.begin(), held_.end(),
                               [&](const HeldFolder& h) {
                                   if (h.used > newest_to_close || on_the_way(h.key, key)) return false;
                                   os::close_folder(h.handle);
                                   return true;
                               }),
                held_.end());
}

void Run::close_item_folders(bool item_chain) const {
    if (!item_chain) {
        for (const HeldFolder& h : held_) os::close_folder(h.handle);
        held_.clear();
        held_last_.clear();
        return;
    }
    // Outside an item (a run of one file, or between a batch's items) the
    // folders held are left as they are: those of the item before, for the
    // next to share.
    if (item_names_.empty()) return;
    std::string key;
    for (const ProgramText& name : item_names_) add_to_key(&key, name);
    close_held_off_the_way(key, 0);
}

bool Run::take_back_picture(const std::vector<ProgramText>& names, const ProgramText& path) const {
    std::string folder = folder_path_.bytes;
    for (const ProgramText& n : names) folder += "\\" + n.bytes;
    const size_t separator = text::last_separator(path.bytes);
    if (folder_path_.empty() || separator != folder.size() || path.bytes.compare(0, separator, folder) != 0) return false;
    return os::remove_picture_below(folder_, names, ProgramText(path.bytes.substr(separator + 1)));
}

void Run::take_back_output_folder() {
    // A file of a batch that cannot be read costs that file only: its folder
    // is made only for a picture, and the batch's is the others' too. A
    // member is read only once its file was.
    if (!item_names_.empty() || !saved_.empty()) return;
    close_item_folders();
    if (folder_made_ && folder_ != os::kNoFolder) {
        os::remove_folder_if_empty(folder_);
    } else {
        os::close_folder(folder_);
    }
    folder_ = os::kNoFolder;
    folder_made_ = false;
}

// --- the content -----------------------------------------------------------------

namespace {

// Holds a file's whole content when no view can be made of it (a file system
// without mappings, a file whose size the system does not know, as in /proc):
// read to its end into a block of the run's own.
uint8_t* read_into_block(const ProgramText& path, uint64_t limit, os::Failure* why) {
    std::vector<uint8_t> bytes;
    if (!os::read_whole_file(path, limit, &bytes, why)) return nullptr;
    uint8_t* block = alloc_block_group(picx::kByteSetHeader + bytes.size(), 1);
    uint8_t* content = put_byte_set_header(block, bytes.size());
    if (!bytes.empty()) std::memcpy(content, bytes.data(), bytes.size());
    return block;
}

}  // namespace

uint8_t* Run::read_content(const ProgramText& path) {
    if (content_block_ != nullptr && path == content_path_) {
        share_block(content_block_);
        return content_block_;
    }
    // A member's run reads only its member (its ExtractFile names it).
    if (!saved_.empty()) return nullptr;
    release_content();
    reset_file_state();
    const uint64_t limit = kLargestByteSet;
    os::Failure why;
    os::FileStamp stamp;
    // A batch's file found below a folder: no link after that folder is followed.
    const size_t followed = !item_names_.empty() && path == item_source_ ? item_followed_ : SIZE_MAX;
    const os::ViewSource source = os::open_view_source(path, limit, &stamp, &why, followed);
    if (source == os::kNoViewSource) {
        uint64_t size = 0;
        if (why.reason == os::Reason::kTooLarge && os::file_size(path, &size)) {
            // The limit said is what this process could read: the smaller of
            // a byte set's and what its address space holds now.
            release_kept_memory();
            outcome_.refusal = SizeRefusal{path, size, std::min<uint64_t>(limit, os::largest_room(1))};
        }
        outcome_.unreadable = path;
        outcome_.read_failure = why;
        return nullptr;
    }
    // A size of 0 may be a file whose size the system does not know (as in
    // /proc): such a file is read to its end instead.
    os::View view;
    if (stamp.size != 0) {
        view = os::map_view(source, 0, static_cast<size_t>(stamp.size), picx::kByteSetHeader, true);
        if (view.bytes == nullptr) {
            release_kept_memory();  // the regions kept for reuse may be what takes the room
            view = os::map_view(source, 0, static_cast<size_t>(stamp.size), picx::kByteSetHeader, true);
        }
    }
    if (view.bytes != nullptr) {
        adopt_view(view, source, 0, 1);  // the source is closed with the last view of it
        content_block_ = view.bytes - picx::kByteSetHeader;
        put_byte_set_header(content_block_, static_cast<size_t>(stamp.size));
        content_source_ = source;
        content_stamp_ = stamp;
        cuts_at_read_ = os::cut_files_survived();
        cut_seen_ = false;
        passed_since_reading_ = kPicturesPerStampCheck;  // the first picture reads it again
        content_changed_ = false;
    } else {
        // NOTE: read again by its name, where a link swapped in between the
        // two opens would be followed; only a file of size 0 (as in /proc) or
        // one that cannot be mapped comes here.
        os::close_view_source(source);
        content_block_ = read_into_block(path, limit, &why);
        if (content_block_ == nullptr) {
            // What the address space holds now is the limit this file met.
            const uint64_t room = std::min<uint64_t>(limit, os::largest_room(1));
            if (stamp.size > room) outcome_.refusal = SizeRefusal{path, stamp.size, room};
            outcome_.unreadable = path;
            outcome_.read_failure = why ? why : os::failure(os::Reason::kTooLarge, "there is no room for it in memory");
            return nullptr;
        }
    }
    content_path_ = path;
    content_bytes_ = content_block_ + picx::kByteSetHeader;
    content_size_ = static_cast<size_t>(byte_set_length(content_block_));
    walk_bound_.limit = kWalkStepsPerByte * uint64_t(content_size_) + kWalkSlack;
    unpack_left = kUnpackFactor * uint64_t(content_size_) + kUnpackSlack;
    outcome_.file_read = true;
    share_block(content_block_);  // the caller's; the run keeps its own
    return content_block_;
}

MarkIndex& Run::marks() {
    if (!marks_.built()) marks_.build(content_bytes_, content_size_, options_.kinds);
    return marks_;
}

void Run::release_content() {
    plan_ = ContainerPlan();
    // A member's pictures keep their hashes alone once its bytes go; the
    // file's own go with the file.
    if (saved_.empty()) {
        duplicates.end_file();
    } else {
        duplicates.seal();
    }
    marks_.clear();
    walk_bound_ = picx::pictures::WalkBound();
    if (content_block_ != nullptr) free_block(content_block_);
    content_block_ = nullptr;
    content_bytes_ = nullptr;
    content_size_ = 0;
    content_source_ = os::kNoViewSource;
    content_path_ = ProgramText();
}

int64_t Run::offset_in_content(const uint8_t* bytes, size_t length) const {
    if (content_bytes_ == nullptr || bytes < content_bytes_ || bytes > content_bytes_ + content_size_ ||
        length > size_t(content_bytes_ + content_size_ - bytes)) {
        return -1;
    }
    return bytes - content_bytes_;
}

// NOTE: a change made less than 2 ms (or 32 pictures) after the last reading
// that matched may be in the pictures written before the next reading, which
// finds it; the stamp's times are themselves no finer than the file system's
// clock tick (often 1 to 4 ms), which leaves the same kind of window. A file
// cut short is also caught apart from this, as its vanished pages are read.
bool Run::content_unchanged(void* self, os::Failure* why) {
    Run& run = *static_cast<Run*>(self);
    if (run.content_source_ == os::kNoViewSource) return true;  // a copy of the run's own
    if (run.item_cut()) {
        *why = os::failure(os::Reason::kChanged, "the file was cut short while it was read");
        return false;
    }
    if (!run.content_changed_) {
        const uint64_t now_ms = os::monotonic_milliseconds();
        if (run.passed_since_reading_ < kPicturesPerStampCheck && now_ms - run.stamp_read_at_ <= 1) {
            ++run.passed_since_reading_;
            return true;
        }
        os::FileStamp now;
        const bool stamped = os::current_stamp(run.content_source_, &now);
        if (stamped && now.size < run.content_stamp_.size) run.cut_seen_ = true;
        if (run.item_cut()) {
            *why = os::failure(os::Reason::kChanged, "the file was cut short while it was read");
            return false;
        }
        if (stamped && now == run.content_stamp_) {
            run.stamp_read_at_ = os::monotonic_milliseconds();
            run.passed_since_reading_ = 0;
            return true;
        }
        run.content_changed_ = true;
    }
    *why = os::failure(os::Reason::kChanged, "the file changed while the picture was written");
    return false;
}

bool Run::item_cut() const {
    return !item_names_.empty() && content_source_ != os::kNoViewSource &&
           (cut_seen_ || os::cut_files_survived() != cuts_at_read_);
}

os::WriteCheck Run::content_check() { return os::WriteCheck{&Run::content_unchanged, this}; }


// --- a member of a container ---------------------------------------------------

void Run::swap_content(Saved& s) {
    std::swap(content_path_, s.path);
    std::swap(content_block_, s.block);
    std::swap(content_bytes_, s.bytes);
    std::swap(content_size_, s.size);
    std::swap(content_source_, s.source);
    std::swap(content_stamp_, s.stamp);
    std::swap(cuts_at_read_, s.cuts_at_read);
    std::swap(cut_seen_, s.cut_seen);
    std::swap(stamp_read_at_, s.stamp_read_at);
    std::swap(passed_since_reading_, s.passed_since_reading);
    std::swap(content_changed_, s.changed);
    std::swap(marks_, s.marks);
    std::swap(walk_bound_, s.walk_bound);
    std::swap(plan_, s.plan);
}

void Run::enter_member(uint8_t* block, const ProgramText& path, const std::vector<ProgramText>& folder,
                       const ContainerStep& step) {
    auto saved = std::make_unique<Saved>();
    swap_content(*saved);
    saved->member_names = member_names_.size();
    saved_.push_back(std::move(saved));
    member_names_.insert(member_names_.end(), folder.begin(), folder.end());
    chain_.push_back(step);
    content_path_ = path;
    content_block_ = block;
    content_bytes_ = block + picx::kByteSetHeader;
    content_size_ = static_cast<size_t>(byte_set_length(block));
    content_source_ = os::kNoViewSource;  // bytes of the run's own: nothing to check against a file
    walk_bound_.limit = kWalkStepsPerByte * uint64_t(content_size_) + kMemberWalkSlack;
}

void Run::leave_member() {
    if (saved_.empty()) return;
    release_content();
    Saved& s = *saved_.back();
    member_names_.resize(s.member_names);
    chain_.pop_back();
    swap_content(s);
    saved_.pop_back();
}

std::vector<Run::Held> Run::held_contents() const {
    std::vector<Held> held;
    for (const std::unique_ptr<Saved>& s : saved_) held.push_back(Held{s->bytes, s->size});
    if (content_bytes_ != nullptr) held.push_back(Held{content_bytes_, content_size_});
    return held;
}

void Run::tell_problem(const std::string& utf8) const {
    Host* host = current_host();
    if (host == nullptr) return;
    std::string chain;
    for (const ContainerStep& step : chain_) chain += (chain.empty() ? "" : "!") + step.member;
    host->run_problem(source_path(), chain.empty() ? utf8 : chain + ": " + utf8);
}

ContainerPlan& Run::containers() {
    if (!plan_.made) {
        plan_.made = true;
        if (chosen(picx::kPictureContainers) && content_bytes_ != nullptr) plan_containers(*this, &plan_);
        if (saved_.empty() && !plan_.found.empty()) claims_on_ = true;
    }
    return plan_;
}

bool Run::left_to_a_member(size_t at, size_t length) {
    ContainerPlan& plan = containers();
    const std::vector<std::pair<uint64_t, uint64_t>>& stored = plan.stored;
    auto after = std::upper_bound(stored.begin(), stored.end(), std::make_pair(uint64_t(at), ~uint64_t(0)));
    if (after != stored.begin() && std::prev(after)->first <= at && uint64_t(at) + length <= std::prev(after)->second) {
        return true;
    }
    // A deflated member's stored blocks keep bytes as they stand: the
    // picture is the member's once the member unpacks whole, and then found
    // again in its bytes.
    auto d = std::upper_bound(plan.deflated.begin(), plan.deflated.end(), uint64_t(at),
                              [](uint64_t a, const ContainerPlan::Deflated& m) { return a < m.start; });
    if (d == plan.deflated.begin()) return false;
    --d;
    if (!(d->start <= at && uint64_t(at) + length <= d->end)) return false;
    if (d->whole < 0) d->whole = deflated_member_whole(*this, &plan, d->container, d->member) ? 1 : 0;
    return d->whole == 1;
}

namespace {

// The key of a name among the claims: ASCII letters in lower case, each
// double-byte character's trail byte left as it is.
std::string claim_key(const std::string& program) {
    std::string key = program;
    for (size_t i = 0; i < key.size(); ++i) {
        const uint8_t c = uint8_t(key[i]);
        if (c >= 0x81) {
            ++i;
        } else if (c >= 'A' && c <= 'Z') {
            key[i] = char(c + 32);
        }
    }
    return key;
}

// name~k.ext: the number before the last extension (a name that starts with
// its only dot has none).
std::string numbered(const std::string& name, unsigned k) {
    const size_t dot = name.rfind('.');
    const std::string suffix = "~" + std::to_string(k);
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

std::string Run::claim_name(const ProgramText& folder, const std::string& name, Claim claim) {
    const std::string base = claim_key(folder.bytes) + "\\";
    for (unsigned k = 1;; ++k) {
        const std::string candidate = k == 1 ? name : numbered(name, k);
        const std::string key = base + claim_key(candidate);
        auto found = claims_.find(key);
        if (found == claims_.end()) {
            claims_.emplace(key, ClaimedName{claim == Claim::kMemberFolder ? Claim::kFolder : claim, candidate});
            return candidate;
        }
        if (claim == Claim::kFolder && found->second.claim == Claim::kFolder) return found->second.name;
    }
}

void Run::reset_file_state() {
    claims_.clear();
    claims_on_ = false;
    unpack_left = 0;
    pace.member_at = 0;
}

namespace {

// Before a program is bound (a test calling commands directly), a run of the
// process's own serves.
std::unique_ptr<Run>& standby_run() {
    static std::unique_ptr<Run> run = std::make_unique<Run>(RunOptions());
    return run;
}

}  // namespace

Run& current_run() { return current_host() != nullptr ? *program().run : *standby_run(); }

Run& fresh_run(const RunOptions& options) {
    std::unique_ptr<Run>& run = current_host() != nullptr ? program().run : standby_run();
    run.reset();
    run = std::make_unique<Run>(options);
    return *run;
}

}  // namespace rtlib
