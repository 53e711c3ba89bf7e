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
// under Wine), the host gives those texts such fonts too; see "Fonts that
// hold the program's characters" below.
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
// Keyboard: Tab and Shift+Tab move between the edit box, the button and then
// the link, a label that binds a click (the loop hands keys to
// IsDialogMessage); Enter or Space on the button clicks it, on the link opens
// it; Esc does nothing.
//
// Events: a click on a button raises its event 0; a click on a label's text,
// where the label binds event -1, raises that event with three arguments: the
// click's x and y within the label and the key state (1 Shift, 2 Ctrl, 4 Alt);
// Enter or Space on it raises it at 0, 0. The window's event 0 is raised once,
// as the first message the loop handles after the window has been shown. A
// handler runs to its end inside the message that raised it, on the GUI
// thread; the window does not repaint meanwhile.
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
#include "platform/hosts/window_texts.h"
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

std::wstring wide_from_utf8(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &out[0], n);
    return out;
}

std::string utf8_from_wide(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &out[0], n, nullptr, nullptr);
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

// --- Fonts that hold the program's characters ------------------------------
//
// The program's texts are Chinese. Where the system's UI fonts have no Chinese
// glyphs and link none to them (a Western code page under Wine), those texts
// would show as boxes. So the window's controls ask for the system's message
// font in the GB2312 character set, which makes the font mapper pick a face
// that holds them (the red label's own font asks for that set too). The
// system draws the rest in fonts of its own: a caption, a message box, the
// folder dialog's instruction. Where those would show boxes the host gives
// them the same fonts in that character set, and where they read right it
// leaves them exactly as the system made them.

constexpr BYTE kProgramCharSet = GB2312_CHARSET;
// How many different characters of a text the test below draws at most.
constexpr size_t kCharactersTested = 64;

NONCLIENTMETRICSW system_metrics() {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return metrics;
}

// `font` in the program's character set. The caller owns it.
HFONT program_font(LOGFONTW font) {
    font.lfCharSet = kProgramCharSet;
    return CreateFontIndirectW(&font);
}

LOGFONTW logical_font(HFONT font) {
    LOGFONTW described = {};
    GetObjectW(font, sizeof described, &described);
    return described;
}

// One character drawn black on white into a picture of its own, to compare
// what the system makes of it.
class GlyphPicture {
public:
    GlyphPicture() {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kSide;
        info.bmiHeader.biHeight = -kSide;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<const uint32_t*>(bits);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~GlyphPicture() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    GlyphPicture(const GlyphPicture&) = delete;
    GlyphPicture& operator=(const GlyphPicture&) = delete;

    // The character `c` in `font`, or the font's glyph number `c`.
    std::vector<uint32_t> draw(HFONT font, wchar_t c, bool glyph_number) {
        if (bits_ == nullptr) return std::vector<uint32_t>();
        SelectObject(dc_, font);
        PatBlt(dc_, 0, 0, kSide, kSide, WHITENESS);
        ExtTextOutW(dc_, 0, 0, glyph_number ? ETO_GLYPH_INDEX : 0, nullptr, &c, 1, nullptr);
        GdiFlush();
        return std::vector<uint32_t>(bits_, bits_ + kSide * kSide);
    }

    // Whether `font` itself, linked fonts aside, has a glyph for `c`.
    bool holds(HFONT font, wchar_t c) {
        SelectObject(dc_, font);
        WORD glyph = 0xFFFF;
        return GetGlyphIndicesW(dc_, &c, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == 1 && glyph != 0xFFFF;
    }

private:
    static constexpr int kSide = 64;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    const uint32_t* bits_ = nullptr;
};

// Whether the system shows `text` in `font`: each of its characters that the
// same font in the program's character set holds, the system draws in `font`
// or in a font it links to it. One it cannot draw comes out as the font's
// missing-glyph box, the picture of its glyph 0. (Characters that the
// program's set lacks too, such as emoji, cannot be helped either way.)
bool shows_text(const LOGFONTW& font, const std::wstring& text) {
    HFONT system = CreateFontIndirectW(&font);
    HFONT fallback = program_font(font);
    bool shows = true;
    {
        GlyphPicture picture;
        const std::vector<uint32_t> box = picture.draw(system, 0, true);
        std::wstring tested;
        for (wchar_t c : text) {
            if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF) || tested.find(c) != std::wstring::npos) continue;
            if (tested.size() == kCharactersTested) break;
            tested += c;
            if (picture.holds(fallback, c) && picture.draw(system, c, false) == box) {
                shows = false;
                break;
            }
        }
    }
    DeleteObject(system);
    DeleteObject(fallback);
    return shows;
}

