// A probe that the driver (wine_driver.cpp) loads into the program under test
// to read its main window back through the Windows API from inside the
// process: colours and fonts are GDI objects, which only the process that owns
// them can read. The driver loads it with a remote LoadLibraryW and then runs
// WindowReport(report file) on a thread of its own; the window's thread answers
// the messages sent to it as it answers any.
//
// The report, in UTF-8, one line each (rectangles as left,top,width,height;
// colours as COLORREF 0x00BBGGRR in hex):
//   window title=<text> rect=<on the screen> background=<colour> active=<yes|no>
//          focus=<class of the control with the keyboard focus, or none>
//   system face=<COLOR_BTNFACE> text=<COLOR_WINDOWTEXT> message_font=<face>,<height>,<weight>,<charset>
//   control class=<name> text=<text> rect=<in the client area> font=<face>,<height>,<weight>,<charset>
//           missing=<n> tabstop=<yes|no>[ notify=<yes|no> wraps=<yes|no> colour=<text>
//           background=<colour> lines=<rows of text drawn>]
//   dialog title=<text> caption=<its title bar, in the dialog's outer rectangle>
//                                     each dialog of the process on the screen
//   dialog-text text=<text> rect=<in the dialog's outer rectangle>
//               font=<face>,<height>,<weight>,<charset> missing=<n>
//                                     each static text of the dialog above it
// The part in brackets is for static controls: their colours are what the
// window answers to WM_CTLCOLORSTATIC, and the lines are counted in the
// control's own drawing (WM_PRINTCLIENT) as bands of rows that hold anything
// but the background. `missing` counts the characters of the text, ASCII
// aside, that the font itself has no glyph for: what shows as boxes unless
// the system links another font to it.
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

struct Report {
    FILE* file;
    HWND main;
};

void utf8(const wchar_t* text, char* out, int room) {
    out[0] = 0;
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, room, nullptr, nullptr);
}

BOOL CALLBACK find_main(HWND window, LPARAM context) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t cls[64] = L"";
    GetClassNameW(window, cls, 64);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || wcscmp(cls, L"#32770") == 0)
        return TRUE;
    *reinterpret_cast<HWND*>(context) = window;
    return FALSE;
}

// The window's text as the window itself gives it.
void text_of(HWND window, char* out, int room) {
    wchar_t text[1024] = L"";
    SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    utf8(text, out, room);
}

// Rows of text in the control's own drawing.
int drawn_lines(HWND control, COLORREF background) {
    RECT area;
    GetClientRect(control, &area);
    const int width = area.right, height = area.bottom;
    if (width <= 0 || height <= 0)
        return 0;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();
    const uint32_t back = (GetRValue(background) << 16) | (GetGValue(background) << 8) | GetBValue(background);
    const uint32_t* pixels = static_cast<const uint32_t*>(bits);
    int bands = 0;
    bool in_band = false;
    for (int y = 0; y < height; ++y) {
        bool ink = false;
        for (int x = 0; x < width && !ink; ++x)
            ink = (pixels[y * width + x] & 0xFFFFFF) != back;
        if (ink && !in_band)
            ++bands;
        in_band = ink;
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return bands;
}

// A window's font as "<face>,<height>,<weight>,<charset> missing=<n>" for its
// text.
void describe_font(HWND window, const wchar_t* text, char* out, int room) {
    LOGFONTW font = {};
    HFONT handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (handle == nullptr)
        handle = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    GetObjectW(handle, sizeof font, &font);
    char face[128];
    utf8(font.lfFaceName, face, sizeof face);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, handle);
    int missing = 0;
    for (const wchar_t* c = text; *c; ++c) {
        WORD glyph = 0;
        if (*c >= 0x80 && (*c < 0xD800 || *c > 0xDFFF) &&
            GetGlyphIndicesW(dc, c, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == 1 && glyph == 0xFFFF)
            ++missing;
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    snprintf(out, room, "%s,%ld,%ld,%d missing=%d", face, font.lfHeight, font.lfWeight, font.lfCharSet, missing);
}

BOOL CALLBACK each_control(HWND control, LPARAM context) {
    Report* report = reinterpret_cast<Report*>(context);
    if (GetParent(control) != report->main)
        return TRUE;
    wchar_t cls_wide[64] = L"";
    GetClassNameW(control, cls_wide, 64);
    // Room for an editor's page or two; one report runs at a time.
    static wchar_t text_wide[16384];
    static char text[65536];
    char cls[128], font[256];
    utf8(cls_wide, cls, sizeof cls);
    text_wide[0] = 0;
    SendMessageW(control, WM_GETTEXT, 16384, reinterpret_cast<LPARAM>(text_wide));
    utf8(text_wide, text, sizeof text);
    describe_font(control, text_wide, font, sizeof font);

    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, report->main, reinterpret_cast<POINT*>(&r), 2);

    const LONG style = GetWindowLongW(control, GWL_STYLE);
    fprintf(report->file, "control class=%s text=%s rect=%ld,%ld,%ld,%ld font=%s tabstop=%s", cls, text, r.left, r.top,
            r.right - r.left, r.bottom - r.top, font, (style & WS_TABSTOP) ? "yes" : "no");
    if (_wcsicmp(cls_wide, L"Static") == 0) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageW(report->main, WM_CTLCOLORSTATIC,
                                                             reinterpret_cast<WPARAM>(dc),
                                                             reinterpret_cast<LPARAM>(control)));
        LOGBRUSH fill = {};
        if (brush != nullptr)
            GetObjectW(brush, sizeof fill, &fill);
        const COLORREF colour = GetTextColor(dc);
        DeleteDC(dc);
        fprintf(report->file, " notify=%s wraps=%s colour=0x%06lx background=0x%06lx lines=%d",
                (style & SS_NOTIFY) ? "yes" : "no", (style & SS_TYPEMASK) == SS_LEFT ? "yes" : "no", colour,
                fill.lbColor, drawn_lines(control, fill.lbColor));
    }
    fputc('\n', report->file);
    return TRUE;
}

