// The console host; see host_console.h.
#include "platform/hosts/host_console.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>

#include "platform/hosts/picture_listing.h"
#include "platform/peres/resource_table.h"
#include "platform/pictures/picture_rules.h"
#include "platform/runtime/batch.h"
#include "platform/runtime/commands.h"
#include "platform/runtime/picture_entry.h"
#include "platform/runtime/program.h"
#include "platform/runtime/runtime_errors.h"
#include "platform/runtime/units.h"
#include "platform/system/files.h"
#include "platform/system/os.h"
#include "platform/system/picture_files.h"
#include "platform/system/program_text.h"
#include "platform/system/workers.h"

namespace rtlib {

namespace {

constexpr uint32_t kStyleIconMask = 0xF0;
constexpr uint32_t kStyleStopIcon = 0x10;
constexpr int32_t kIdOk = 1;
constexpr size_t kMaxPath = 260;

// The folder a listing gives the program: it is never made, and only the
// pictures' names are shown.
const char kListingFolder[] = ".";

// What a console shows of a name: the real name, with control characters
// written as \xNN so that no name can move the cursor or hide a line.
std::string shown(const std::string& utf8) {
    std::string out;
    for (const unsigned char c : utf8) {
        if (c < 0x20 || c == 0x7F) {
            out += picx::format_message("\\x%02x", c);
        } else {
            out += char(c);
        }
    }
    return out;
}
std::string shown(const ProgramText& path) { return shown(text::utf8(path)); }

// A summary counts the formats in the table's order, by their labels.
using picx::pictures::format_info;
using picx::pictures::kFormats;

class ConsoleHost;
ConsoleHost* g_console = nullptr;

class ConsoleHost final : public Host {
public:
    explicit ConsoleHost(const ConsoleCommand& command) : command_(command) { g_console = this; os::end_on_interrupts(); }
    ~ConsoleHost() override { g_console = nullptr; }

    void open_start_window(Units&) override {}

    // One click on the window's button, as the user would: the run asks for
    // the file and the folder through the dialogs, which answer below.
    void run(Units& units) override {
        if (command_.action == ConsoleCommand::kShow) {
            os::write_output(command_.text);
            return;
        }
        if (command_.action == ConsoleCommand::kWrong) {
            os::write_error(command_.text);
            status_ = kExitUsage;
            return;
        }
        RunOptions options;
        options.kinds = command_.kinds;
        options.write_files = writes();
        options.unique = command_.unique;
        options.jobs = command_.jobs != 0 ? command_.jobs : os::processor_count();
        options.icons = command_.icons;
        for (const std::string& input : command_.inputs) {
            ProgramText path;
            if (!to_program_path(input, &path)) return;
            options.inputs.push_back(path);
        }
        batch_ = is_batch(options);
        for (Unit& unit : units.units) {
            const int64_t handler = unit.kind == picx::ui::kUnitButton ? unit.handler(0) : -1;
            if (handler < 0) continue;
            started_ = os::monotonic_milliseconds();
            const RunOutcome outcome = run_handler(static_cast<uint32_t>(handler), 0, nullptr, options);
            clear_progress();
            // Folders made for a run that read no file go again, the deepest first.
            if (!outcome.file_read) {
                for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) os::remove_empty_folder(*it);
            }
            report(outcome);
            break;
        }
    }

    void show_fatal(const std::string& utf8) override {
        flush_listing();
        os::write_error(utf8 + "\n");
    }

    uint32_t window_handle(Unit&) override { return 0; }

    // The file the run asks for: the one given or typed. Several inputs are
    // the runtime's batch; the program is given what a window would show of
    // them, their names joined.
    bool show_open_dialog(Units&, Unit& dialog) override {
        if (command_.action == ConsoleCommand::kAsk) {
            const std::string typed = ask("File to extract pictures from: ");
            command_.inputs.clear();
            if (!typed.empty()) command_.inputs.push_back(typed);
        }
        std::string answer;
        for (const std::string& input : command_.inputs) answer += (answer.empty() ? "" : "; ") + input;
        if (answer.empty()) return false;
        ProgramText path;
        if (!to_program_path(answer, &path)) return false;
        if (PropertyValue* file_name = find_property(dialog, kPropertyDialogFileName)) file_name->text = path.bytes;
        chosen_file_ = path;
        return true;
    }

