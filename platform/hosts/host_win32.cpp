// The window host; see host_win32.h.
//
// The main window stands at the window unit's position with its size as the
// window's outer size. Each drawn unit becomes a child control at its position
// in the main window's client area: a label a static control (several lines
// when its settings say the text wraps), the edit box an edit control, the
// button a push button. The common dialog is not drawn; it lives only as the
// file dialog it shows. Units with a font block get that font, the others the
// system's message font.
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
// answered with that file without being shown.
//
// Keyboard: Tab and Shift+Tab move between the edit box and the button (the
// loop hands keys to IsDialogMessage); Enter or Space on the button clicks it;
// Esc does nothing.
//
// Events: a click on a button raises its event 0; a click on a label that
// binds event -1 raises that event with three arguments: the click's x and y
// within the label and the key state (1 Shift, 2 Ctrl, 4 Alt). The window's
// event 0 is raised once, as the first message the loop handles after the
// window has been shown. A handler runs to its end inside the message that
// raised it, on the GUI thread; the window does not repaint meanwhile.
#include <windows.h>
#include <commdlg.h>
#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/hosts/host_win32.h"
#include "platform/runtime/helper_table.h"
#include "platform/system/os.h"
#include "platform/runtime/program.h"
#include "platform/system/program_text.h"
#include "platform/runtime/units.h"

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

std::wstring wide_from_utf8(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &out[0], n);
    return out;
}

std::wstring window_text(HWND window) {
    const int n = GetWindowTextLengthW(window);
    std::wstring text(size_t(n > 0 ? n : 0) + 1, L'\0');
    const int got = GetWindowTextW(window, &text[0], int(text.size()));
    text.resize(size_t(got > 0 ? got : 0));
    return text;
}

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
    bool clickable = false;  // a label that binds the click event
    std::wstring shown;      // the text last put into the control
};

class WindowHost;
WindowHost* g_host = nullptr;

class WindowHost final : public Host {
public:
    explicit WindowHost(const std::string& start_file) : start_file_(start_file) { g_host = this; }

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
        for (const Control& c : controls_) {
            if ((c.unit->flags & ui::kUnitFocusable) != 0) {
                focus_ = c.window;
                break;
            }
        }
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

