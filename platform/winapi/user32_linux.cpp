// Linux stand-in for MessageBoxW: there is no window to show, so the caption
// and the text go to standard error in UTF-8, and the box counts as
// dismissed with OK at once.
#include <stdio.h>

#include <string>

#include "platform/winapi/support_linux.h"
#include "platform/winapi/winapi.h"

extern "C" int WINAPI MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT style) {
    winapi_linux::trace("MessageBoxW(%s, %s, %s, 0x%x) = %d", owner ? "window" : "null",
                        winapi_linux::quoted(text).c_str(), winapi_linux::quoted(caption).c_str(), style, IDOK);
    std::string shown = winapi_linux::utf8(caption) + ": " + winapi_linux::utf8(text) + "\n";
    fputs(shown.c_str(), stderr);
    fflush(stderr);
    return IDOK;
}
