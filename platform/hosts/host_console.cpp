// The console host; see host_console.h.
#include "platform/hosts/host_console.h"

#include <cmath>
#include <cstring>
#include <list>

#include "platform/runtime/commands.h"
#include "platform/hosts/console_resources.h"
#include "platform/hosts/host_choice.h"
#include "platform/system/os.h"
#include "platform/system/program_text.h"
#include "platform/hosts/picture_listing.h"
#include "platform/runtime/program.h"
#include "platform/runtime/recording.h"
#include "platform/runtime/runtime_errors.h"
#include "platform/runtime/units.h"

#ifndef PICX_VERSION
#error "PICX_VERSION comes from the project's definition in CMakeLists.txt"
#endif

namespace rtlib {

namespace {

constexpr uint32_t kStyleIconMask = 0xF0;
constexpr uint32_t kStyleStopIcon = 0x10;
constexpr int32_t kIdOk = 1;
constexpr size_t kMaxPath = 260;

// The usage: the console's forms, then how picx starts on this platform
// without them (host_choice_*.cpp), then what it does.
std::string usage() {
    return std::string("usage: picx FILE FOLDER\n"
                       "       picx --list FILE\n"
                       "       picx --json FILE [FOLDER]\n"
                       "\n"
                       "  FILE FOLDER           write every picture in FILE into a new folder FOLDER/Img<n>\n"
                       "  --list FILE           list the pictures a run would write, and write nothing\n"
                       "  --json FILE           the same list as JSON Lines, one object per picture\n"
                       "  --json FILE FOLDER    write the pictures, and list them as JSON Lines\n"
                       "  --resources           also the icons, cursors, bitmaps and pictures of the\n"
                       "                        resource table when FILE is a PE image (EXE, DLL)\n"
                       "  --version             print picx's version\n"
                       "  --help, -h            print this help\n") +
           starts_usage() +
           "\n"
           "picx finds every PNG and BMP picture stored whole inside FILE's bytes and\n"
           "writes each to a file of its own. FOLDER is made, with the folders above\n"
           "it, when it is not there. A list gives each picture's name, its offset in\n"
           "FILE, its length, its format and its width x height.\n";
}

// The folder a listing gives the program: it is never made, and only the
// pictures' names are shown.
const char kListingFolder[] = ".";

ConsoleCommand wrong(const std::string& what) {
    ConsoleCommand command;
    command.action = ConsoleCommand::kWrong;
    command.text = "picx: " + what + "\n" + usage();
    return command;
}

class ConsoleHost;
ConsoleHost* g_console = nullptr;

class ConsoleHost final : public Host {
public:
    explicit ConsoleHost(const ConsoleCommand& command) : command_(command) {
        g_console = this;
        start_recording(writes(), listing());
    }
    ~ConsoleHost() override {
        stop_recording();
        g_console = nullptr;
    }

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
        for (Unit& unit : units.units) {
            const int64_t handler = unit.kind == picx::ui::kUnitButton ? unit.handler(0) : -1;
            if (handler < 0) continue;
            if (needs_trial() && !trial_run(static_cast<uint32_t>(handler))) break;
            run_handler(static_cast<uint32_t>(handler), 0, nullptr);
            break;
        }
        report();
    }

    void show_fatal(const std::string& utf8) override {
        os::write_error(utf8 + "\n");
        if (trial_) {
            os::write_error("picx: nothing was written: a first run through " + command_.file +
                            " without writing found that the run cannot finish\n");
        }
    }

    uint32_t window_handle(Unit&) override { return 0; }

    bool show_open_dialog(Units&, Unit& dialog) override {
        const std::string answer = command_.action == ConsoleCommand::kAsk ? ask("File to extract pictures from: ") : command_.file;
        if (answer.empty()) return false;
        std::string path;
        if (!to_program_path(answer, &path)) return false;
        if (PropertyValue* file_name = find_property(dialog, kPropertyDialogFileName)) file_name->text = path;
        chosen_file_ = path;
        return true;
    }

    void* dll_function(const std::string& library, const std::string& function) override {
        if (library == "user32" && function == "MessageBoxA") return reinterpret_cast<void*>(&message_box);
        if (library == "shell32" && function == "SHBrowseForFolder") return reinterpret_cast<void*>(&browse_for_folder);
        if (library == "shell32" && function == "SHGetPathFromIDList") return reinterpret_cast<void*>(&path_from_item_list);
        return nullptr;
    }

    // 0 after the closing message, 1 after an error message or a cancel, 2
    // for a wrong command line.
    int exit_status() override {
        if (status_ != kExitNormal) return status_;
        if (command_.action == ConsoleCommand::kShow) return kExitNormal;
        if (error_shown_) return kExitErrorShown;
        if (!message_shown_) {
            os::write_error("picx: cancelled, nothing extracted\n");
            return kExitErrorShown;
        }
        return kExitNormal;
    }

private:
    // The folder chooser's answer, kept alive as the "item list" it returns.
    struct ItemList {
        std::string path;
    };

    bool listing() const { return command_.action == ConsoleCommand::kList || command_.action == ConsoleCommand::kJson; }
    bool writes() const { return !listing() || !command_.folder.empty(); }