// Whether `face` gives every letter the same width. (Wine lists fixed-pitch
// faces as proportional ones, so the listing's pitch says nothing.)
bool fixed_pitch(HDC dc, const LOGFONTW& face) {
    HFONT font = CreateFontIndirectW(&face);
    const HGDIOBJ old = SelectObject(dc, font);
    INT narrow = 0, wide = 0;
    const bool measured = GetCharWidth32W(dc, L'i', L'i', &narrow) && GetCharWidth32W(dc, L'W', L'W', &wide);
    SelectObject(dc, old);
    DeleteObject(font);
    return measured && narrow == wide;
}

// The first TrueType face the system has in `char_set` of the pitch asked
// for (FIXED_PITCH, VARIABLE_PITCH), or nothing.
std::wstring first_face(BYTE char_set, BYTE pitch) {
    struct Search {
        HDC dc;
        BYTE pitch;
        std::wstring face;
        static int CALLBACK each(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM context) {
            Search& search = *reinterpret_cast<Search*>(context);
            // '@' marks a face's vertical form.
            if ((type & TRUETYPE_FONTTYPE) == 0 || font->lfFaceName[0] == L'@' ||
                fixed_pitch(search.dc, *font) != (search.pitch == FIXED_PITCH)) {
                return 1;
            }
            search.face = font->lfFaceName;
            return 0;
        }
    };
    Search search = {GetDC(nullptr), pitch, std::wstring()};
    LOGFONTW query = {};
    query.lfCharSet = char_set;
    EnumFontFamiliesExW(search.dc, &query, &Search::each, reinterpret_cast<LPARAM>(&search), 0);
    ReleaseDC(nullptr, search.dc);
    return search.face;
}

// Whether the system has `font`'s face in its character set.
bool has_face(const LOGFONTW& font) {
    LOGFONTW query = {};
    query.lfCharSet = font.lfCharSet;
    std::copy(std::begin(font.lfFaceName), std::end(font.lfFaceName), query.lfFaceName);
    struct Search {
        static int CALLBACK each(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM context) {
            *reinterpret_cast<bool*>(context) = true;
            return 0;
        }
    };
    bool found = false;
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &query, &Search::each, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

void set_face(LOGFONTW* font, const std::wstring& face) {
    std::fill(std::begin(font->lfFaceName), std::end(font->lfFaceName), L'\0');
    face.copy(font->lfFaceName, LF_FACESIZE - 1);
}

// For the console's texts (its usage, its help), whose columns line up only in
// a fixed-pitch face: such a face of the program's character set, at the size
// of `font`. The caller owns it.
HFONT console_font(LOGFONTW font) {
    font.lfCharSet = kProgramCharSet;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    font.lfWeight = FW_NORMAL;
    set_face(&font, first_face(kProgramCharSet, FIXED_PITCH));
    return CreateFontIndirectW(&font);
}

// --- Captions --------------------------------------------------------------

// Whether the system's caption of `window` starts with the small icon: the
// window's or its class's, else the system's default, which a modal dialog's
// frame goes without.
bool caption_has_icon(HWND window) {
    if (SendMessageW(window, WM_GETICON, ICON_SMALL, 0) != 0 || SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0 ||
        GetClassLongPtrW(window, GCLP_HICONSM) != 0 || GetClassLongPtrW(window, GCLP_HICON) != 0) {
        return true;
    }
    return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME) == 0;
}

// The caption's text, drawn over the system's drawing of it in `font`. A
// caption whose font shows boxes is the system's classic one (a theme or a
// compositor draws titles with the fonts linked to its own): the text goes
// where that caption puts it, right of the small icon and left of the caption
// buttons, centred in height, on the caption's bar drawn again behind it by
// the system's own DrawCaption.
// NOTE: a system that draws its captions otherwise and still shows boxes gets
// the classic bar behind the title.
void draw_caption_text(HWND window, HFONT font, bool active) {
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    if ((style & WS_CAPTION) != WS_CAPTION || IsIconic(window)) return;
    // The bar spans the client area's width right above it (the window has no
    // menu), down to the frame's line under it.
    RECT outer, inner;
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    RECT bar;
    bar.left = origin.x - outer.left;
    bar.right = bar.left + inner.right;
    bar.top = origin.y - outer.top - GetSystemMetrics(SM_CYCAPTION);
    bar.bottom = origin.y - outer.top - 1;
    RECT room = bar;
    if ((style & WS_SYSMENU) != 0) {
        if (caption_has_icon(window)) room.left += GetSystemMetrics(SM_CXSMICON) + 2;
        room.right -= GetSystemMetrics(SM_CYCAPTION) - 1;  // the close button
        if ((style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) != 0) room.right -= 2 * (GetSystemMetrics(SM_CXSIZE) + 1);
    }
    room.left += 2;
    if (room.right <= room.left) return;

    BOOL gradient = FALSE;
    SystemParametersInfoW(SPI_GETGRADIENTCAPTIONS, 0, &gradient, 0);
    const std::wstring title = window_text(window);
    HDC dc = GetWindowDC(window);
    IntersectClipRect(dc, room.left, room.top, room.right, room.bottom);
    DrawCaption(window, dc, &bar, (active ? DC_ACTIVE : 0) | (gradient ? DC_GRADIENT : 0));
    const HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, title.c_str(), -1, &room, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
}