    void* dll_function(const std::string& library, const std::string& function) override {
        if (library == "user32" && function == "MessageBoxA") return reinterpret_cast<void*>(&message_box);
        if (library == "shell32" && function == "SHBrowseForFolder") return reinterpret_cast<void*>(&browse_for_folder);
        if (library == "shell32" && function == "SHGetPathFromIDList") return reinterpret_cast<void*>(&path_from_item_list);
        return nullptr;
    }

    void picture_recorded(const PictureEntry& entry) override {
        if (!entry.duplicate_of.empty()) {
            ++duplicates_;
            duplicate_bytes_ += entry.length;
        }
        // One --unique left unwritten is only listed: the summary's counts are of what was written.
        const bool unwritten = writes() && command_.unique && !entry.duplicate_of.empty();
        for (size_t k = 0; !unwritten && k < picx::pictures::kFormatCount && entry.resource_type.empty(); ++k) {
            if (entry.format == format_info(kFormats[k]).name) {
                ++raw_counts_[k];
                break;
            }
        }
        if (!entry.resource_type.empty() && !unwritten) {
            ++resource_pictures_;
            resource_bytes_ += entry.length;
        }
        if (!listing()) return;
        if (!printer_) start_listing();
        // A file's path is made UTF-8 once for all its pictures.
        if (entry.source.bytes != listed_source_.bytes) {
            listed_source_ = entry.source;
            listed_.source = text::utf8(entry.source);
            listed_.source_bytes = native_bytes(entry.source);
        }
        listed_.entry.name = entry.name;
        listed_.entry.offset = entry.offset;
        listed_.entry.length = entry.length;
        listed_.entry.format = entry.format;
        listed_.entry.width = entry.width;
        listed_.entry.height = entry.height;
        listed_.entry.resource_type = entry.resource_type;
        listed_.entry.resource_name = entry.resource_name;
        listed_.entry.resource_language = entry.resource_language;
        listed_.entry.duplicate_of = entry.duplicate_of;
        listed_.duplicate_source.clear();
        if (!entry.duplicate_source.empty()) listed_.duplicate_source = text::utf8(entry.duplicate_source);
        listed_.entry.from = entry.from;
        listed_.path.clear();
        listed_.path_bytes.clear();
        listed_.entry.container = entry.container;
        if (!entry.path_shown.empty()) {
            listed_.path = entry.path_shown;
            listed_.path_bytes = entry.path_native;
        } else if (!entry.path.empty()) {
            listed_.path = text::utf8(entry.path);
            listed_.path_bytes = native_bytes(entry.path);
        }
        printer_->add(listed_);
        if (printer_->full()) flush_listing();
    }

    void run_problem(const ProgramText& source, const std::string& utf8) override {
        flush_listing();
        clear_progress();
        os::write_error("picx: " + shown(source) + ": " + shown(utf8) + "\n");
    }

    // One line on a terminal that rewrites itself, once the work has taken
    // half a second, at most ten times a second; never in a pipe or a file.
    void run_progress(const RunProgress& progress) override {
        if (!os::error_is_terminal()) return;
        const uint64_t now = os::monotonic_milliseconds();
        if (now < started_ + 500 || now < next_progress_) return;
        next_progress_ = now + 100;
        std::string line = "picx: ";
        if (progress.files_total > 1) {
            line += picx::format_message("%llu/%llu files, ", static_cast<unsigned long long>(progress.files_done),
                                         static_cast<unsigned long long>(progress.files_total));
        }
        line += picx::format_message("%.0f/%.0f MB, %llu picture%s", double(progress.bytes_done) / 1e6,
                                     double(progress.bytes_total) / 1e6, static_cast<unsigned long long>(progress.pictures),
                                     progress.pictures == 1 ? "" : "s");
        os::write_error("\r" + line + "\x1b[K");
        progress_shown_ = true;
    }

