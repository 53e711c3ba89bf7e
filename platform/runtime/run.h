// The state of one run: what the file commands and the runtime's own steps
// share while the program's handler works, made fresh for each handler and
// gone when it returns. It holds
//  - the output folder: the folder MakeDirectory made (or found), held by a
//    handle so that every picture lands in it and nowhere else;
//  - the content: the file's bytes, one read-only view for the whole run,
//    which every pass and step reads (ReadFileBytes of the same file hands out
//    the same view again), given back when the run ends;
//  - the outcome: what the host reports once the handler has returned.
// The program owns the run (Program::run); nothing else keeps state of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "format/value_model.h"
#include "platform/containers/containers.h"
#include "platform/pictures/icon_images.h"
#include "platform/pictures/picture_rules.h"
#include "platform/runtime/mark_index.h"
#include "platform/runtime/picture_entry.h"
#include "platform/system/failure.h"
#include "platform/system/file_view.h"
#include "platform/system/picture_files.h"
#include "platform/system/program_text.h"

namespace rtlib {

using text::ProgramText;

// The kinds of picture a host may choose (format/value_model.h numbers them,
// the program asks for its own passes' kinds by number), as a set of bits.
using KindSet = uint32_t;
constexpr KindSet kind_bit(int32_t kind) { return KindSet(1) << kind; }
constexpr KindSet kAllKinds = (KindSet(1) << picx::kPictureKindCount) - 1;

// What a host asks of the runs it starts.
struct RunOptions {
    KindSet kinds = kAllKinds;
    bool write_files = true;  // false: a listing; pictures are recorded, nothing on the disk changes
    // Several inputs, or a folder: the run is a batch (batch.h), each file
    // into a folder of its own inside the output folder. Empty, or one file:
    // the file the program was given, into the output folder itself.
    std::vector<ProgramText> inputs;
    unsigned jobs = 1;  // files at once in a batch, each in a worker process
    // --icon-size, --largest, --split-icons: the images kept of each icon and
    // cursor (resource groups, and ICO and CUR files found raw).
    picx::pictures::IconChoice icons;
    // A picture byte for byte like an earlier one of the run is recorded
    // (PictureEntry::duplicate_of) but not written.
    bool unique = false;
};

// A file ReadFileBytes refused for its size, with the limit it was held to.
struct SizeRefusal {
    ProgramText path;
    uint64_t size = 0;
    uint64_t limit = 0;
    explicit operator bool() const { return !path.empty(); }
};

// What a batch did with one of its files.
struct FileOutcome {
    ProgramText source;        // as given, or found below a given folder
    std::string shown;         // UTF-8, for a name the program cannot hold (`source` is its folder)
    bool read = false;         // its content was read
    os::Failure read_failure;  // else why not
    SizeRefusal refusal;       // and the limit when it was its size
    uint64_t pictures = 0, bytes = 0, not_written = 0;
    uint64_t containers_opened = 0;
    ProgramText last_unwritten;
    os::Failure write_failure;
};

// What a run did, read by the host once the handler has returned.
struct RunOutcome {
    ProgramText folder;         // the output folder the run made or found (a listing: would have made)
    bool file_read = false;     // the program was given a file's content
    ProgramText unreadable;     // ... or the file it could not read,
    os::Failure read_failure;   // why,
    SizeRefusal refusal;        // and the limit when it was the file's size
    uint64_t pictures = 0;      // written (a listing: found)
    uint64_t bytes = 0;
    uint64_t not_written = 0;   // pictures that could not be written,
    ProgramText last_unwritten; // the last of them,
    os::Failure write_failure;  // and why
    os::Failure folder_failure; // why MakeDirectory made nothing
    uint64_t from_resource_files = 0;  // of the pictures, those from a stub's resource files
    uint64_t containers_opened = 0;    // containers whose members were read
    bool stopped = false;       // the host asked the run to stop, and it did
    bool batch = false;         // a batch: `files` says what became of each file
    std::vector<FileOutcome> files;
};

// The containers of a content (platform/containers) and what the container
// step will read of them, found when first asked for.
struct ContainerPlan {
    bool made = false;
    std::vector<picx::containers::Container> found;
    // [start, end) in the content of each stored member the step reads,
    // ascending: the raw passes leave the pictures wholly inside one to it.
    std::vector<std::pair<uint64_t, uint64_t>> stored;
    // The same for deflated members, whose deflate data may keep a picture
    // as it stands (a stored block): a raw picture inside one is left to the
    // member once the member is found to unpack whole (checked when such a
    // picture first asks, so that members no picture lies in cost nothing).
    struct Deflated {
        uint64_t start, end;
        uint32_t container, member;
        int8_t whole;  // -1 not yet checked, 0 no, 1 yes
    };
    std::vector<Deflated> deflated;
    // Each member's stored bytes already checked whole (CRC-32 and size), by
    // container and member index, so that the step need not check again.
    std::vector<std::vector<bool>> checked;
};

class Run {
public:
    explicit Run(const RunOptions& options);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    const RunOptions& options() const { return options_; }
    bool chosen(int32_t kind) const { return (options_.kinds & kind_bit(kind)) != 0; }
    RunOutcome& outcome() { return outcome_; }

