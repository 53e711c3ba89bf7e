// The console host; see host_console.h.
#include "platform/rtlib/host_console.h"

#include <cstring>
#include <list>

#include "platform/rtlib/commands.h"
#include "platform/rtlib/os.h"
#include "platform/rtlib/program.h"
#include "platform/rtlib/runtime_errors.h"
#include "platform/rtlib/units.h"

namespace rtlib {

namespace {

// The stand-ins for Windows functions are called by image code, with the
// Windows convention (the callee removes the arguments) and a stack that is
// only 4-byte aligned.
#define STDCALL __attribute__((stdcall, force_align_arg_pointer))

constexpr uint32_t kStyleIconMask = 0xF0;
constexpr uint32_t kStyleStopIcon = 0x10;
constexpr int32_t kIdOk = 1;
constexpr size_t kMaxPath = 260;

const char kUsage[] =
    "usage: picx FILE FOLDER\n"
    "       picx              on a terminal: asks for the file and the folder\n"
    "\n"
    "Writes every PNG and BMP picture stored whole inside FILE, one file per\n"
    "picture, into a new folder FOLDER/Img<n>, and says where they went.\n";

// What a console shows of a program text: UTF-8, and on Linux the program's
// `\` path separators as `/`.
std::string shown(const std::string& gbk) {
    std::string text = os::utf8_from_gbk(gbk);
#if !defined(_WIN32)
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
#endif
    return text;
}

class ConsoleHost;
ConsoleHost* g_console = nullptr;

class ConsoleHost final : public Host {
public:
    explicit ConsoleHost(const ConsoleJob& job) : job_(job) { g_console = this; }
    ~ConsoleHost() override { g_console = nullptr; }

    void open_start_window(Units&) override {}

    // One click on the window's button, as the user would: the run asks for
    // the file and the folder through the dialogs, which answer below.
    void run(Units& units) override {
        if (job_.mode == ConsoleJob::kNone) return;
        for (Unit& unit : units.units) {
            const int64_t handler = unit.kind == picx::ui::kUnitButton ? unit.handler(0) : -1;
            if (handler < 0) continue;
            run_handler(static_cast<uint32_t>(handler), 0, nullptr);
            return;
        }
    }

    void show_fatal(const std::string& utf8) override { os::write_error(utf8 + "\n"); }

    uint32_t window_handle(Unit&) override { return 0; }

    bool show_open_dialog(Units&, Unit& dialog) override {
        const std::string answer = job_.mode == ConsoleJob::kAsk ? ask("File to extract pictures from: ") : job_.file;
        if (answer.empty()) return false;
        const std::string path = to_program_path(answer);
        if (PropertyValue* file_name = find_property(dialog, kPropertyDialogFileName)) file_name->text = path;
        return true;
    }

    void* dll_function(const std::string& library, const std::string& function) override {
        if (library == "user32" && function == "MessageBoxA") return reinterpret_cast<void*>(&message_box);
        if (library == "shell32" && function == "SHBrowseForFolder") return reinterpret_cast<void*>(&browse_for_folder);
        if (library == "shell32" && function == "SHGetPathFromIDList") return reinterpret_cast<void*>(&path_from_item_list);
        return nullptr;
    }