    // 0 after the closing message, 1 after an error message, a cancel or a
    // stream that could not be written, 2 for a wrong command line.
    int exit_status() override {
        flush_listing();
        int status = status_;
        if (status == kExitNormal && command_.action != ConsoleCommand::kShow) {
            if (error_shown_) {
                status = kExitErrorShown;
            } else if (!message_shown_) {
                os::write_error("picx: cancelled, nothing extracted\n");
                status = kExitErrorShown;
            }
        }
        if (os::stream_failed(os::Stream::kOutput)) {
            os::write_error("picx: standard output could not be written: what picx printed is incomplete\n");
            if (status == kExitNormal) status = kExitErrorShown;
        }
        if (os::stream_failed(os::Stream::kError) && status == kExitNormal) status = kExitErrorShown;
        return status;
    }

private:
    // The folder chooser's answer, kept alive as the "item list" it returns.
    struct ItemList {
        ProgramText path;
    };

    // Takes the progress line away before any other line is written.
    void clear_progress() {
        if (!progress_shown_) return;
        os::write_error("\r\x1b[K");
        progress_shown_ = false;
    }

    bool listing() const { return command_.action == ConsoleCommand::kList || command_.action == ConsoleCommand::kJson; }

    // The listing's printer, made for its first row: a table's columns are
    // fixed from what is known then (picture_listing.h). The file's size
    // bounds its offsets; a batch's files come one after another, each up
    // to the largest a run reads. The resource table's columns are there
    // when the table may have its pictures: in a batch when they are
    // chosen, else when the file has a resource table (its rows come after
    // the others', and only a terminal's header line shows the columns
    // before them).
    void start_listing() {
        if (command_.action == ConsoleCommand::kJson) {
            printer_ = std::make_unique<ListingPrinter>(ListingForm::kJsonLines, TableLayout());
            return;
        }
        const Run& run = current_run();
        TableLayout layout;
        layout.file_size = batch_ ? kLargestByteSet : run.content_size();
        // A resource picture may be of any format, chosen or not.
        const bool resources = (command_.kinds & kind_bit(picx::kPictureResources)) != 0;
        layout.extension = layout.format_name = 0;
        for (const picx::pictures::Format format : picx::pictures::kFormats) {
            const picx::pictures::FormatInfo& info = picx::pictures::format_info(format);
            if ((command_.kinds & kind_bit(int32_t(format))) != 0) {
                layout.extension = std::max(layout.extension, std::strlen(info.extension));
            }
            if ((command_.kinds & kind_bit(int32_t(format))) != 0 || resources) {
                layout.format_name = std::max(layout.format_name, std::strlen(info.name));
            }
        }
        if (resources) {
            if (batch_) {
                layout.resources = true;
            } else if (run.content_bytes() != nullptr) {
                picx::pictures::WalkBound work;
                work.limit = Run::kWalkStepsPerByte * uint64_t(run.content_size()) + Run::kWalkSlack;
                const auto table =
                    picx::peres::read_resource_table(picx::ByteView(run.content_bytes(), run.content_size()), &work);
                layout.resources = table.ok() && !table.value().resources.empty();
            }
        }
        // A picture inside a container shows its members in FILE, and its
        // offset is in a member, which may be larger than the file.
        const bool contained = (command_.kinds & kind_bit(picx::kPictureContainers)) != 0 &&
                               (batch_ || current_run().member_depth() > 0 || !current_run().containers().found.empty());
        layout.files = batch_ || contained;
        if (contained) layout.file_size = kLargestByteSet;
        layout.paths = writes();
        printer_ = std::make_unique<ListingPrinter>(
            os::output_is_terminal() ? ListingForm::kTableWithHeader : ListingForm::kTable, layout);
    }

