// Showing the program's texts on Win32; see win32_texts.h.
#include "platform/hosts/win32_texts.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

namespace rtlib {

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


// --- Fonts ---------------------------------------------------------------------

namespace {
constexpr BYTE kProgramCharSet = GB2312_CHARSET;
// How many different characters of a text the test below draws at most.
constexpr size_t kCharactersTested = 64;

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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
namespace {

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

}  // namespace

CaptionText::~CaptionText() { set_font(nullptr); }

void CaptionText::fit(const std::wstring& title) {
    const NONCLIENTMETRICSW metrics = system_metrics();
    set_font(shows_text(metrics.lfCaptionFont, title) ? nullptr : program_font(metrics.lfCaptionFont));
}

void CaptionText::handled(HWND window, UINT message, WPARAM w) {
    if (message == WM_NCACTIVATE) active_ = w != 0;
    if (font_ == nullptr) return;
    if (message == WM_NCACTIVATE || message == WM_NCPAINT || message == WM_SETTEXT) {
        draw_caption_text(window, font_, active_);
    }
}

void CaptionText::set_font(HFONT font) {
    if (font_ != nullptr) DeleteObject(font_);
    font_ = font;
}

// --- Message boxes ---------------------------------------------------------

namespace {

constexpr int kBoxTextId = 0xFFFF;  // a message box's text control
const wchar_t kBoxProperty[] = L"picx.box";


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

}  // namespace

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

}  // namespace rtlib