    // 0 after the closing message, 1 after an error message or a cancel.
    int exit_status() override {
        if (job_.mode == ConsoleJob::kNone) return kExitNormal;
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

    // A console has no title bar: the stream tells what kind of message it is,
    // so the caption is not shown.
    static int32_t STDCALL message_box(uint32_t /*owner*/, const char* text, const char* /*caption*/, uint32_t style) {
        const std::string line = shown(text != nullptr ? text : "") + "\n";
        if ((style & kStyleIconMask) == kStyleStopIcon) {
            os::write_error("picx: " + line + failure_reason());
            g_console->error_shown_ = true;
        } else {
            os::write_output(line);
            g_console->message_shown_ = true;
        }
        return kIdOk;
    }

    // What the runtime knows of the file failure behind an error message, as
    // a line of its own ("picx: PATH: reason"), or nothing.
    static std::string failure_reason() {
        const FileFailure failure = take_file_failure();
        if (failure.why.empty()) return std::string();
        return "picx: " + shown(failure.path) + ": " + failure.why + "\n";
    }

    // BROWSEINFOA: hwndOwner, pidlRoot, pszDisplayName, lpszTitle, ulFlags, ...
    static uint32_t STDCALL browse_for_folder(const uint32_t* browse_info) {
        ConsoleHost& self = *g_console;
        std::string answer = self.job_.folder;
        if (self.job_.mode == ConsoleJob::kAsk) {
            const char* title = reinterpret_cast<const char*>(static_cast<uintptr_t>(browse_info[3]));
            answer = self.ask(shown(title != nullptr ? title : "") + " - folder for the pictures: ");
        }
        if (answer.empty()) return 0;
        // As the shell's dialog gives it: no separator at the end but at a root.
        while (answer.size() > 1 && (answer.back() == '/' || answer.back() == '\\')) answer.pop_back();
        const std::string path = self.to_program_path(answer);
        if (path.size() >= kMaxPath) {
            os::write_error(format_message("picx: the folder path is too long: at most %zu bytes can be chosen\n", kMaxPath - 1));
            os::exit_process(kExitUsage);
        }
        self.item_lists_.push_back(ItemList{path});
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&self.item_lists_.back()));
    }

    static int32_t STDCALL path_from_item_list(const ItemList* item_list, char* buffer) {
        if (item_list == nullptr || buffer == nullptr || item_list->path.size() >= kMaxPath) return 0;
        std::memcpy(buffer, item_list->path.c_str(), item_list->path.size() + 1);
        return 1;
    }

    std::string ask(const std::string& prompt) {
        os::write_error(prompt);
        std::string line;
        if (!os::read_line(&line)) return std::string();
        return line;
    }

    // A path the user gave, as the program holds paths; a path that cannot be
    // held ends the program with a usage error rather than naming another file.
    std::string to_program_path(const std::string& native) {
        const std::string path = os::program_path(native);
        if (path.empty()) {
            os::write_error("picx: the path \"" + native + "\" cannot be written in the program's code page (GBK)\n");
            os::exit_process(kExitUsage);
        }
        return path;
    }

    ConsoleJob job_;
    std::list<ItemList> item_lists_;  // stable addresses
    bool message_shown_ = false;
    bool error_shown_ = false;
};

}  // namespace

ConsoleJob parse_console_command_line(const std::vector<std::string>& args, bool interactive) {
    ConsoleJob job;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            os::write_output(kUsage);
            os::exit_process(kExitNormal);
        }
    }
    std::vector<std::string> operands;
    bool options_done = false;
    for (const std::string& a : args) {
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a.size() > 1 && a[0] == '-') {
            os::write_error("picx: unknown option " + a + "\n" + kUsage);
            os::exit_process(kExitUsage);
        } else {
            operands.push_back(a);
        }
    }
    if (operands.empty()) {
        if (!interactive) {
            os::write_error(std::string("picx: no file and folder given, and no terminal to ask on\n") + kUsage);
            os::exit_process(kExitUsage);
        }
        job.mode = ConsoleJob::kAsk;
        return job;
    }
    if (operands.size() != 2 || operands[0].empty() || operands[1].empty()) {
        os::write_error(std::string("picx: give one file and one folder\n") + kUsage);
        os::exit_process(kExitUsage);
    }
    job.mode = ConsoleJob::kGiven;
    job.file = operands[0];
    job.folder = operands[1];
    return job;
}

std::unique_ptr<Host> make_console_host(const ConsoleJob& job) { return std::make_unique<ConsoleHost>(job); }

}  // namespace rtlib
