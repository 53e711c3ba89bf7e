// The window host; see host_win32.h.
//
// The main window stands at the window unit's position with its size as the
// window's outer size. Each drawn unit becomes a child control at its position
// in the main window's client area: a label a static control (several lines
// when its settings say the text wraps), the edit box an edit control, the
// button a push button. The common dialog is not drawn; it lives only as the
// file dialog it shows. Units with a font block get that font, the others the
// system's message font in the GB2312 character set, so that the font mapper
// picks a face that holds the program's Chinese on any code page. Where the
// system's own fonts would show the program's texts as boxes (its caption
// font, its message boxes' and folder dialog's fonts, on a Western code page
// under Wine), the host gives those texts such fonts too (win32_texts.h).
//
// Texts: every text of the program (the form's, the paths it builds, what it
// hands the DLL commands) is GBK with the runtime's mapped codes
// (program_text.h), and goes to the wide functions through text::wide, so it
// shows correctly whatever the system's code page. The DLL commands that take
// texts (MessageBoxA, SHBrowseForFolder, SHGetPathFromIDList) resolve to
// stand-ins here that call the wide functions; names the user chooses or types
// come back as program paths through text::program_path.
//
// Started with one file (dropped on picx.exe, or "Open with"), the host starts
// the run for it once the window is shown: the run's first file dialog is
// answered with that file without being shown. Several files or folders
// dropped on it are that run's inputs, a batch into one output folder.
//
// Keyboard: Tab and Shift+Tab move between the edit box, the button and then
// the link, a label that binds a click (the loop hands keys to
// IsDialogMessage); Enter or Space on the button clicks it, on the link opens
// it; Esc, like the close box, asks whether to stop a run that works, and
// does nothing otherwise.
//
// Events: a click on a button raises its event 0; a click on a label's text,
// where the label binds event -1, raises that event with three arguments: the
// click's x and y within the label and the key state (1 Shift, 2 Ctrl, 4 Alt);
// Enter or Space on it raises it at 0, 0. The window's event 0 is raised once,
// as the first message the loop handles after the window has been shown. A
// handler runs to its end inside the message that raised it, on the GUI
// thread; while it runs the picture passes, the window's waiting messages are
// handled between their steps (see "while a run works"), so it repaints,
// moves and shows the run's progress in its title, and events it would raise
// meanwhile are dropped.
#include <windows.h>
#include <commdlg.h>
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/hosts/host_win32.h"
#include "platform/hosts/win32_texts.h"
#include "platform/hosts/window_texts.h"
#include "platform/pictures/picture_rules.h"
#include "platform/runtime/helper_table.h"
#include "platform/runtime/program.h"
#include "platform/runtime/run.h"
#include "platform/runtime/units.h"
#include "platform/system/files.h"
#include "platform/system/os.h"
#include "platform/system/program_text.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // this module's own base