BOOL CALLBACK each_dialog_text(HWND control, LPARAM context) {
    wchar_t cls[64] = L"", text[1024] = L"";
    GetClassNameW(control, cls, 64);
    if (_wcsicmp(cls, L"Static") != 0 || (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
        return TRUE;
    SendMessageW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    if (!text[0])
        return TRUE;
    char text_utf8[2048], font[256];
    utf8(text, text_utf8, sizeof text_utf8);
    describe_font(control, text, font, sizeof font);
    RECT dialog, r;
    GetWindowRect(GetAncestor(control, GA_ROOT), &dialog);
    GetWindowRect(control, &r);
    fprintf(reinterpret_cast<FILE*>(context), "dialog-text text=%s rect=%ld,%ld,%ld,%ld font=%s\n", text_utf8,
            r.left - dialog.left, r.top - dialog.top, r.right - r.left, r.bottom - r.top, font);
    return TRUE;
}

BOOL CALLBACK each_dialog(HWND window, LPARAM context) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t cls[64] = L"";
    GetClassNameW(window, cls, 64);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || wcscmp(cls, L"#32770") != 0)
        return TRUE;
    char title[1024];
    text_of(window, title, sizeof title);
    // The title bar's height, across the client area's width (a dialog has no
    // menu between them).
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    TITLEBARINFO bar = {};
    bar.cbSize = sizeof bar;
    GetTitleBarInfo(window, &bar);
    FILE* file = reinterpret_cast<FILE*>(context);
    fprintf(file, "dialog title=%s caption=%ld,%ld,%ld,%ld\n", title, client.left - outer.left,
            bar.rcTitleBar.top - outer.top, client.right - client.left, bar.rcTitleBar.bottom - bar.rcTitleBar.top);
    EnumChildWindows(window, each_dialog_text, context);
    return TRUE;
}

// The window's own background: what it paints when asked to erase.
COLORREF background_of(HWND window) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(1, 1, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetPixel(dc, 0, 0, RGB(1, 2, 3));
    SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const COLORREF colour = GetPixel(dc, 0, 0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return colour;
}

// The main window's lines of the report.
void report_main(FILE* file, HWND main) {
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &gui);
    char title[1024], face[128];
    text_of(main, title, sizeof title);
    RECT r;
    GetWindowRect(main, &r);
    wchar_t focus_class[64] = L"none";
    if (gui.hwndFocus)
        GetClassNameW(gui.hwndFocus, focus_class, 64);
    char focus_utf8[128];
    utf8(focus_class, focus_utf8, sizeof focus_utf8);
    fprintf(file, "window title=%s rect=%ld,%ld,%ld,%ld background=0x%06lx active=%s focus=%s\n", title, r.left,
            r.top, r.right - r.left, r.bottom - r.top, background_of(main), gui.hwndActive == main ? "yes" : "no",
            focus_utf8);

    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    utf8(metrics.lfMessageFont.lfFaceName, face, sizeof face);
    fprintf(file, "system face=0x%06lx text=0x%06lx message_font=%s,%ld,%ld,%d\n", GetSysColor(COLOR_BTNFACE),
            GetSysColor(COLOR_WINDOWTEXT), face, metrics.lfMessageFont.lfHeight, metrics.lfMessageFont.lfWeight,
            metrics.lfMessageFont.lfCharSet);

    Report report = {file, main};
    EnumChildWindows(main, each_control, reinterpret_cast<LPARAM>(&report));
}

}  // namespace

// Writes the report on the process's main window, if it has one, and its
// dialogs to `path`; 0 when done.
extern "C" __declspec(dllexport) DWORD WINAPI WindowReport(void* path) {
    HWND main = nullptr;
    EnumWindows(find_main, reinterpret_cast<LPARAM>(&main));
    FILE* file = _wfopen(static_cast<const wchar_t*>(path), L"wb");
    if (file == nullptr)
        return 2;
    if (main != nullptr)
        report_main(file, main);
    EnumWindows(each_dialog, reinterpret_cast<LPARAM>(file));
    fclose(file);
    return 0;
}