    // A console has no title bar: the stream tells what kind of message it is,
    // so the caption is not shown. A listing that writes nothing keeps quiet
    // about where the pictures went, since none went anywhere; in JSON the
    // program's messages go to standard error, out of the objects' way.
    static int32_t RTLIB_CALLED_FROM_IMAGE message_box(uint32_t /*owner*/, const char* text, const char* /*caption*/, uint32_t style) {
        ConsoleHost& self = *g_console;
        if (self.trial_) return kIdOk;
        const std::string line = os::console_text(text != nullptr ? text : "") + "\n";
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
    }

    // BROWSEINFOA: hwndOwner, pidlRoot, pszDisplayName, lpszTitle, ulFlags, ...
    static uint32_t RTLIB_CALLED_FROM_IMAGE browse_for_folder(const uint32_t* browse_info) {
        ConsoleHost& self = *g_console;
        std::string answer = self.command_.folder;
        if (self.command_.action == ConsoleCommand::kAsk) {
            const char* title = reinterpret_cast<const char*>(static_cast<uintptr_t>(browse_info[3]));
            answer = self.ask(os::console_text(title != nullptr ? title : "") + " - folder for the pictures: ");
        }
        if (!self.writes()) answer = kListingFolder;
        if (answer.empty()) return 0;
        std::string path;
        if (!self.choose_folder(answer, &path)) return 0;
        self.item_lists_.push_back(ItemList{path});
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&self.item_lists_.back()));
    }

    static int32_t RTLIB_CALLED_FROM_IMAGE path_from_item_list(const ItemList* item_list, char* buffer) {
        if (item_list == nullptr || buffer == nullptr || item_list->path.size() >= kMaxPath) return 0;
        std::memcpy(buffer, item_list->path.c_str(), item_list->path.size() + 1);
        return 1;
    }

    // Each pass holds the file's content while its pictures are taken from
    // it, which costs address space as long as the file several times over:
    // at worst a split's two views of it, a stretch as long as the file in a
    // view of its own, and a copy joined from that (os::largest_room says
    // what the address space has room for). Up to the size of five such
    // regions every run fits. Beyond it, up to the size limit (which makes
    // sure of three), a file whose pictures are nearly as long as itself may
    // not, so such a file first goes through the program's passes with
    // nothing written, as a listing does: a run that cannot finish ends there,
    // with nothing on the disk. Asked for on a terminal, the file is known
    // only once the run has asked, so there is no first run.
    bool needs_trial() const {
        if (!writes() || command_.action == ConsoleCommand::kAsk) return false;
        const std::string path = os::program_path(command_.file);
        uint64_t size = 0;
        return !path.empty() && os::file_size(path, &size) && size > os::largest_room(5);
    }

    // False when the first run has ended the run itself (a path the host
    // refused, said already): the run that writes would only say it again.
    bool trial_run(uint32_t handler) {
        trial_ = true;
        start_recording(false, false);
        run_handler(handler, 0, nullptr);
        trial_ = false;
        if (status_ != kExitNormal) return false;
        message_shown_ = error_shown_ = false;
        start_recording(writes(), listing());
        return true;
    }

    std::string ask(const std::string& prompt) {
        os::write_error(prompt);
        std::string line;
        if (!os::read_line(&line)) return std::string();
        return line;
    }

    // The folder as the shell's dialog gives it (no separator at the end but
    // at a root), which must fit its buffer, made when it is not there. Any
    // failure is said here, and the run goes no further than a cancel.
    bool choose_folder(std::string answer, std::string* path) {
        while (answer.size() > 1 && (answer.back() == '/' || answer.back() == '\\')) answer.pop_back();
        if (!to_program_path(answer, path)) return false;
        if (path->size() >= kMaxPath) {
            return usage_error(format_message("the folder path is too long: at most %zu bytes can be chosen, and \"%s\" "
                                              "takes %zu in the program's code page",
                                              kMaxPath - 1, os::console_text(*path).c_str(), path->size()));
        }
        std::string failed, reason;
        if (writes() && !trial_ && !os::make_directories(*path, &failed, &reason)) {
            os::write_error("picx: cannot make the folder " + os::console_text(failed) + ": " + reason + "\n");
            status_ = kExitErrorShown;
            return false;
        }
        return true;
    }

    // A path the user gave, as the program holds paths; a path that cannot be
    // held is a usage error rather than a way to name another file.
    bool to_program_path(const std::string& native, std::string* path) {
        *path = os::program_path(native);
        if (path->empty()) {
            return usage_error(format_message("the path \"%s\" cannot be carried: this run's paths hold more than %zu "
                                              "different characters that the program's code page (GBK) lacks",
                                              native.c_str(), text::kMappedCodes));
        }
        return true;
    }

    bool usage_error(const std::string& what) {
        os::write_error("picx: " + what + "\n");
        status_ = kExitUsage;
        return false;
    }

    // After the run: the listing, or the summary below the program's message.
    void report() {
        const Recording& record = *recording();
        if (!record.unreadable.empty()) {
            const SizeRefusal& refused = last_size_refusal();
            if (refused.path == record.unreadable) {
                // The size rounded up and the limit down: never "1.1 GB of up to 1.1 GB".
                os::write_error(format_message("picx: %s is %.1f GB; picx reads files of up to %.1f GB\n",
                                               os::console_text(refused.path).c_str(),
                                               std::ceil(double(refused.size) / 1e8) / 10,
                                               std::floor(double(refused.limit) / 1e8) / 10));
            } else {
                const std::string reason = os::read_problem(record.unreadable, kLargestByteSet);
                if (!reason.empty()) os::write_error("picx: cannot read " + os::console_text(record.unreadable) + ": " + reason + "\n");
            }
        }
        if (!record.file_read || status_ != kExitNormal) return;
        std::vector<PictureEntry> entries = record.pictures;
        ResourceOutcome resources;
        if (command_.resources) {
            resources = add_resource_pictures(chosen_file_, writes() ? record.folder : std::string(), &entries);
            if (resources.failed) status_ = kExitErrorShown;
        }
        if (listing()) {
            for (PictureEntry& e : entries) e.path = os::console_text(e.path);
            const ListingForm form = command_.action == ConsoleCommand::kJson ? ListingForm::kJsonLines
                                     : os::output_is_terminal()               ? ListingForm::kTableWithHeader
                                                                              : ListingForm::kTable;
            if (!entries.empty()) os::write_output(format_listing(entries, form));
        }
        if (entries.empty()) {
            os::write_error("picx: no pictures found in " + command_.file + "\n");
        } else if (writes()) {
            os::write_error("picx: " + summary(record) + "\n");
            if (command_.resources) {
                os::write_error(format_message("picx: %zu picture%s from the resource table (", resources.pictures,
                                               resources.pictures == 1 ? "" : "s") +
                                size_text(resources.bytes) + ") in " + os::console_text(record.folder) + "\n");
            }
        }
    }

    static std::string summary(const Recording& record) {
        size_t png = 0, bmp = 0;
        uint64_t total = 0;
        for (const PictureEntry& e : record.pictures) {
            png += e.format == "png";
            bmp += e.format == "bmp";
            total += e.length;
        }
        const size_t other = record.pictures.size() - png - bmp;
        std::string text = format_message("%zu PNG and %zu BMP picture%s", png, bmp, png + bmp == 1 ? "" : "s");
        if (other > 0) text += format_message(" and %zu other file%s", other, other == 1 ? "" : "s");
        return text + " (" + size_text(total) + ") in " + os::console_text(record.folder);
    }

    ConsoleCommand command_;
    std::list<ItemList> item_lists_;  // stable addresses
    std::string chosen_file_;         // the file the program was given, as it holds paths
    bool message_shown_ = false;
    bool error_shown_ = false;
    bool trial_ = false;  // the first run of a large file, which writes nothing
    int status_ = kExitNormal;  // set when the host itself ended the run
};

}  // namespace