// The caption of a window whose title the system's caption font would show
// as boxes: the host draws its text again after each of the system's
// drawings of the caption.
class CaptionText {
public:
    CaptionText() = default;
    ~CaptionText() { set_font(nullptr); }
    CaptionText(const CaptionText&) = delete;
    CaptionText& operator=(const CaptionText&) = delete;

    // Decides for `title`: the system's caption, or the host's text on it.
    void fit(const std::wstring& title) {
        const NONCLIENTMETRICSW metrics = system_metrics();
        set_font(shows_text(metrics.lfCaptionFont, title) ? nullptr : program_font(metrics.lfCaptionFont));
    }

    bool draws() const { return font_ != nullptr; }

    // After the system has handled `message` for `window`.
    void handled(HWND window, UINT message, WPARAM w) {
        if (message == WM_NCACTIVATE) active_ = w != 0;
        if (font_ == nullptr) return;
        if (message == WM_NCACTIVATE || message == WM_NCPAINT || message == WM_SETTEXT) {
            draw_caption_text(window, font_, active_);
        }
    }

private:
    void set_font(HFONT font) {
        if (font_ != nullptr) DeleteObject(font_);
        font_ = font;
    }

    HFONT font_ = nullptr;  // owned; null while the system's caption reads right
    bool active_ = false;   // as the system last drew the caption
};

// --- Message boxes ---------------------------------------------------------

constexpr int kBoxTextId = 0xFFFF;  // a message box's text control
const wchar_t kBoxProperty[] = L"picx.box";

enum class BoxText {
    kMessage,  // in the system's message font, or one that holds its characters
    kConsole,  // the console's text: in a fixed-pitch font, so its columns line up
};

// A message box of the system's that the host adjusts while it is made: the
// hook below finds it, the procedure after it changes its text's font and
// draws its caption.
struct BoxAdjustment {
    std::wstring text;
    HFONT text_font = nullptr;  // owned; null: the system's
    CaptionText caption;
    HWND box = nullptr;
    WNDPROC system_procedure = nullptr;
    int text_room = 0;  // the width the system made its text control with, where it wraps the text
    bool own_lines = false;  // the console's text: its lines stay as they are where the screen allows
};
BoxAdjustment* g_box = nullptr;  // the box being made on the GUI thread