    // --- the output folder ---------------------------------------------------
    // MakeDirectory: true only when the folder was made now. A name there
    // already becomes the output folder only when it is a real folder; a
    // link or a file in its place is refused, and the next PathExists of that
    // name then answers 0 once (answers_missing), so that the program stops
    // with its "cannot create the folder" rather than writing through a link.
    bool make_output_folder(const ProgramText& path);
    bool answers_missing(const ProgramText& path);
    // The held folder when `path` names a file straight inside the output
    // folder, with the file's name; kNoFolder with `inside` true when the run
    // refused that folder; `inside` false for any other path.
    os::Folder folder_for(const ProgramText& path, ProgramText* name, bool* inside) const;
    // A read failure ends the run before any picture: the folder this run
    // made for it goes again (it is empty then; one that holds anything stays).
    void take_back_output_folder();
    // The output folder's path and handle (kNoFolder while there is none).
    const ProgramText& output_folder() const { return folder_path_; }
    // Removes a picture a batch's worker wrote at `path` into the folder
    // `names` below the output folder (and that folder when it is left
    // empty); false when it was elsewhere or could not be removed.
    bool take_back_picture(const std::vector<ProgramText>& names, const ProgramText& path) const;

    // --- one file of a batch ---------------------------------------------------
    // From begin_item on, the run's pictures go into `names` below the output
    // folder (nested folders, each made only when a picture needs it, so a
    // file without pictures leaves none) and the next ReadFileBytes reads the
    // item's file afresh; end_item lets go of both. The item's file `source`
    // is reached through links only within its first `followed` bytes (the
    // folder the user gave it in); the names after them are never followed.
    void begin_item(const std::vector<ProgramText>& names, const ProgramText& source = ProgramText(),
                    size_t followed = SIZE_MAX);
    void end_item();
    const ProgramText& item_folder() const { return item_path_; }
    // Why the folder for the run's pictures is not there (folder_for gave
    // kNoFolder for a path inside it).
    os::Failure folder_problem() const;

    // --- the content -----------------------------------------------------------
    // ReadFileBytes: the file's whole content as a ByteSet block the caller
    // owns (sharing the run's one view of it), or null when it cannot be read
    // (the outcome says why). A file that fits the address space is taken
    // whole; one that does not is refused here, before any picture.
    uint8_t* read_content(const ProgramText& path);
    // The content's bytes and size, once read; null before.
    const uint8_t* content_bytes() const { return content_bytes_; }
    size_t content_size() const { return content_size_; }
    const ProgramText& content_path() const { return content_path_; }
    // Where the chosen formats' marks stand in the content, found when first
    // asked for; the content must have been read.
    MarkIndex& marks();
    // The one bound of the content's walks: every runtime pass and the
    // resource step count their steps against it, so that a run's time stays
    // within a small constant of the file's size whatever the file holds.
    // Made afresh with each content: kWalkStepsPerByte steps for each byte
    // and kWalkSlack more, where a real file takes well under one a byte.
    static constexpr uint64_t kWalkStepsPerByte = 2, kWalkSlack = uint64_t(1) << 20;
    picx::pictures::WalkBound& walk_bound() { return walk_bound_; }
    // Where `bytes` lie in the content, or -1 when they lie elsewhere.
    int64_t offset_in_content(const uint8_t* bytes, size_t length) const;
    // For a picture taken from the content: asked once it is written and
    // before it is named, false when the file changed meanwhile. The stamp
    // is read again only once kPicturesPerStampCheck pictures were let
    // through since it was last read, or the monotonic millisecond count
    // moved on by 2 or more: a picture is then named on a reading made
    // after its bytes were written, or less than 2 ms and fewer than 32
    // pictures before it. The first picture of a content always reads it.
    // Once a reading differs, no later picture of the content is let through.
    os::WriteCheck content_check();
    // A batch's file cut short while its run read it. Its views then read as
    // zeros where the file's pages vanished (os::survive_cut_files is on from
    // begin_item to end_item), its run goes on to its end, every picture from
    // then on is refused unwritten and uncounted, and the batch fails the
    // file with the reason: the program's and the runtime's state is never
    // left half-changed, since no code is cut off in the middle; pictures
    // written before were whole and checked.
    bool item_cut() const;
    static constexpr uint32_t kPicturesPerStampCheck = 32;