    // The rows made so far, out (the progress line taken away first).
    void flush_listing() {
        if (!printer_ || printer_->pending().empty()) return;
        clear_progress();
        os::write_output(printer_->pending());
        printer_->pending().clear();
    }
    bool writes() const { return !listing() || !command_.folder.empty(); }

    // The exact bytes of a written picture's path or its file, for a
    // listing, where UTF-8 cannot give them.
    static std::string native_bytes(const ProgramText& path) {
        bool exact = true;
        const std::string bytes = path.empty() ? std::string() : text::native_bytes(path, &exact);
        return exact ? std::string() : bytes;
    }

    // A console has no title bar: the stream tells what kind of message it is,
    // so the caption is not shown. A listing that writes nothing keeps quiet
    // about where the pictures went, since none went anywhere; in JSON the
    // program's messages go to standard error, out of the objects' way.
    static int32_t RTLIB_CALLED_FROM_IMAGE message_box(uint32_t /*owner*/, const char* text, const char* /*caption*/, uint32_t style) {
        return guarded("MessageBoxA", [&] {
            ConsoleHost& self = *g_console;
            self.flush_listing();
            self.clear_progress();
            const std::string line = shown(text::utf8(ProgramText(text != nullptr ? text : ""))) + "\n";
            if ((style & kStyleIconMask) == kStyleStopIcon) {
                os::write_error("picx: " + line);
                self.error_shown_ = true;
            } else {
                if (self.writes()) {
                    self.listing() ? os::write_error(line) : os::write_output(line);
                }
                self.message_shown_ = true;
            }
            return kIdOk;
        });
    }