    void show_fatal(const std::string& utf8) override {
        os::write_error(utf8 + "\n");
        HWND owner = main_ != nullptr && IsWindow(main_) ? main_ : nullptr;
        const std::wstring caption = owner != nullptr ? window_text(owner) : L"rtlib";
        MessageBoxW(owner, wide_from_utf8(utf8).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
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

private:
    static HINSTANCE module() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

    static std::wstring form_text(Unit& unit) {
        const PropertyValue* value = find_property(unit, kPropertyText);
        return value != nullptr && value->is_text ? program_wide(value->text) : std::wstring();
    }

    // A message of the runtime's own, owned by the main window.
    void refuse(const std::string& utf8) {
        os::write_error("rtlib: " + utf8 + "\n");
        HWND owner = main_ != nullptr && IsWindow(main_) ? main_ : nullptr;
        const std::wstring caption = owner != nullptr ? window_text(owner) : L"rtlib";
        MessageBoxW(owner, wide_from_utf8(utf8).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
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
                              text::kMappedCodes));
        return false;
    }

    static int RTLIB_CALLED_FROM_IMAGE message_box(HWND owner, const char* text, const char* caption, UINT style) {
        const std::wstring wide_text = text != nullptr ? program_wide(text) : std::wstring();
        const std::wstring wide_caption = caption != nullptr ? program_wide(caption) : std::wstring();
        return MessageBoxW(owner, text != nullptr ? wide_text.c_str() : nullptr,
                           caption != nullptr ? wide_caption.c_str() : nullptr, style);
    }

    // The program's BROWSEINFOA, shown through the wide dialog. The folder
    // dialog's item list is the caller's to release, and the program does
    // not: the host keeps it and releases it once the handler that asked for
    // it has returned.
    static void* RTLIB_CALLED_FROM_IMAGE browse_for_folder(BROWSEINFOA* info) {
        if (info == nullptr) return nullptr;
        BROWSEINFOW request = {};
        request.hwndOwner = info->hwndOwner;
        request.pidlRoot = info->pidlRoot;
        wchar_t display_name[MAX_PATH] = {};
        request.pszDisplayName = info->pszDisplayName != nullptr ? display_name : nullptr;
        const std::wstring title = info->lpszTitle != nullptr ? program_wide(info->lpszTitle) : std::wstring();
        request.lpszTitle = info->lpszTitle != nullptr ? title.c_str() : nullptr;
        request.ulFlags = info->ulFlags;
        request.lpfn = info->lpfn;  // the program passes none
        request.lParam = info->lParam;
        PIDLIST_ABSOLUTE items = SHBrowseForFolderW(&request);
        info->iImage = request.iImage;
        if (info->pszDisplayName != nullptr) {
            text::ProgramText name;
            if (items == nullptr || !text::program_path(text::NativePath{display_name}, &name) || name.bytes.size() >= kMaxPath) {
                name.bytes.clear();
            }
            std::memcpy(info->pszDisplayName, name.bytes.c_str(), name.bytes.size() + 1);
        }
        if (items != nullptr) g_host->item_lists_.push_back(items);
        return items;
    }

    // The folder's path into the program's 260-byte buffer. A path that does
    // not fit is refused with a message, never cut: the run then has no folder.
    static BOOL RTLIB_CALLED_FROM_IMAGE path_from_item_list(PCIDLIST_ABSOLUTE items, char* buffer) {
        if (items == nullptr || buffer == nullptr) return FALSE;
        wchar_t chosen[32768];
        if (!SHGetPathFromIDListEx(items, chosen, 32768, GPFIDL_DEFAULT)) return FALSE;
        std::string path;
        if (!g_host->carried_path(chosen, &path)) return FALSE;
        if (path.size() >= kMaxPath) {
            g_host->refuse(format_message("The folder path is too long: at most %zu bytes can be chosen, and \"%s\" "
                                          "takes %zu in the program's code page.",
                                          kMaxPath - 1, text::utf8(text::ProgramText(path)).c_str(), path.size()));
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

    HFONT message_font() {
        NONCLIENTMETRICSW metrics = {};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
            if (HFONT f = CreateFontIndirectW(&metrics.lfMessageFont)) {
                fonts_.push_back(f);
                return f;
            }
        }
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }

    HFONT font_of(const std::optional<ui::LogFont>& font) {
        if (!font) return default_font_;
        const LOGFONTW w = wide_font(*font);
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
                if (c.clickable) style |= SS_NOTIFY;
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
        controls_.push_back(std::move(c));
    }

    // The run for the file the program was started with: a click on the
    // first button that binds one, as the console host does.
    void start_run() {
        for (Unit& unit : units_->units) {
            if (unit.kind == ui::kUnitButton && unit.handler(kEventClick) >= 0) {
                deliver(unit, kEventClick, nullptr, 0);
                break;
            }
        }
        start_file_.clear();  // a run that asked no file leaves it unused
    }

    Control* control_of(HWND window) {
        if (window == nullptr) return nullptr;
        for (Control& c : controls_) {
            if (c.window == window) return &c;
        }
        return nullptr;
    }

    // Runs the unit's handler for `event`, if it binds one, and releases what
    // the handler's Windows calls left to the host.
    void deliver(Unit& unit, int32_t event, const uint32_t* args, int32_t count) {
        const int64_t handler = unit.handler(event);
        // NOTE: handlers are not written to nest; an event raised from a
        // nested dialog's message loop while one runs is dropped.
        if (handler < 0 || in_handler_) return;
        in_handler_ = true;
        run_handler(static_cast<uint32_t>(handler), count, args);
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
                // no default button. On the button it is a click; elsewhere,
                // as Esc's IDCANCEL, nothing.
                if (l == 0) {
                    Control* focused = control_of(GetFocus());
                    if (LOWORD(w) == IDOK && focused != nullptr && focused->unit->kind == ui::kUnitButton) {
                        deliver(*focused->unit, kEventClick, nullptr, 0);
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
            case WM_CLOSE:
                // A handler that runs keeps its window.
                if (!in_handler_) DestroyWindow(window);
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
    std::vector<HFONT> fonts_;  // owned
    COLORREF window_background_ = 0;
    HBRUSH window_brush_ = nullptr;
    bool owns_window_brush_ = false;
    bool com_ready_ = false;
    bool in_handler_ = false;
    std::string start_file_;  // the file to start the run with, as a program path
    std::vector<void*> item_lists_;  // from the folder dialog, released after the handler
};

}  // namespace

std::unique_ptr<Host> make_window_host(const std::string& start_file) {
    return std::make_unique<WindowHost>(start_file);
}

}  // namespace rtlib