namespace rtlib {

namespace {

// comdlg32 and ole32 serve only the window, and loading them with what they
// load in turn is most of the module's start-up under Wine; so they are not
// imported but loaded when the window first calls them. Null when the system
// has no such function.
template <typename Function>
Function late_bound(const wchar_t* library, const char* name) {
    HMODULE module = LoadLibraryW(library);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HRESULT ole_initialize() {
    static const auto f = late_bound<HRESULT(WINAPI*)(LPVOID)>(L"ole32.dll", "OleInitialize");
    return f != nullptr ? f(nullptr) : E_NOTIMPL;
}

void ole_uninitialize() {
    static const auto f = late_bound<void(WINAPI*)()>(L"ole32.dll", "OleUninitialize");
    if (f != nullptr) f();
}

void co_task_mem_free(void* p) {
    static const auto f = late_bound<void(WINAPI*)(LPVOID)>(L"ole32.dll", "CoTaskMemFree");
    if (f != nullptr) f(p);
}

BOOL get_open_file_name(OPENFILENAMEW* request) {
    static const auto f = late_bound<BOOL(WINAPI*)(OPENFILENAMEW*)>(L"comdlg32.dll", "GetOpenFileNameW");
    return f != nullptr && f(request);
}

namespace ui = picx::ui;

constexpr int32_t kEventClick = 0;        // a button's click
constexpr int32_t kEventLabelClick = -1;  // a click on a label
constexpr int32_t kEventWindowShown = 0;  // the window's event
// Raises the window's event once the message loop runs.
constexpr UINT kMessageWindowShown = WM_APP + 1;
// Starts the run for the file the program was started with.
constexpr UINT kMessageStartRun = WM_APP + 2;
// How long the run for a start file waits for the window to become active.
constexpr UINT kStartRunTimer = 1;
constexpr UINT kActivationWaitMs = 2000;
// Control ids stay clear of IDOK and IDCANCEL, which IsDialogMessage sends
// the window for Enter and Escape.
constexpr int kFirstControlId = 100;
constexpr DWORD kMainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
const wchar_t kWindowClass[] = L"RtlibWindow";

constexpr size_t kMaxPath = 260;  // the program's folder buffer, its NUL included

// A program text (GBK with this run's mapped codes) for the wide functions.
std::wstring program_wide(const std::string& program) { return text::wide(text::ProgramText(program)); }

// "EXE|*.exe|DLL|*.dll" as the file dialog takes it: each part followed by a
// NUL, and one more at the end. Split after conversion, since a GBK character's
// second byte may be '|'. A description without its pattern is dropped.
std::wstring dialog_filter(const std::string& gbk) {
    std::vector<std::wstring> parts(1);
    for (wchar_t c : program_wide(gbk)) {
        if (c == L'|') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() % 2 != 0) parts.pop_back();
    std::wstring out;
    for (const std::wstring& p : parts) {
        out += p;
        out += L'\0';
    }
    if (!out.empty()) out += L'\0';
    return out;
}

LOGFONTW wide_font(const ui::LogFont& f) {
    LOGFONTW w = {};
    w.lfHeight = f.height;
    w.lfWidth = f.width;
    w.lfEscapement = f.escapement;
    w.lfOrientation = f.orientation;
    w.lfWeight = f.weight;
    w.lfItalic = f.italic;
    w.lfUnderline = f.underline;
    w.lfStrikeOut = f.strike_out;
    w.lfCharSet = f.char_set;
    w.lfOutPrecision = f.out_precision;
    w.lfClipPrecision = f.clip_precision;
    w.lfQuality = f.quality;
    w.lfPitchAndFamily = f.pitch_and_family;
    // The face ends at its NUL; the bytes after it carry no meaning.
    const auto end = static_cast<size_t>(std::find(f.face.begin(), f.face.end(), uint8_t(0)) - f.face.begin());
    const std::wstring face = program_wide(std::string(reinterpret_cast<const char*>(f.face.data()), end));
    face.copy(w.lfFaceName, LF_FACESIZE - 1);
    return w;
}

COLORREF colour_or(uint32_t colour, COLORREF fallback) {
    return colour == ui::kDefaultColour ? fallback : static_cast<COLORREF>(colour);
}

// The key state of a click, as handlers get it.
uint32_t key_state() {
    uint32_t keys = 0;
    if (GetKeyState(VK_SHIFT) < 0) keys |= 1;
    if (GetKeyState(VK_CONTROL) < 0) keys |= 2;
    if (GetKeyState(VK_MENU) < 0) keys |= 4;
    return keys;
}

// A drawn unit and what the host made of it.
struct Control {
    Unit* unit = nullptr;
    HWND window = nullptr;
    COLORREF text_colour = 0;
    COLORREF background = 0;
    HBRUSH brush = nullptr;  // the background's; owned when the label has a colour of its own
    bool owns_brush = false;
    bool clickable = false;  // a label that binds the click event: a link
    std::wstring shown;      // the text last put into the control
    WNDPROC system_procedure = nullptr;  // a link's, which the host's own comes before
};

// A unit's text, as the form gives it.
std::wstring form_text(Unit& unit) {
    const PropertyValue* value = find_property(unit, kPropertyText);
    return value != nullptr && value->is_text ? program_wide(value->text) : std::wstring();
}

class WindowHost;
WindowHost* g_host = nullptr;

class WindowHost final : public Host {
public:
    explicit WindowHost(const std::vector<std::string>& start_paths)
        : error_caption_(wide_from_utf8(kErrorCaption)), out_of_memory_text_(wide_from_utf8(kOutOfMemoryText)) {
        g_host = this;
        if (start_paths.empty()) return;
        start_file_ = start_paths[0];
        // One file is a run of its own; several, or a folder, a batch.
        for (const std::string& path : start_paths) start_options_.inputs.push_back(ProgramText(path));
    }

    ~WindowHost() override {
        if (main_ != nullptr && IsWindow(main_)) DestroyWindow(main_);
        release_item_lists();
        for (Control& c : controls_) {
            if (c.owns_brush) DeleteObject(c.brush);
        }
        if (owns_window_brush_) DeleteObject(window_brush_);
        for (HFONT f : fonts_) DeleteObject(f);
        if (com_ready_) ole_uninitialize();
        g_host = nullptr;
    }

    void open_start_window(Units& units) override {
        units_ = &units;
        // The shell's folder dialog, which the program calls as a DLL command,
        // needs a single-threaded apartment on this thread.
        com_ready_ = SUCCEEDED(ole_initialize());
        Unit* window = units.window_unit();
        if (window == nullptr) fatal_error("the start window has no window unit");
        register_window_class();
        default_font_ = message_font();

        owns_window_brush_ = window->window.background != ui::kDefaultColour;
        window_background_ = colour_or(window->window.background, GetSysColor(COLOR_BTNFACE));
        window_brush_ = owns_window_brush_ ? CreateSolidBrush(window_background_) : GetSysColorBrush(COLOR_BTNFACE);

        main_ = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, form_text(*window).c_str(), kMainWindowStyle,
                                window->left, window->top, window->width, window->height, nullptr, nullptr,
                                module(), nullptr);
        if (main_ == nullptr) {
            fatal_error(format_message("the main window cannot be created (error %lu)", GetLastError()));
        }
        window->native = main_;

        controls_.reserve(units.units.size());
        for (size_t i = 0; i < units.units.size(); ++i) {
            Unit& unit = units.units[i];
            if (unit.drawn() && unit.kind != ui::kUnitWindow) create_control(unit, kFirstControlId + int(i));
        }
        // Links come after the other controls in the focus order.
        for (const Control& c : controls_) {
            if (c.clickable) SetWindowPos(c.window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        for (const Control& c : controls_) {
            if ((c.unit->flags & ui::kUnitFocusable) != 0) {
                focus_ = c.window;
                break;
            }
        }
        caption_.fit(window_text(main_));
        ShowWindow(main_, SW_SHOWNORMAL);
        UpdateWindow(main_);
        if (focus_ != nullptr) SetFocus(focus_);
        PostMessageW(main_, kMessageWindowShown, 0, 0);
    }

    // Until the window is closed.
    void run(Units&) override {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            // Tab and the arrow keys move between the controls, as in a dialog.
            if (main_ != nullptr && IsDialogMessageW(main_, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        main_ = nullptr;
    }

    // The runtime's own words go to standard error; the window says it in
    // its language.
    void show_fatal(const std::string& utf8) override {
        os::write_error(utf8 + "\n");
        error_box(kInternalErrorText);
    }

    // Nothing is allocated here: the texts were made with the host.
    void show_out_of_memory() override {
        HWND owner = main_ != nullptr && IsWindow(main_) ? main_ : nullptr;
        MessageBoxW(owner, out_of_memory_text_.c_str(), error_caption_.c_str(), MB_OK | MB_ICONERROR);
    }

    uint32_t window_handle(Unit& unit) override {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unit.native));
    }

    // Mode 0, the only one the program sets, is the only mode: pick one
    // existing file to open.
    bool show_open_dialog(Units&, Unit& dialog) override {
        PropertyValue* filter = find_property(dialog, kPropertyDialogFilter);
        PropertyValue* file_name = find_property(dialog, kPropertyDialogFileName);
        if (filter == nullptr || file_name == nullptr) fatal_error("ShowOpenDialog: the unit is no common dialog");
        if (!start_file_.empty()) {
            file_name->text = start_file_;
            start_file_.clear();
            return true;
        }
        const std::wstring filters = dialog_filter(filter->text);
        std::vector<wchar_t> file(32768, L'\0');
        OPENFILENAMEW request = {};
        request.lStructSize = sizeof request;
        request.hwndOwner = main_;
        request.lpstrFilter = filters.empty() ? nullptr : filters.c_str();
        request.nFilterIndex = 1;
        request.lpstrFile = file.data();
        request.nMaxFile = DWORD(file.size());
        request.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_HIDEREADONLY;
        if (!get_open_file_name(&request)) return false;
        return carried_path(file.data(), &file_name->text);
    }

    // The functions that take the program's texts are the wide ones, behind
    // stand-ins that convert; any other resolves to the system's own.
    void* dll_function(const std::string& library, const std::string& function) override {
        if (lstrcmpiA(library.c_str(), "user32") == 0 && function == "MessageBoxA") {
            return reinterpret_cast<void*>(&message_box);
        }
        if (lstrcmpiA(library.c_str(), "shell32") == 0) {
            if (function == "SHBrowseForFolder" || function == "SHBrowseForFolderA") {
                return reinterpret_cast<void*>(&browse_for_folder);
            }
            if (function == "SHGetPathFromIDList" || function == "SHGetPathFromIDListA") {
                return reinterpret_cast<void*>(&path_from_item_list);
            }
        }
        HMODULE dll = LoadLibraryA((library + ".dll").c_str());
        if (dll == nullptr) return nullptr;
        return reinterpret_cast<void*>(GetProcAddress(dll, function.c_str()));
    }

    void property_written(Unit& unit, int32_t property) override {
        if (property != kPropertyText || unit.native == nullptr) return;
        const PropertyValue* value = find_property(unit, property);
        if (value == nullptr || !value->is_text) return;
        const std::wstring text = program_wide(value->text);
        if (unit.native == main_) caption_.fit(text);
        SetWindowTextW(static_cast<HWND>(unit.native), text.c_str());
        if (Control* c = control_of(static_cast<HWND>(unit.native))) c->shown = text;
    }

    // The edit box shows what the user typed, if anything: that becomes its text.
    void property_reading(Unit& unit, int32_t property) override {
        if (unit.kind != ui::kUnitEditBox || property != kPropertyText) return;
        Control* c = control_of(static_cast<HWND>(unit.native));
        PropertyValue* value = find_property(unit, property);
        if (c == nullptr || value == nullptr) return;
        const std::wstring now = window_text(c->window);
        if (now == c->shown) return;  // unchanged: keep the exact bytes written
        if (carried_path(now, &value->text)) c->shown = now;
    }

    // --- while a run works ----------------------------------------------------
    // The window stays live: its messages are handled here, between the
    // run's steps, and once the run has taken a second its title says how far
    // it has come. A click of the close box or Esc asks whether to stop.
    void run_progress(const RunProgress& progress) override {
        const uint64_t now = os::monotonic_milliseconds();
        if (run_.started == 0) run_.started = now;
        handle_waiting_messages();
        if (now < run_.started + kQuietRunMs || now < run_.next_title || main_ == nullptr) return;
        run_.next_title = now + kTitleEveryMs;
        if (!run_.title_shown) run_.title = window_text(main_);
        run_.title_shown = true;
        const unsigned percent =
            progress.bytes_total == 0 ? 100u : unsigned(std::min<uint64_t>(100, progress.bytes_done * 100 / progress.bytes_total));
        const std::string title = progress_title(utf8_from_wide(run_.title), kind_label(progress.kind), percent,
                                                 progress.pictures, progress.files_done, progress.files_total);
        SetWindowTextW(main_, wide_from_utf8(title).c_str());
    }

    // Asked between pictures: the window's messages are looked at now and
    // then, so that a stop asked for is heard after the picture written last.
    bool stop_requested() override {
        const uint64_t now = os::monotonic_milliseconds();
        if (!run_.stop && now >= run_.next_look) {
            run_.next_look = now + kLookEveryMs;
            handle_waiting_messages();
        }
        return run_.stop;
    }

private:
    static HINSTANCE module() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

    // A run that ends within this long shows nothing new.
    static constexpr uint64_t kQuietRunMs = 1000;
    static constexpr uint64_t kTitleEveryMs = 250;
    static constexpr uint64_t kLookEveryMs = 50;

    // What the host keeps of the run of the handler now running.
    struct RunState {
        uint64_t started = 0;       // monotonic milliseconds at its first progress report
        uint64_t next_title = 0, next_look = 0;
        bool title_shown = false;   // the title says how far the run has come,
        std::wstring title;         // and this is what it said before
        bool working = false;       // its messages are being handled between its steps
        bool asking = false;        // the stop question is shown
        bool stop = false;          // the user asked to stop
    };

    // A format by its table's label; the resource table in the window's words.
    static const char* kind_label(int32_t kind) {
        picx::pictures::Format format;
        if (picx::pictures::format_of_kind(kind, &format)) return picx::pictures::format_info(format).label;
        return kind == picx::kPictureResources ? "资源" : "";
    }

    // Messages that came while the run worked: painting, moves, the close box
    // and keys. A handler they would start is dropped (see deliver).
    void handle_waiting_messages() {
        if (main_ == nullptr || run_.working) return;
        run_.working = true;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(int(message.wParam));
                break;
            }
            if (IsDialogMessageW(main_, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        run_.working = false;
    }

    // The close box or Esc while a run works: stop it?
    void ask_to_stop() {
        if (run_.asking || run_.stop) return;
        run_.asking = true;
        const std::wstring caption = run_.title_shown ? run_.title : window_text(main_);
        const int answer = show_message_box(main_, wide_from_utf8(kStopQuestion).c_str(), caption.c_str(),
                                            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, BoxText::kMessage);
        run_.asking = false;
        run_.stop = answer == IDYES;
    }

    // The title as it was before the run showed its progress in it.
    void restore_title() {
        if (!run_.title_shown || main_ == nullptr) return;
        SetWindowTextW(main_, run_.title.c_str());
        run_.title_shown = false;
    }

    // An error message box of the runtime's own, owned by the main window.
    void error_box(const std::string& utf8) {
        HWND owner = main_ != nullptr && IsWindow(main_) ? main_ : nullptr;
        show_message_box(owner, wide_from_utf8(utf8).c_str(), error_caption_.c_str(), MB_OK | MB_ICONERROR,
                         BoxText::kMessage);
    }

    // A choice of the user's the runtime cannot take: the runtime's words on
    // standard error, the window's in the box.
    void refuse(const std::string& utf8, const std::string& window_utf8) {
        os::write_error("rtlib: " + utf8 + "\n");
        error_box(window_utf8);
    }

    // A name the user chose or typed, as the program holds paths; false (after
    // saying so) when this run's mapped codes are used up.
    bool carried_path(const std::wstring& chosen, std::string* path) {
        text::ProgramText carried;
        if (text::program_path(text::NativePath{chosen}, &carried)) {
            *path = carried.bytes;
            return true;
        }
        refuse(format_message("This path cannot be used: this run's paths hold more than %zu different characters "
                              "that code page 936 lacks.",
                              text::kMappedCodes),
               uncarried_path_text(text::kMappedCodes));
        return false;
    }

    // The program's message. At the end of a run the window adds what the
    // program does not say: why an error came, a batch's counts, a stop's.
    static int RTLIB_CALLED_FROM_IMAGE message_box(HWND owner, const char* text, const char* caption, UINT style) {
        return guarded("MessageBoxA", [&] {
            std::wstring wide_text = text != nullptr ? program_wide(text) : std::wstring();
            const std::wstring wide_caption = caption != nullptr ? program_wide(caption) : std::wstring();
            if (g_host->in_handler_) {
                g_host->restore_title();
                RunOutcome outcome = current_run().outcome();
                // What the system says of the file now, as the console does.
                if (!outcome.unreadable.empty()) {
                    if (os::Failure now = os::read_problem(outcome.unreadable)) outcome.read_failure = now;
                }
                wide_text += wide_from_utf8(run_message_lines(outcome, (style & MB_ICONMASK) == MB_ICONHAND));
            }
            return show_message_box(owner, text != nullptr || !wide_text.empty() ? wide_text.c_str() : nullptr,
                                    caption != nullptr ? wide_caption.c_str() : nullptr, style, BoxText::kMessage);
        });
    }

    // The program's BROWSEINFOA, shown through the wide dialog. The folder
    // dialog's item list is the caller's to release, and the program does
    // not: the host keeps it and releases it once the handler that asked for
    // it has returned.
    static void* RTLIB_CALLED_FROM_IMAGE browse_for_folder(BROWSEINFOA* info) {
        return guarded("SHBrowseForFolder", [&] { return g_host->choose_folder(info); });
    }

    void* choose_folder(BROWSEINFOA* info) {
        if (info == nullptr) return nullptr;
        BROWSEINFOW request = {};
        request.hwndOwner = info->hwndOwner;
        request.pidlRoot = info->pidlRoot;
        wchar_t display_name[MAX_PATH] = {};
        request.pszDisplayName = info->pszDisplayName != nullptr ? display_name : nullptr;
        const std::wstring title = info->lpszTitle != nullptr ? program_wide(info->lpszTitle) : std::wstring();
        request.lpszTitle = info->lpszTitle != nullptr ? title.c_str() : nullptr;
        request.ulFlags = info->ulFlags;
        FolderDialog dialog;
        dialog.program_callback = info->lpfn;  // the program passes none
        dialog.program_data = info->lParam;
        dialog.title = title;
        request.lpfn = &folder_dialog_event;
        request.lParam = reinterpret_cast<LPARAM>(&dialog);
        PIDLIST_ABSOLUTE items = SHBrowseForFolderW(&request);
        if (dialog.font != nullptr) DeleteObject(dialog.font);
        info->iImage = request.iImage;
        if (info->pszDisplayName != nullptr) {
            text::ProgramText name;
            if (items == nullptr || !text::program_path(text::NativePath{display_name}, &name) || name.bytes.size() >= kMaxPath) {
                name.bytes.clear();
            }
            std::memcpy(info->pszDisplayName, name.bytes.c_str(), name.bytes.size() + 1);
        }
        if (items != nullptr) item_lists_.push_back(items);
        return items;
    }

    struct FolderDialog {
        BFFCALLBACK program_callback = nullptr;
        LPARAM program_data = 0;
        std::wstring title;
        HFONT font = nullptr;  // owned: the instruction's, where the dialog's own shows boxes
    };

    // The folder dialog's events: once it is made, its instruction (the
    // program's title) gets a font that holds its characters where the
    // dialog's own would show boxes. Every event goes on to the program's
    // callback, when it gave one.
    static int CALLBACK folder_dialog_event(HWND window, UINT message, LPARAM l, LPARAM data) {
        FolderDialog& dialog = *reinterpret_cast<FolderDialog*>(data);
        HWND instruction = message == BFFM_INITIALIZED && !dialog.title.empty() ? find_static(window, dialog.title) : nullptr;
        if (instruction != nullptr) {
            HFONT shown = reinterpret_cast<HFONT>(SendMessageW(instruction, WM_GETFONT, 0, 0));
            const LOGFONTW font = logical_font(shown != nullptr ? shown : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
            if (!shows_text(font, dialog.title)) {
                dialog.font = program_font(font);
                SendMessageW(instruction, WM_SETFONT, reinterpret_cast<WPARAM>(dialog.font), TRUE);
            }
        }
        return dialog.program_callback != nullptr ? dialog.program_callback(window, message, l, dialog.program_data) : 0;
    }

    // The static control of `dialog` that shows `text`, at any depth.
    static HWND find_static(HWND dialog, const std::wstring& text) {
        struct Search {
            const std::wstring* text;
            HWND found;
            static BOOL CALLBACK each(HWND child, LPARAM context) {
                Search& search = *reinterpret_cast<Search*>(context);
                wchar_t window_class[16] = L"";
                GetClassNameW(child, window_class, 16);
                if (lstrcmpiW(window_class, L"Static") != 0 || window_text(child) != *search.text) return TRUE;
                search.found = child;
                return FALSE;
            }
        };
        Search search = {&text, nullptr};
        EnumChildWindows(dialog, &Search::each, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // The folder's path into the program's 260-byte buffer. A path that does
    // not fit is refused with a message, never cut: the run then has no folder.
    static BOOL RTLIB_CALLED_FROM_IMAGE path_from_item_list(PCIDLIST_ABSOLUTE items, char* buffer) {
        return guarded("SHGetPathFromIDList", [&] { return g_host->folder_path(items, buffer); });
    }

    BOOL folder_path(PCIDLIST_ABSOLUTE items, char* buffer) {
        if (items == nullptr || buffer == nullptr) return FALSE;
        wchar_t chosen[32768];
        if (!SHGetPathFromIDListEx(items, chosen, 32768, GPFIDL_DEFAULT)) return FALSE;
        std::string path;
        if (!carried_path(chosen, &path)) return FALSE;
        if (path.size() >= kMaxPath) {
            const std::string shown = text::utf8(text::ProgramText(path));
            refuse(format_message("The folder path is too long: at most %zu bytes can be chosen, and \"%s\" "
                                  "takes %zu in the program's code page.",
                                  kMaxPath - 1, shown.c_str(), path.size()),
                   folder_too_long_text(shown, path.size(), kMaxPath - 1));
            return FALSE;
        }
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        return TRUE;
    }

    void register_window_class() {
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = &window_procedure;
        c.hInstance = module();
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.lpszClassName = kWindowClass;
        // The executable's own icon: its first icon group.
        HMODULE program_file = GetModuleHandleW(nullptr);
        EnumResourceNamesW(program_file, reinterpret_cast<LPCWSTR>(RT_GROUP_ICON), &first_icon_group,
                           reinterpret_cast<LONG_PTR>(&c));
        if (!RegisterClassExW(&c) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            fatal_error(format_message("the window class cannot be registered (error %lu)", GetLastError()));
        }
    }

    static BOOL CALLBACK first_icon_group(HMODULE file, LPCWSTR, LPWSTR name, LONG_PTR context) {
        WNDCLASSEXW& c = *reinterpret_cast<WNDCLASSEXW*>(context);
        c.hIcon = static_cast<HICON>(LoadImageW(file, name, IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                                GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
        c.hIconSm = static_cast<HICON>(LoadImageW(file, name, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                  GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
        return FALSE;
    }

    // The system's message font in the program's character set.
    HFONT message_font() {
        if (HFONT f = program_font(system_metrics().lfMessageFont)) {
            fonts_.push_back(f);
            return f;
        }
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }

    // A unit's own font. One whose face the system lacks is left to the font
    // mapper, which under Wine weighs the character set alone on some code
    // pages and so draws a fixed-pitch font in a proportional face there: it
    // gets the system's first face of its character set and pitch instead,
    // the same on every code page.
    HFONT font_of(const std::optional<ui::LogFont>& font) {
        if (!font) return default_font_;
        LOGFONTW w = wide_font(*font);
        const BYTE pitch = w.lfPitchAndFamily & 3;
        if (pitch != DEFAULT_PITCH && !has_face(w)) {
            const std::wstring face = first_face(w.lfCharSet, pitch);
            if (!face.empty()) set_face(&w, face);
        }
        HFONT f = CreateFontIndirectW(&w);
        if (f == nullptr) return default_font_;
        fonts_.push_back(f);
        return f;
    }

    void create_control(Unit& unit, int id) {
        Control c;
        c.unit = &unit;
        const wchar_t* window_class = nullptr;
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD extended = 0;
        HFONT font = default_font_;
        if ((unit.flags & ui::kUnitFocusable) != 0) style |= WS_TABSTOP;
        switch (unit.kind) {
            case ui::kUnitLabel:
                window_class = L"Static";
                style |= SS_NOPREFIX | (unit.label.wraps ? SS_LEFT : SS_LEFTNOWORDWRAP);
                c.clickable = unit.handler(kEventLabelClick) >= 0;
                if (c.clickable) style |= SS_NOTIFY | WS_TABSTOP;
                font = font_of(unit.label.font);
                c.text_colour = colour_or(unit.label.text_colour, GetSysColor(COLOR_WINDOWTEXT));
                // A label on the default background shows its parent's.
                c.owns_brush = unit.label.background != ui::kDefaultColour;
                c.background = colour_or(unit.label.background, window_background_);
                c.brush = c.owns_brush ? CreateSolidBrush(c.background) : window_brush_;
                break;
            case ui::kUnitButton:
                window_class = L"Button";
                style |= BS_PUSHBUTTON;
                font = font_of(unit.button.font);
                break;
            case ui::kUnitEditBox:
                window_class = L"Edit";
                style |= ES_AUTOHSCROLL;
                extended = WS_EX_CLIENTEDGE;
                break;
            default:
                return;  // nothing to draw
        }
        c.shown = form_text(unit);
        c.window = CreateWindowExW(extended, window_class, c.shown.c_str(), style, unit.left, unit.top, unit.width,
                                   unit.height, main_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), module(),
                                   nullptr);
        if (c.window == nullptr) {
            fatal_error(format_message("unit 0x%08x cannot be shown (error %lu)", unit.id, GetLastError()));
        }
        SendMessageW(c.window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        unit.native = c.window;
        if (c.clickable) {
            c.system_procedure = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(c.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&link_procedure)));
        }
        controls_.push_back(std::move(c));
    }

    // The run for the file the program was started with: a click on the
    // first button that binds one, as the console host does.
    void start_run() {
        for (Unit& unit : units_->units) {
            if (unit.kind == ui::kUnitButton && unit.handler(kEventClick) >= 0) {
                deliver(unit, kEventClick, nullptr, 0, start_options_);
                break;
            }
        }
        start_file_.clear();  // a run that asked no file leaves it unused
        start_options_ = RunOptions();
    }

    Control* control_of(HWND window) {
        if (window == nullptr) return nullptr;
        for (Control& c : controls_) {
            if (c.window == window) return &c;
        }
        return nullptr;
    }

    // A link opened from the keyboard: its click event, at the label's top
    // left.
    void open_link(Control& link) {
        const uint32_t args[] = {0, 0, key_state()};
        deliver(*link.unit, kEventLabelClick, args, 3);
    }

    // Where a label's text stands in it, as the static control draws it:
    // from its top left, on one line or wrapped at its width.
    static RECT text_extent(HWND label) {
        RECT area;
        GetClientRect(label, &area);
        const std::wstring text = window_text(label);
        const bool wraps = (GetWindowLongW(label, GWL_STYLE) & SS_TYPEMASK) == SS_LEFT;
        RECT extent = {0, 0, area.right, 0};
        HDC dc = GetDC(label);
        const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
        DrawTextW(dc, text.c_str(), -1, &extent,
                  DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
        SelectObject(dc, old);
        ReleaseDC(label, dc);
        IntersectRect(&extent, &extent, &area);
        return extent;
    }

    // A link: the static control as the system draws it, which takes neither
    // the keyboard nor a focus cue, so the host adds them. Tab reaches it
    // (WS_TABSTOP), the focus shows as a dotted frame around its text, Space
    // opens it (Enter does through the window's IDOK), and the mouse finds it
    // on its text only: elsewhere in the label a click goes to the window.
    static LRESULT CALLBACK link_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        Control* link = g_host != nullptr ? g_host->control_of(window) : nullptr;
        if (link == nullptr || link->system_procedure == nullptr) return DefWindowProcW(window, message, w, l);
        const WNDPROC system = link->system_procedure;
        switch (message) {
            case WM_NCHITTEST: {
                POINT at = {static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
                ScreenToClient(window, &at);
                const RECT text = text_extent(window);
                if (!PtInRect(&text, at)) return HTTRANSPARENT;
                break;
            }
            case WM_KEYUP:
                if (w == VK_SPACE) {
                    g_host->open_link(*link);
                    return 0;
                }
                break;
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
                InvalidateRect(window, nullptr, TRUE);
                break;
            case WM_PAINT: {
                const LRESULT result = CallWindowProcW(system, window, message, w, l);
                if (GetFocus() == window) {
                    // Around the text, inside the label (whose text starts at its left edge).
                    RECT frame = text_extent(window);
                    frame.right += 1;
                    frame.bottom += 1;
                    HDC dc = GetDC(window);
                    DrawFocusRect(dc, &frame);
                    ReleaseDC(window, dc);
                }
                return result;
            }
            case WM_NCDESTROY:
                SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(system));
                link->system_procedure = nullptr;
                break;
            default:
                break;
        }
        return CallWindowProcW(system, window, message, w, l);
    }

    // Runs the unit's handler for `event`, if it binds one, and releases what
    // the handler's Windows calls left to the host.
    // The start's run takes the files the program was started with.
    void deliver(Unit& unit, int32_t event, const uint32_t* args, int32_t count, const RunOptions& options = RunOptions()) {
        const int64_t handler = unit.handler(event);
        // NOTE: handlers are not written to nest; an event raised from a
        // nested dialog's message loop (or between a run's steps) while one
        // runs is dropped.
        if (handler < 0 || in_handler_) return;
        in_handler_ = true;
        run_ = RunState();
        run_handler(static_cast<uint32_t>(handler), count, args, options);
        restore_title();
        in_handler_ = false;
        release_item_lists();
    }

    void release_item_lists() {
        if (item_lists_.empty()) return;
        for (void* items : item_lists_) co_task_mem_free(items);
        trace(format_message("released %zu item list%s of the folder dialog", item_lists_.size(),
                             item_lists_.size() == 1 ? "" : "s"));
        item_lists_.clear();
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (g_host != nullptr) return g_host->handle(window, message, w, l);
        return DefWindowProcW(window, message, w, l);
    }

    LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l) {
        switch (message) {
            case kMessageWindowShown:
                if (Unit* unit = units_->window_unit()) deliver(*unit, kEventWindowShown, nullptr, 0);
                // The run's dialogs open once the window is active: a dialog
                // opened before would lose the focus to it when it becomes so.
                if (!start_file_.empty()) {
                    if (GetActiveWindow() == main_) {
                        PostMessageW(main_, kMessageStartRun, 0, 0);
                    } else {
                        SetForegroundWindow(main_);
                        SetTimer(main_, kStartRunTimer, kActivationWaitMs, nullptr);
                    }
                }
                return 0;
            case WM_TIMER:
                if (w != kStartRunTimer) break;
                KillTimer(main_, kStartRunTimer);
                PostMessageW(main_, kMessageStartRun, 0, 0);
                return 0;
            case kMessageStartRun:
                if (!start_file_.empty()) start_run();
                return 0;
            case WM_COMMAND: {
                // Enter: IsDialogMessage asks for IDOK, since the window names
                // no default button. On the button it is a click, on a link
                // it opens it; elsewhere, as Esc's IDCANCEL, nothing.
                if (l == 0) {
                    if (LOWORD(w) == IDCANCEL && run_.working) ask_to_stop();
                    Control* focused = control_of(GetFocus());
                    if (LOWORD(w) == IDOK && focused != nullptr && focused->unit->kind == ui::kUnitButton) {
                        deliver(*focused->unit, kEventClick, nullptr, 0);
                    } else if (LOWORD(w) == IDOK && focused != nullptr && focused->clickable) {
                        open_link(*focused);
                    }
                    return 0;
                }
                Control* c = control_of(reinterpret_cast<HWND>(l));
                if (c == nullptr) return 0;
                if (c->unit->kind == ui::kUnitButton && HIWORD(w) == BN_CLICKED) {
                    deliver(*c->unit, kEventClick, nullptr, 0);
                } else if (c->clickable && HIWORD(w) == STN_CLICKED) {
                    const DWORD at = GetMessagePos();
                    POINT p = {static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
                    ScreenToClient(c->window, &p);
                    const uint32_t args[] = {static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y), key_state()};
                    deliver(*c->unit, kEventLabelClick, args, 3);
                }
                return 0;
            }
            case WM_CTLCOLORSTATIC: {
                Control* c = control_of(reinterpret_cast<HWND>(l));
                if (c == nullptr || c->brush == nullptr) break;
                HDC dc = reinterpret_cast<HDC>(w);
                SetTextColor(dc, c->text_colour);
                SetBkColor(dc, c->background);
                return reinterpret_cast<LRESULT>(c->brush);
            }
            case WM_ERASEBKGND: {
                RECT area;
                GetClientRect(window, &area);
                FillRect(reinterpret_cast<HDC>(w), &area, window_brush_);
                return 1;
            }
            case WM_SETCURSOR: {
                Control* c = control_of(reinterpret_cast<HWND>(w));
                if (c != nullptr && c->clickable && LOWORD(l) == HTCLIENT) {
                    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
                    return TRUE;
                }
                break;
            }
            case WM_ACTIVATE:
                if (LOWORD(w) != WA_INACTIVE && !start_file_.empty() && !in_handler_ && KillTimer(main_, kStartRunTimer)) {
                    PostMessageW(main_, kMessageStartRun, 0, 0);
                }
                // Keyboard focus comes back to the control that had it, as in a
                // dialog; not while a dialog of a handler holds the window
                // disabled, which would take the focus from that dialog.
                if (LOWORD(w) == WA_INACTIVE) {
                    HWND focus = GetFocus();
                    if (focus != nullptr && IsChild(window, focus)) focus_ = focus;
                } else if (focus_ != nullptr && HIWORD(w) == 0 && IsWindowEnabled(window)) {
                    SetFocus(focus_);
                    return 0;
                }
                break;
            case WM_NCPAINT:
            case WM_NCACTIVATE:
            case WM_SETTEXT: {
                const LRESULT result = DefWindowProcW(window, message, w, l);
                caption_.handled(window, message, w);
                return result;
            }
            case WM_CLOSE:
                // A handler that runs keeps its window; a run may be stopped.
                if (!in_handler_) {
                    DestroyWindow(window);
                } else if (run_.working) {
                    ask_to_stop();
                }
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                return 0;
            default:
                break;
        }
        return DefWindowProcW(window, message, w, l);
    }

    Units* units_ = nullptr;
    HWND main_ = nullptr;
    HWND focus_ = nullptr;
    std::vector<Control> controls_;
    HFONT default_font_ = nullptr;
    CaptionText caption_;  // the main window's
    std::vector<HFONT> fonts_;  // owned
    COLORREF window_background_ = 0;
    HBRUSH window_brush_ = nullptr;
    bool owns_window_brush_ = false;
    bool com_ready_ = false;
    bool in_handler_ = false;
    RunState run_;
    const std::wstring error_caption_, out_of_memory_text_;
    std::string start_file_;  // the file to start the run with, as a program path
    RunOptions start_options_;  // and the inputs of its run (several make a batch)
    std::vector<void*> item_lists_;  // from the folder dialog, released after the handler
};

// A start that shows no window: one message box with `text`, captioned with
// the window's title, and the status when it is answered. The text goes to
// standard error (standard output for a status of 0) too, where there is one.
// An error the window words apart has its own box text, captioned 错误.
class MessageHost final : public Host {
public:
    MessageHost(const std::string& utf8, BoxText kind, int status) : text_(utf8), kind_(kind), status_(status) {}
    MessageHost(const std::string& utf8, const std::string& box_utf8, int status)
        : text_(utf8), box_text_(box_utf8), kind_(BoxText::kMessage), status_(status), error_caption_(true) {}

    void open_start_window(Units& units) override {
        if (error_caption_) {
            caption_ = wide_from_utf8(kErrorCaption);
        } else if (Unit* window = units.window_unit()) {
            caption_ = form_text(*window);
        }
    }

    void run(Units&) override {
        status_ == kExitNormal ? os::write_output(text_) : os::write_error(text_);
        std::string shown = box_text_.empty() ? text_ : box_text_;
        while (!shown.empty() && shown.back() == '\n') shown.pop_back();
        show_message_box(nullptr, wide_from_utf8(shown).c_str(), caption_.c_str(),
                         MB_OK | (status_ == kExitNormal ? MB_ICONINFORMATION : MB_ICONERROR), kind_);
    }

    void show_fatal(const std::string& utf8) override {
        os::write_error(utf8 + "\n");
        show_message_box(nullptr, wide_from_utf8(utf8).c_str(), caption_.c_str(), MB_OK | MB_ICONERROR, BoxText::kMessage);
    }

    uint32_t window_handle(Unit&) override { return 0; }
    bool show_open_dialog(Units&, Unit&) override { return false; }
    void* dll_function(const std::string&, const std::string&) override { return nullptr; }
    int exit_status() override { return status_; }

private:
    std::string text_;
    std::string box_text_;  // empty: the box shows `text_`
    BoxText kind_;
    int status_;
    bool error_caption_ = false;
    std::wstring caption_ = L"picx";  // until the window's title is known
};

}  // namespace

std::unique_ptr<Host> make_window_host(const std::vector<std::string>& start_paths) {
    return std::make_unique<WindowHost>(start_paths);
}

std::unique_ptr<Host> make_message_host(const std::string& utf8, bool console_text, int status) {
    return std::make_unique<MessageHost>(utf8, console_text ? BoxText::kConsole : BoxText::kMessage, status);
}

std::unique_ptr<Host> make_error_host(const std::string& stream_utf8, const std::string& box_utf8, int status) {
    return std::make_unique<MessageHost>(stream_utf8, box_utf8, status);
}

}  // namespace rtlib
