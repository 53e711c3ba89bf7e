// The Windows tests' driver, run under Wine in the same prefix as the program
// under test. It starts the program, watches the top-level windows that the
// program shows and answers them as a user would, and reports on standard
// output, one line each:
//   box caption=<text> text=<text> buttons=<OK,Cancel,...>
//       a message box (a dialog window), dismissed by clicking its OK
//       button; the buttons are the visible ones, named by their command;
//   window class=<name> title=<text>
//       any other window; with --close it is closed as from its title bar;
//   exit <code>
//       the program ended, with its full exit code as a signed number;
//   timeout
//       it did not end within the time given (default 30 s) and was killed.
// Texts are UTF-8. The driver's own status is 0 when the program ended by
// itself, 1 otherwise.
//
// Usage: wine_driver.exe [--close] [--timeout SECONDS] PROGRAM
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

void emit(const char* line) {
    DWORD written;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    WriteFile(out, line, DWORD(strlen(line)), &written, nullptr);
    WriteFile(out, "\n", 1, &written, nullptr);
}

// UTF-8 of a window's text (or of a dialog item's, when item >= 0).
void text_of(HWND window, int item, char* utf8, int room) {
    wchar_t text[1024] = L"";
    if (item >= 0)
        GetDlgItemTextW(window, item, text, 1024);
    else
        GetWindowTextW(window, text, 1024);
    utf8[0] = 0;
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, room, nullptr, nullptr);
}

struct Watch {
    DWORD process_id;
    bool close;
    HWND seen[64];
    int seen_count;
};

struct Buttons {
    char names[256];
    HWND ok;
};

// Buttons are named by their command, not by their caption, which follows
// the prefix's language.
const char* command_name(int id) {
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDHELP: return "Help";
    case IDTRYAGAIN: return "TryAgain";
    case IDCONTINUE: return "Continue";
    default: return "other";
    }
}

BOOL CALLBACK each_button(HWND child, LPARAM context) {
    Buttons* buttons = reinterpret_cast<Buttons*>(context);
    wchar_t cls[64] = L"";
    GetClassNameW(child, cls, 64);
    if (_wcsicmp(cls, L"Button") != 0 || !IsWindowVisible(child))
        return TRUE;
    int id = GetDlgCtrlID(child);
    if (buttons->names[0])
        strncat(buttons->names, ",", sizeof buttons->names - strlen(buttons->names) - 1);
    strncat(buttons->names, command_name(id), sizeof buttons->names - strlen(buttons->names) - 1);
    if (id == IDOK)
        buttons->ok = child;
    return TRUE;
}

void answer_box(HWND box) {
    char caption[512], text[2048], line[4096];
    text_of(box, -1, caption, sizeof caption);
    text_of(box, 0xFFFF, text, sizeof text);
    Buttons buttons = {};
    EnumChildWindows(box, each_button, reinterpret_cast<LPARAM>(&buttons));
    snprintf(line, sizeof line, "box caption=%s text=%s buttons=%s", caption, text, buttons.names);
    emit(line);
    if (buttons.ok)
        PostMessageW(buttons.ok, BM_CLICK, 0, 0);
    else
        PostMessageW(box, WM_COMMAND, IDOK, 0);
}

BOOL CALLBACK each_window(HWND window, LPARAM context) {
    Watch* watch = reinterpret_cast<Watch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != watch->process_id || !IsWindowVisible(window))
        return TRUE;
    for (int i = 0; i < watch->seen_count; ++i)
        if (watch->seen[i] == window)
            return TRUE;
    if (watch->seen_count < 64)
        watch->seen[watch->seen_count++] = window;

    wchar_t cls[128] = L"";
    GetClassNameW(window, cls, 128);
    if (wcscmp(cls, L"#32770") == 0) {
        answer_box(window);
        return TRUE;
    }
    char cls_utf8[256], title[512], line[1024];
    WideCharToMultiByte(CP_UTF8, 0, cls, -1, cls_utf8, sizeof cls_utf8, nullptr, nullptr);
    text_of(window, -1, title, sizeof title);
    snprintf(line, sizeof line, "window class=%s title=%s", cls_utf8, title);
    emit(line);
    if (watch->close)
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    bool close = false;
    int seconds = 30;
    int at = 1;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        if (strcmp(argv[at], "--close") == 0)
            close = true;
        else if (strcmp(argv[at], "--timeout") == 0 && at + 1 < argc)
            seconds = atoi(argv[++at]);
        else
            break;
    }
    if (at + 1 != argc) {
        emit("usage: wine_driver.exe [--close] [--timeout SECONDS] PROGRAM");
        return 1;
    }

    char command[1024];
    snprintf(command, sizeof command, "\"%s\"", argv[at]);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(argv[at], command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        char line[256];
        snprintf(line, sizeof line, "error cannot start %s (%lu)", argv[at], GetLastError());
        emit(line);
        return 1;
    }

    Watch watch = {};
    watch.process_id = process.dwProcessId;
    watch.close = close;
    for (DWORD waited = 0; waited < DWORD(seconds) * 1000; waited += 50) {
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            char line[64];
            snprintf(line, sizeof line, "exit %ld", long(int32_t(code)));
            emit(line);
            return 0;
        }
        EnumWindows(each_window, reinterpret_cast<LPARAM>(&watch));
    }
    emit("timeout");
    TerminateProcess(process.hProcess, 1);
    return 1;
}