    // BROWSEINFOA: hwndOwner, pidlRoot, pszDisplayName, lpszTitle, ulFlags, ...
    static uint32_t RTLIB_CALLED_FROM_IMAGE browse_for_folder(const uint32_t* browse_info) {
        return guarded("SHBrowseForFolder", [&]() -> uint32_t {
            ConsoleHost& self = *g_console;
            std::string answer = self.command_.folder;
            if (self.command_.action == ConsoleCommand::kAsk) {
                const char* title = reinterpret_cast<const char*>(static_cast<uintptr_t>(browse_info[3]));
                answer = self.ask(text::utf8(ProgramText(title != nullptr ? title : "")) + " - folder for the pictures: ");
            }
            if (!self.writes()) answer = kListingFolder;
            if (answer.empty()) return 0;
            ProgramText path;
            if (!self.choose_folder(answer, &path)) return 0;
            self.item_lists_.push_back(ItemList{path});
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&self.item_lists_.back()));
        });
    }

    static int32_t RTLIB_CALLED_FROM_IMAGE path_from_item_list(const ItemList* item_list, char* buffer) {
        if (item_list == nullptr || buffer == nullptr || item_list->path.bytes.size() >= kMaxPath) return 0;
        std::memcpy(buffer, item_list->path.bytes.c_str(), item_list->path.bytes.size() + 1);
        return 1;
    }

    std::string ask(const std::string& prompt) {
        os::write_error(prompt);
        std::string line;
        if (!os::read_line(&line)) return std::string();
        return line;
    }

    // The folder as the shell's dialog gives it (no separator at the end but
    // at a root), which must fit its buffer, made when it is not there (and
    // taken back again should the run read no file). Any failure is said
    // here, and the run goes no further than a cancel.
    bool choose_folder(const std::string& answer, ProgramText* path) {
        if (!to_program_path(answer, path)) return false;
        // Separators as the program has them: on Linux a backslash at the end
        // is a character of the name, and stays.
        while (path->bytes.size() > 1 && text::ends_in_separator(path->bytes)) path->bytes.pop_back();
        if (path->bytes.size() >= kMaxPath) {
            return usage_error(picx::format_message("the folder path is too long: at most %zu bytes can be chosen, and \"%s\" "
                                                    "takes %zu in the program's code page",
                                                    kMaxPath - 1, shown(*path).c_str(), path->bytes.size()));
        }
        ProgramText failed;
        os::Failure why;
        if (writes() && !os::make_directories(*path, &made_folders_, &failed, &why)) {
            os::write_error("picx: cannot make the folder " + shown(failed) + ": " + why.text + "\n");
            status_ = kExitErrorShown;
            return false;
        }
        return true;
    }

    // A path the user gave, as the program holds paths; a path that cannot be
    // held is a usage error rather than a way to name another file.
    bool to_program_path(const std::string& given, ProgramText* path) {
        if (!text::program_path_from_utf8(given, path)) {
            return usage_error(picx::format_message("the path \"%s\" cannot be carried: this run's paths hold more than %zu "
                                                    "different characters that the program's code page (GBK) lacks",
                                                    shown(given).c_str(), text::kMappedCodes));
        }
        return true;
    }

    bool usage_error(const std::string& what) {
        os::write_error("picx: " + what + "\n");
        status_ = kExitUsage;
        return false;
    }

    // Why a file could not be read: its size and the limit, or the system's
    // reason (from what it says of the name now, the run's when that shows
    // nothing; a batch's file by its own reason, which the walk or its run
    // found, and by `name` when the program could not hold it).
    static void say_unreadable(const ProgramText& file, const os::Failure& failure, const SizeRefusal& refused,
                               bool own_reason = false, const std::string& name = std::string()) {
        if (refused) {
            // The size rounded up and the limit down: never "1.1 GB of up to 1.1 GB".
            os::write_error(picx::format_message("picx: %s is %.1f GB; picx reads files of up to %.1f GB\n",
                                                 shown(refused.path).c_str(), std::ceil(double(refused.size) / 1e8) / 10,
                                                 std::floor(double(refused.limit) / 1e8) / 10));
            return;
        }
        os::Failure why = own_reason && failure ? failure : os::read_problem(file);
        if (!why) why = failure;
        if (why) os::write_error("picx: cannot read " + (name.empty() ? shown(file) : shown(name)) + ": " + why.text + "\n");
    }

    // After the run (its listing out already): why it could not go on, the summary.
    void report(const RunOutcome& outcome) {
        flush_listing();
        // The program said it cannot create the folder (the run never came
        // to the file); the system's reason follows, as for a file.
        if (outcome.folder_failure && !outcome.file_read && outcome.unreadable.empty() && outcome.files.empty() && writes()) {
            os::write_error("picx: cannot make the folder " + shown(outcome.folder) + ": " + outcome.folder_failure.text + "\n");
        }
        if (!outcome.unreadable.empty() && !outcome.batch) say_unreadable(outcome.unreadable, outcome.read_failure, outcome.refusal);
        size_t unreadable = 0, with_pictures = 0;
        for (const FileOutcome& file : outcome.files) {
            if (file.read) {
                if (file.pictures > 0) ++with_pictures;
                continue;
            }
            say_unreadable(file.source, file.read_failure, file.refusal, true, file.shown);
            ++unreadable;
        }
        if (unreadable > 0 && status_ == kExitNormal) status_ = kExitErrorShown;
        if (outcome.not_written > 0 && outcome.write_failure) {
            os::write_error("picx: cannot write " + shown(outcome.last_unwritten) + ": " + outcome.write_failure.text + "\n");
        }
        // A batch's counts, from the files' outcomes: also when it read none.
        const std::string counts =
            picx::format_message("picx: %zu file%s read, %zu with pictures", outcome.files.size() - unreadable,
                                 outcome.files.size() - unreadable == 1 ? "" : "s", with_pictures) +
            (unreadable > 0 ? picx::format_message(", %zu could not be read", unreadable) : std::string()) + "\n";
        if (outcome.batch && !outcome.file_read) os::write_error(counts);
        if (!outcome.file_read || (status_ != kExitNormal && !outcome.batch)) return;
        if (outcome.batch) os::write_error(counts);
        if (outcome.pictures == 0) {
            if (outcome.not_written > 0) {
                os::write_error(picx::format_message("picx: no picture could be written: %llu could not\n",
                                                     static_cast<unsigned long long>(outcome.not_written)));
            } else if (!outcome.batch) {
                os::write_error("picx: no pictures found in " + shown(command_.inputs.empty() ? std::string() : command_.inputs[0]) + "\n");
            }
        } else if (writes()) {
            os::write_error("picx: " + summary(outcome) + "\n");
            if (resource_pictures_ > 0) {
                os::write_error(picx::format_message("picx: %llu picture%s from the resource table (",
                                                     static_cast<unsigned long long>(resource_pictures_),
                                                     resource_pictures_ == 1 ? "" : "s") +
                                size_text(resource_bytes_) + ") in " + shown(outcome.folder) + "\n");
            }
            if (outcome.from_resource_files > 0) {
                os::write_error(picx::format_message("picx: %llu picture%s from resource files\n",
                                                     static_cast<unsigned long long>(outcome.from_resource_files),
                                                     outcome.from_resource_files == 1 ? "" : "s"));
            }
            if (duplicates_ > 0) {
                const unsigned long long n = duplicates_;
                os::write_error(command_.unique
                                    ? picx::format_message("picx: %llu duplicate%s of an earlier picture not written (", n, n == 1 ? "" : "s") +
                                          size_text(duplicate_bytes_) + ")\n"
                                    : picx::format_message("picx: %llu of them duplicate%s of another (", n, n == 1 ? "" : "s") +
                                          size_text(duplicate_bytes_) + ")\n");
            }
        }
        if (outcome.containers_opened > 0 && writes()) {
            os::write_error(picx::format_message("picx: %llu container%s opened\n",
                                                 static_cast<unsigned long long>(outcome.containers_opened),
                                                 outcome.containers_opened == 1 ? "" : "s"));
        }
    }

    // "5 PNG and 4 BMP pictures (60.7 KB) in out/Img1": the PNGs and BMPs
    // always (when chosen), the other kinds when there were any.
    std::string summary(const RunOutcome& outcome) const {
        std::vector<std::string> parts;
        for (size_t k = 0; k < picx::pictures::kFormatCount; ++k) {
            const bool always = k < 2 && (command_.kinds & kind_bit(int32_t(k))) != 0;
            if (always || raw_counts_[k] > 0) {
                parts.push_back(picx::format_message("%llu %s", static_cast<unsigned long long>(raw_counts_[k]), format_info(kFormats[k]).label));
            }
        }
        uint64_t raw = 0, raw_bytes = outcome.bytes - resource_bytes_;
        for (uint64_t n : raw_counts_) raw += n;
        std::string text;
        for (size_t i = 0; i < parts.size(); ++i) {
            text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
        }
        if (parts.empty()) text = "0 raw";
        text += raw == 1 && parts.size() == 1 ? " picture" : " pictures";
        return text + " (" + size_text(raw_bytes) + ") in " + shown(outcome.folder);
    }

    ConsoleCommand command_;
    std::list<ItemList> item_lists_;  // stable addresses
    ProgramText chosen_file_;         // the file the program was given, as it holds paths
    uint64_t started_ = 0, next_progress_ = 0;  // monotonic milliseconds
    bool progress_shown_ = false;
    std::vector<ProgramText> made_folders_;  // for the run, by the host
    bool batch_ = false;                      // several inputs, or a folder
    std::unique_ptr<ListingPrinter> printer_;  // from the listing's first row
    ListedPicture listed_;                    // its row, made afresh for each picture
    ProgramText listed_source_;               // the file listed_ names
    uint64_t raw_counts_[picx::pictures::kFormatCount] = {};
    uint64_t resource_pictures_ = 0, resource_bytes_ = 0;
    uint64_t duplicates_ = 0, duplicate_bytes_ = 0;  // byte for byte an earlier picture of their file
    bool message_shown_ = false;
    bool error_shown_ = false;
    int status_ = kExitNormal;  // set when the host itself ended the run
};

}  // namespace

std::unique_ptr<Host> make_console_host(const ConsoleCommand& command) { return std::make_unique<ConsoleHost>(command); }

}  // namespace rtlib