ConsoleCommand parse_console_command_line(const std::vector<std::string>& args, bool interactive) {
    bool help = false, version = false, list = false, json = false, resources = false, options_done = false;
    std::string unknown;  // the first option picx does not know
    std::vector<std::string> operands;
    for (const std::string& a : args) {
        if (options_done || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--resources") {
            resources = true;
        } else if (unknown.empty()) {
            unknown = a;
        }
    }
    // Help is given whatever else the command line holds.
    ConsoleCommand command;
    command.resources = resources;
    if (help || (version && unknown.empty())) {
        command.action = ConsoleCommand::kShow;
        command.text = help ? usage() : std::string("picx " PICX_VERSION "\n");
        return command;
    }
    if (!unknown.empty()) return wrong("unknown option " + unknown);
    for (const std::string& o : operands) {
        if (o.empty()) return wrong("an empty name was given as the file or the folder");
    }
    if (list && json) return wrong("give either --list or --json, not both");
    if (list || json) {
        const char* option = list ? "--list" : "--json";
        if (operands.empty()) return wrong(std::string(option) + " needs the FILE to look into");
        if (operands.size() > (list ? 1u : 2u)) {
            return wrong(list ? "--list takes one FILE and writes nothing: picx --list FILE"
                              : "--json takes one FILE and at most one FOLDER: picx --json FILE [FOLDER]");
        }
        command.action = list ? ConsoleCommand::kList : ConsoleCommand::kJson;
        command.file = operands[0];
        if (operands.size() == 2) command.folder = operands[1];
        return command;
    }
    if (operands.empty()) {
        if (!interactive) return wrong("no file and folder given, and no terminal to ask on");
        command.action = ConsoleCommand::kAsk;
        return command;
    }
    if (operands.size() == 1) return wrong("no folder given for the pictures: picx FILE FOLDER");
    if (operands.size() > 2) return wrong("give one file and one folder: picx FILE FOLDER");
    command.action = ConsoleCommand::kRun;
    command.file = operands[0];
    command.folder = operands[1];
    return command;
}

std::unique_ptr<Host> make_console_host(const ConsoleCommand& command) { return std::make_unique<ConsoleHost>(command); }

}  // namespace rtlib