    // --- a member of a container, read as a file of its own -------------------
    // From enter_member on, the run's content is the member's bytes (`block`,
    // a ByteSet block whose share the run takes over), named `path` (what the
    // member's ExtractFile asks ReadFileBytes for), with marks, a walk bound
    // (kWalkStepsPerByte a byte and kMemberWalkSlack more) and containers of
    // its own (duplicates are the run's: a member's pictures are found
    // against every earlier one, and keep their hashes alone once it goes); its pictures go into `folder` below the folder
    // the content before wrote into (nested folders, each made only when a
    // picture needs it), and they carry the chain of containers so far and
    // `step`. leave_member gives the member's bytes back and makes the
    // content before the run's again, as it was.
    void enter_member(uint8_t* block, const ProgramText& path, const std::vector<ProgramText>& folder,
                      const ContainerStep& step);
    void leave_member();
    size_t member_depth() const { return saved_.size(); }
    size_t file_size() const { return saved_.empty() ? content_size_ : saved_.front()->size; }
    const std::vector<ContainerStep>& container_chain() const { return chain_; }
    static constexpr uint64_t kMemberWalkSlack = uint64_t(1) << 14;
    // The folder (program path) the current content's pictures go into.
    ProgramText pictures_folder() const;
    // While a member is read: the stored bytes of every content around it,
    // outermost first, and the file's own content (for a bound on what is
    // held at once and the check that a member is not an enclosing one).
    struct Held {
        const uint8_t* bytes;
        size_t size;
    };
    std::vector<Held> held_contents() const;
    // The file the pictures come from (the batch's item or the run's file,
    // whatever member is read), and a problem line about the current content
    // told to the host: inside a member, the line starts with the chain of
    // members ("word/embeddings/x.bin: ...", nested ones joined by '!').
    const ProgramText& source_path() const { return saved_.empty() ? content_path_ : saved_.front()->path; }
    void tell_problem(const std::string& utf8) const;
    // The content's containers, found when first asked for (only when the
    // host chose containers and the depth allows); whether the bytes
    // [at, at + length) of the content lie wholly inside a member the
    // container step will read and find them in: a stored one, or a deflated
    // one that keeps them as they stand and unpacks whole.
    ContainerPlan& containers();
    bool left_to_a_member(size_t at, size_t length);
    // The bytes the file's members may unpack to in all (charged as each is
    // unpacked) and what is left of it: kUnpackFactor times the file's size
    // and kUnpackSlack more.
    static constexpr uint64_t kUnpackFactor = 64, kUnpackSlack = uint64_t(1) << 30;
    uint64_t unpack_left = 0;
    // The names the pictures and folders of the file's run hold, so that a
    // member never takes another's name (claim, below): kept once the file
    // holds a container, for every picture after that.
    enum class Claim : uint8_t { kFile, kFolder, kMemberFolder };
    // The first of `name`, name~2.ext, name~3.ext ... free in `folder` for
    // the claim: a file or a member's folder takes a name nothing holds yet;
    // a folder on a member's path shares one that is a folder (not a file).
    std::string claim_name(const ProgramText& folder, const std::string& name, Claim claim);
    bool claims_kept() const { return claims_on_; }

    // --- while it works: what progress reports and stop checks keep ---------
    struct Pace {
        int32_t kind = 0;                 // the kind of picture being looked for
        uint64_t files_done = 0, files_total = 1;          // a batch's files,
        uint64_t bytes_before = 0, bytes_total = 0;        // and their bytes: before this file's, in all
        uint64_t next_report = 0;         // monotonic milliseconds
        uint32_t calls_to_next_look = 0;  // the clock is read every so many calls
        uint32_t marks_to_next_look = 0;  // a pass looks at the clock and the stop every so many marks
        // Inside a member: where that member's outermost container member
        // lies in the file, what progress says is done of the file.
        uint64_t member_at = 0;
    } pace;

