// The window host proper: the main window and its controls, the message
// loop, the keyboard and the link; see host_win32.h.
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
// stand-ins that call the wide functions (window_commands_win32.cpp); names the
// user chooses or types come back as program paths through text::program_path.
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
// handled between their steps (run_watch_win32.h), so it repaints, moves and
// shows the run's progress in its title, and events it would raise meanwhile
// are dropped.
//
// Its other parts: while a run works (run_watch_win32.cpp), the DLL commands'
// stand-ins and the file dialog (window_commands_win32.cpp); the class they
// share is window_host_win32.h, the message host is message_host_win32.cpp.
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/hosts/host_win32.h"
#include "platform/hosts/win32_texts.h"
#include "platform/hosts/window_host_win32.h"
#include "platform/hosts/window_texts.h"
#include "platform/runtime/program.h"
#include "platform/runtime/run.h"
#include "platform/runtime/units.h"
#include "platform/system/os.h"
#include "platform/system/program_text.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // this module's own base

namespace rtlib::window {

namespace {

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

}  // namespace

WindowHost* g_host = nullptr;

std::wstring program_wide(const std::string& program) { return text::wide(text::ProgramText(program)); }

std::wstring form_text(Unit& unit) {
    const PropertyValue* value = find_property(unit, kPropertyText);
    return value != nullptr && value->is_text ? program_wide(value->text) : std::wstring();
}

WindowHost::WindowHost(const std::vector<std::string>& start_paths)
    : error_caption_(wide_from_utf8(kErrorCaption)), out_of_memory_text_(wide_from_utf8(kOutOfMemoryText)) {
    g_host = this;
    if (start_paths.empty()) return;
    start_file_ = start_paths[0];
    // One file is a run of its own; several, or a folder, a batch.
    for (const std::string& path : start_paths) start_options_.inputs.push_back(ProgramText(path));
}

WindowHost::~WindowHost() {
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

void WindowHost::open_start_window(Units& units) {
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
void WindowHost::run(Units&) {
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
void WindowHost::show_fatal(const std::string& utf8) {
    os::write_error(utf8 + "\n");
    error_box(kInternalErrorText);
}

// Nothing is allocated here: the texts were made with the host.
void WindowHost::show_out_of_memory() {
    HWND owner = main_ != nullptr && IsWindow(main_) ? main_ : nullptr;
    MessageBoxW(owner, out_of_memory_text_.c_str(), error_caption_.c_str(), MB_OK | MB_ICONERROR);
}

uint32_t WindowHost::window_handle(Unit& unit) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(unit.native));
}

void WindowHost::property_written(Unit& unit, int32_t property) {
    if (property != kPropertyText || unit.native == nullptr) return;
    const PropertyValue* value = find_property(unit, property);
    if (value == nullptr || !value->is_text) return;
    const std::wstring text = program_wide(value->text);
    if (unit.native == main_) caption_.fit(text);
    SetWindowTextW(static_cast<HWND>(unit.native), text.c_str());
    if (Control* c = control_of(static_cast<HWND>(unit.native))) c->shown = text;
}

// The edit box shows what the user typed, if anything: that becomes its text.
void WindowHost::property_reading(Unit& unit, int32_t property) {
    if (unit.kind != ui::kUnitEditBox || property != kPropertyText) return;
    Control* c = control_of(static_cast<HWND>(unit.native));
    PropertyValue* value = find_property(unit, property);
    if (c == nullptr || value == nullptr) return;
    const std::wstring now = window_text(c->window);
    if (now == c->shown) return;  // unchanged: keep the exact bytes written
    if (carried_path(now, &value->text)) c->shown = now;
}

HINSTANCE WindowHost::module() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// An error message box of the runtime's own, owned by the main window.
void WindowHost::error_box(const std::string& utf8) {
    HWND owner = main_ != nullptr && IsWindow(main_) ? main_ : nullptr;
    show_message_box(owner, wide_from_utf8(utf8).c_str(), error_caption_.c_str(), MB_OK | MB_ICONERROR,
                     BoxText::kMessage);
}

void WindowHost::register_window_class() {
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

BOOL CALLBACK WindowHost::first_icon_group(HMODULE file, LPCWSTR, LPWSTR name, LONG_PTR context) {
    WNDCLASSEXW& c = *reinterpret_cast<WNDCLASSEXW*>(context);
    c.hIcon = static_cast<HICON>(LoadImageW(file, name, IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                            GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    c.hIconSm = static_cast<HICON>(LoadImageW(file, name, IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    return FALSE;
}

// The system's message font in the program's character set.
HFONT WindowHost::message_font() {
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
HFONT WindowHost::font_of(const std::optional<ui::LogFont>& font) {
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

void WindowHost::create_control(Unit& unit, int id) {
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
void WindowHost::start_run() {
    for (Unit& unit : units_->units) {
        if (unit.kind == ui::kUnitButton && unit.handler(kEventClick) >= 0) {
            deliver(unit, kEventClick, nullptr, 0, start_options_);
            break;
        }
    }
    start_file_.clear();  // a run that asked no file leaves it unused
    start_options_ = RunOptions();
}

Control* WindowHost::control_of(HWND window) {
    if (window == nullptr) return nullptr;
    for (Control& c : controls_) {
        if (c.window == window) return &c;
    }
    return nullptr;
}

// A link opened from the keyboard: its click event, at the label's top
// left.
void WindowHost::open_link(Control& link) {
    const uint32_t args[] = {0, 0, key_state()};
    deliver(*link.unit, kEventLabelClick, args, 3);
}

// Where a label's text stands in it, as the static control draws it:
// from its top left, on one line or wrapped at its width.
RECT WindowHost::text_extent(HWND label) {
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
LRESULT CALLBACK WindowHost::link_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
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
void WindowHost::deliver(Unit& unit, int32_t event, const uint32_t* args, int32_t count, const RunOptions& options) {
    const int64_t handler = unit.handler(event);
    // NOTE: handlers are not written to nest; an event raised from a
    // nested dialog's message loop (or between a run's steps) while one
    // runs is dropped.
    if (handler < 0 || in_handler_) return;
    in_handler_ = true;
    run_ = RunWatch();
    run_handler(static_cast<uint32_t>(handler), count, args, options);
    run_.restore_title(main_);
    in_handler_ = false;
    release_item_lists();
}

LRESULT CALLBACK WindowHost::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (g_host != nullptr) return g_host->handle(window, message, w, l);
    return DefWindowProcW(window, message, w, l);
}

LRESULT WindowHost::handle(HWND window, UINT message, WPARAM w, LPARAM l) {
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
                if (LOWORD(w) == IDCANCEL && run_.working()) run_.ask_to_stop(main_);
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
            } else if (run_.working()) {
                run_.ask_to_stop(main_);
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

}  // namespace rtlib::window

namespace rtlib {

std::unique_ptr<Host> make_window_host(const std::vector<std::string>& start_paths) {
    return std::make_unique<window::WindowHost>(start_paths);
}

}  // namespace rtlib