RECT child_rect(HWND parent, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The box's text in `font`, wrapped at `room` (0: as wide as the screen
// allows), and the box grown as the system lays one out:
// the text beside the icon on a band of their common height, both centred in
// it, the buttons below it and centred under the box, the box centred where it
// was. The system laid the box out for its own font, so nothing moves where
// both fonts take the same room.
void refit_box_text(HWND box, HFONT font, const std::wstring& text, int room) {
    HWND label = GetDlgItem(box, kBoxTextId);
    if (label == nullptr) return;
    HWND icon = nullptr;
    for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && c != label) icon = c;
    }
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

    const RECT was = child_rect(box, label);
    RECT frame;
    GetWindowRect(box, &frame);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    // The text wraps at `room`, never wider than the screen.
    const int around = (frame.right - frame.left) - (was.right - was.left);
    const int widest = (monitor.rcWork.right - monitor.rcWork.left) - around;
    RECT need = {0, 0, std::min(room > 0 ? room : widest, widest), 0};
    UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS;
    if ((GetWindowLongW(label, GWL_STYLE) & SS_NOPREFIX) != 0) format |= DT_NOPREFIX;
    HDC dc = GetDC(label);
    const HGDIOBJ old = SelectObject(dc, font);
    DrawTextW(dc, text.c_str(), -1, &need, format);
    SelectObject(dc, old);
    ReleaseDC(label, dc);

    const RECT picture = icon != nullptr ? child_rect(box, icon) : RECT{was.left, was.top, was.left, was.top};
    const int band_top = std::min(was.top, picture.top);
    const int band_was = std::max(was.bottom, picture.bottom) - band_top;
    const int picture_height = picture.bottom - picture.top;
    const int band = std::max(int(need.bottom), picture_height);
    const int width = std::max(need.right, was.right - was.left);
    const int dw = width - (was.right - was.left), dh = band - band_was;

    for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if (c == label || c == icon) continue;
        const RECT r = child_rect(box, c);
        if (r.top < band_top + band_was) continue;  // beside the text: none in a message box
        SetWindowPos(c, nullptr, r.left + dw / 2, r.top + dh, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowPos(label, nullptr, was.left, band_top + (band - need.bottom) / 2, width, need.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (icon != nullptr) {
        SetWindowPos(icon, nullptr, picture.left, band_top + (band - picture_height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowPos(box, nullptr, frame.left - dw / 2, frame.top - dh / 2, frame.right - frame.left + dw,
                 frame.bottom - frame.top + dh, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK adjusted_box_procedure(HWND box, UINT message, WPARAM w, LPARAM l) {
    auto* adjustment = static_cast<BoxAdjustment*>(GetPropW(box, kBoxProperty));
    if (adjustment == nullptr) return DefWindowProcW(box, message, w, l);
    const WNDPROC system = adjustment->system_procedure;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(system));
        RemovePropW(box, kBoxProperty);
        return CallWindowProcW(system, box, message, w, l);
    }
    const LRESULT result = CallWindowProcW(system, box, message, w, l);
    if (message == WM_INITDIALOG && adjustment->text_font != nullptr) {
        refit_box_text(box, adjustment->text_font, adjustment->text, adjustment->own_lines ? 0 : adjustment->text_room);
    }
    adjustment->caption.handled(box, message, w);
    return result;
}

// The first top-level window made while the box is asked for is the box;
// its text control follows among its children.
LRESULT CALLBACK box_hook(int code, WPARAM w, LPARAM l) {
    if (code == HCBT_CREATEWND && g_box != nullptr) {
        HWND window = reinterpret_cast<HWND>(w);
        const CREATESTRUCTW& creation = *reinterpret_cast<const CBT_CREATEWNDW*>(l)->lpcs;
        wchar_t window_class[16] = L"";
        GetClassNameW(window, window_class, 16);
        if (g_box->box == nullptr && (creation.style & WS_CHILD) == 0 && std::wcscmp(window_class, L"#32770") == 0) {
            g_box->box = window;
            SetPropW(window, kBoxProperty, g_box);
            g_box->system_procedure = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&adjusted_box_procedure)));
        } else if (g_box->box != nullptr && creation.hwndParent == g_box->box &&
                   creation.hMenu == reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBoxTextId))) {
            g_box->text_room = creation.cx;
        }
    }
    return CallNextHookEx(nullptr, code, w, l);
}

// MessageBoxW, with fonts that hold the text's and the caption's characters
// where the system's would show boxes, and a fixed-pitch one for the
// console's texts. The box is otherwise the system's: its icon, buttons,
// words, sound and keys.
int show_message_box(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style, BoxText kind) {
    const NONCLIENTMETRICSW metrics = system_metrics();
    BoxAdjustment adjustment;
    adjustment.text = text != nullptr ? text : L"";
    if (kind == BoxText::kConsole) {
        adjustment.text_font = console_font(metrics.lfMessageFont);
        adjustment.own_lines = true;
    } else if (!shows_text(metrics.lfMessageFont, adjustment.text)) {
        adjustment.text_font = program_font(metrics.lfMessageFont);
    }
    adjustment.caption.fit(caption != nullptr ? caption : L"");
    if (adjustment.text_font == nullptr && !adjustment.caption.draws()) return MessageBoxW(owner, text, caption, style);
    BoxAdjustment* outer = g_box;
    g_box = &adjustment;
    HHOOK hook = SetWindowsHookExW(WH_CBT, &box_hook, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxW(owner, text, caption, style);
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    g_box = outer;
    if (adjustment.text_font != nullptr) DeleteObject(adjustment.text_font);
    return answer;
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

    static const char* kind_label(int32_t kind) {
        static const char* const labels[picx::kPictureKindCount] = {"PNG", "BMP",  "GIF", "JPEG", "ICO",
                                                                    "CUR", "WebP", "ANI", "ICNS", "资源"};
        return kind >= 0 && kind < picx::kPictureKindCount ? labels[kind] : "";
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
class MessageHost final : public Host {
public:
    MessageHost(const std::string& utf8, BoxText kind, int status) : text_(utf8), kind_(kind), status_(status) {}

    void open_start_window(Units& units) override {
        if (Unit* window = units.window_unit()) caption_ = form_text(*window);
    }

    void run(Units&) override {
        status_ == kExitNormal ? os::write_output(text_) : os::write_error(text_);
        std::string shown = text_;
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
    BoxText kind_;
    int status_;
    std::wstring caption_ = L"picx";  // until the window's title is known
};

}  // namespace

std::unique_ptr<Host> make_window_host(const std::vector<std::string>& start_paths) {
    return std::make_unique<WindowHost>(start_paths);
}

std::unique_ptr<Host> make_message_host(const std::string& utf8, bool console_text, int status) {
    return std::make_unique<MessageHost>(utf8, console_text ? BoxText::kConsole : BoxText::kMessage, status);
}

}  // namespace rtlib