    // The distinct pictures of the run: those of the content read now by
    // their bytes, those of the files before by their hashes once it goes. A
    // batch's worker keeps one file's (its parent finds those across files).
    DuplicateIndex duplicates;

private:
    static bool content_unchanged(void* self, os::Failure* why);
    void release_content();
    void reset_file_state();  // what belongs to the file as a whole, members included

    // The content before a member's, kept while it is read.
    struct Saved {
        ProgramText path;
        uint8_t* block = nullptr;
        const uint8_t* bytes = nullptr;
        size_t size = 0;
        os::ViewSource source = os::kNoViewSource;
        os::FileStamp stamp;
        uint64_t cuts_at_read = 0;
        bool cut_seen = false;
        uint64_t stamp_read_at = 0;
        uint32_t passed_since_reading = 0;
        bool changed = false;
        MarkIndex marks;
        picx::pictures::WalkBound walk_bound;
        ContainerPlan plan;
        size_t member_names = 0;  // of member_names_, those of the content before
    };
    void swap_content(Saved& saved);
    std::vector<std::unique_ptr<Saved>> saved_;
    std::vector<ContainerStep> chain_;
    std::vector<ProgramText> member_names_;  // the current member's folder below the item's (or output) folder
    ContainerPlan plan_;
    bool claims_on_ = false;
    // By path, its ASCII letters in lower case (Windows folders ignore case,
    // and the files are the same on both systems).
    struct ClaimedName {
        Claim claim;
        std::string name;  // as it was first claimed
    };
    std::unordered_map<std::string, ClaimedName> claims_;

    RunOptions options_;
    RunOutcome outcome_;

    os::Folder item_folder_handle() const;
    // Lets go of every held folder; with `item_chain`, of those off the way
    // to the item's folder only (the next item of a batch may share them),
    // and of none outside an item.
    void close_item_folders(bool item_chain = false) const;
    // Lets go of the held folders off the way to the folder `key` names
    // beyond the `most` of them used last.
    void close_held_off_the_way(const std::string& key, size_t most) const;

    ProgramText folder_path_;
    os::Folder folder_ = os::kNoFolder;
    bool folder_made_ = false;
    bool answer_missing_ = false;

    std::vector<ProgramText> item_names_;  // below the output folder; empty: no item
    ProgramText item_path_;
    ProgramText item_source_;
    size_t item_followed_ = SIZE_MAX;
    // Folders below the output folder (an item's, a member's, and the
    // folders on the way to them), each held from the first picture that
    // needs it: every folder on the way to the one the last picture went
    // into, as many as that is deep, and besides those the kMostHeldFolders
    // used last (the least recently used goes first); those off the way to
    // an item's folder go when the item ends, all when the run does. Each
    // by its names below the output folder, as add_to_key (run.cpp) joins
    // them.
    struct HeldFolder {
        std::string key;
        os::Folder handle;
        uint64_t used;  // held_clock_ at its last use
    };
    // NOTE: each takes a handle or two; a run left few handles gets folders
    // made again by letting go of those off the way (item_folder_handle), but
    // a picture's own file may find the handles taken.
    static constexpr size_t kMostHeldFolders = 16;
    mutable std::vector<HeldFolder> held_;
    mutable uint64_t held_clock_ = 0;
    mutable std::string held_last_;  // the key of the folder asked for last
    mutable os::Failure item_failure_;                // why it could not be made,
    mutable std::vector<ProgramText> failed_names_;   // for the folder of these names

    ProgramText content_path_;
    uint8_t* content_block_ = nullptr;  // the run's own share of the content's block
    const uint8_t* content_bytes_ = nullptr;
    size_t content_size_ = 0;
    os::ViewSource content_source_ = os::kNoViewSource;  // a view's; kNoViewSource for a copy
    os::FileStamp content_stamp_;
    uint64_t cuts_at_read_ = 0;     // os::cut_files_survived() when the view was made
    mutable bool cut_seen_ = false; // the stamp's size found smaller since
    uint64_t stamp_read_at_ = 0;         // monotonic milliseconds of the last reading that matched
    uint32_t passed_since_reading_ = 0;  // pictures let through on that reading
    bool content_changed_ = false;       // a reading differed: every later check fails
    MarkIndex marks_;
    picx::pictures::WalkBound walk_bound_;
};

// The run of the handler now running (between handlers, a run of the
// program's own, so that commands always have one).
Run& current_run();
// Lets go of the current run and starts a fresh one in its place, as a
// handler's start does (for tests that call commands directly).
Run& fresh_run(const RunOptions& options = RunOptions());

}  // namespace rtlib
