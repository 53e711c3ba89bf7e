// The Windows tests' driver, run under Wine in the same prefix as the program
// under test. It starts the program, watches the top-level windows that the
// program shows and answers them as a user would, and reports on standard
// output, one line each. Texts are UTF-8.
//
// Usage:
//   wine_driver.exe [--close] [--detached] [--timeout SECONDS] [--arg ARGUMENT]... PROGRAM
//       Answers whatever appears:
//         box caption=<text> text=<text> buttons=<OK,Cancel,...>
//             a message box (a dialog window), dismissed by clicking its OK
//             button; the buttons are the visible ones, named by their command;
//         window class=<name> title=<text>
//             any other window; with --close it is closed as from its title bar.
//   wine_driver.exe [--detached] [--no-window] [--lock FILE] [--timeout SECONDS] [--arg ARGUMENT]... --step STEP... PROGRAM
//       Starts the program with the arguments given (as Explorer starts it for
//       a file dropped on it), waits for its main window and for its message
//       loop, reports it as "window class=<name> title=<text>", then takes the
//       steps in order, each waiting for what it needs:
//         inspect       loads window_probe.dll (beside the driver) into the
//                       program and reports its lines, each after "probe "
//         shot=FILE     saves the main window as the screen shows it (a BMP),
//                       in front and active
//         shot-behind=FILE
//                       the same, where it stands (behind a dialog, inactive)
//         click=CLASS[:TEXT][@X,Y]
//                       clicks with the mouse into the middle of the main
//                       window's first control of that class (whose text
//                       holds TEXT), or at X,Y from the control's top left
//         open=PATH     in the next dialog, which must be the open-file dialog,
//                       types PATH as the file name and confirms it
//         open-cancel   cancels the next dialog, which must be that one
//         folder=PATH   in the next dialog, which must be the folder dialog,
//         folder-cancel opens each folder on PATH's way in its tree, selects
//                       the last and confirms it, or cancels the dialog
//         box[=BUTTON]  reads the next dialog, which must be a message box,
//                       and clicks its OK button (or BUTTON: Yes, No, Cancel...)
//         title=TEXT    waits until the main window's title holds TEXT
//         kill-at=PATTERN
//                       waits until a file that PATTERN names exists (as
//                       --interrupt does) and ends the program at once with
//                       exit code 9, as the task manager would
//         hold=PATTERN  waits for such a file and stops every thread of the
//                       program where it is ("hold"): its clock goes on, its
//                       work does not, and keys, close and title steps
//                       taken meanwhile wait in its queue or read what it
//                       shows; so a test makes a run last as long as it needs
//         release[=MS]  lets the held program go on, once it has been held
//                       MS milliseconds ("release"); the end of the steps
//                       releases it too
//         wait          waits until the next dialog is shown and answers,
//                       reports its kind ("wait box") and leaves it to the
//                       steps after it
//         shot-dialog=FILE
//                       saves the next dialog as the screen shows it (a BMP)
//                       and leaves it to the steps after it
//         quiet         waits until the program is back in its own message
//                       loop and nothing new has appeared for a while
//         edit          reports the text of the main window's edit box
//         key=KEY       presses and releases a key on the keyboard, the main
//                       window in front: tab, shift+tab, enter, space, escape
//         focus         reports the control that has the keyboard focus, as
//                       "focus class=<name> text=<text>"
//         acp           reports the system's ANSI code page ("acp 1252")
//         close         closes the main window as from its title bar
//       With --no-window the program shows dialogs only (a message box, at a
//       start it refuses): the steps begin at once and no window is reported.
//       Each dialog is reported with its owner ("main" when it is the main
//       window). Anything that appears unasked is reported as "unexpected ..."
//       and fails the run. A step that cannot be taken is reported as
//       "failed <step>: <why>"; the program is then killed ("killed").
//       Wine passes on only what the system's code page holds of a command
//       line: write other characters of steps and arguments as \u{HEX} (the
//       code point in hexadecimal).
//   wine_driver.exe [--timeout SECONDS] [--arg ARGUMENT]... --interrupt PATTERN PROGRAM
//       Starts the program, a console program, on the driver's console, waits
//       until a file that PATTERN (a path whose last part may hold * and ?)
//       names exists, reports "found <name>" and sends Ctrl-C to every process
//       of the console (the driver itself ignores it) as a user's key would.
//   wine_driver.exe --record FILE [ARGUMENT...]
//       Adds the arguments to FILE, one a line, and ends: a stand-in for a
//       program that the shell starts (a browser), once per start.
// With --lock FILE the driver holds FILE open, sharing nothing, while the
// program runs, as another program that writes it would.
// With --detached the program starts as Explorer starts it: with no console
// to attach to and no standard handles (its standard error is then lost).
// At the end, in both running modes:
//   exit <code>   the program ended, with its full exit code as a signed number;
//   timeout       it did not end within the time given (default 30 s) and was
//                 killed.
// The driver's own status is 0 when the program ended by itself (and every
// step was taken), 1 otherwise. The program's standard error is the driver's.
#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {

constexpr int kFileNameCombo = 0x47c;  // the open dialog's file name (cmb13)
constexpr int kFileNameEdit = 0x480;   // the same in dialogs without the combo box (edt1)
constexpr int kFileTypeCombo = 0x470;  // the open dialog's file types (cmb1)
constexpr int kBoxText = 0xFFFF;       // a message box's text
constexpr DWORD kQuietMs = 1500;

void emit(const char* line) {
    DWORD written;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    WriteFile(out, line, DWORD(strlen(line)), &written, nullptr);
    WriteFile(out, "\n", 1, &written, nullptr);
}

void utf8(const wchar_t* text, char* out, int room) {
    out[0] = 0;
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out, room, nullptr, nullptr);
}

// UTF-8 of a window's text (or of a dialog item's, when item >= 0).
void text_of(HWND window, int item, char* out, int room) {
    wchar_t text[1024] = L"";
    if (item >= 0)
        GetDlgItemTextW(window, item, text, 1024);
    else
        GetWindowTextW(window, text, 1024);
    utf8(text, out, room);
}

// A control's text as the control gives it (GetWindowText does not ask
// controls of other processes).
void control_text(HWND control, wchar_t* text, int room) {
    text[0] = 0;
    DWORD_PTR ignored;
    SendMessageTimeoutW(control, WM_GETTEXT, room, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &ignored);
}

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

// Reports a message box (with `suffix` after its buttons) and clicks the
// button of `command` (OK unless a step names another).
void answer_box(HWND box, const char* suffix, int command = IDOK) {
    char caption[512], text[2048], line[4096];
    text_of(box, -1, caption, sizeof caption);
    text_of(box, kBoxText, text, sizeof text);
    Buttons buttons = {};
    EnumChildWindows(box, each_button, reinterpret_cast<LPARAM>(&buttons));
    snprintf(line, sizeof line, "box caption=%s text=%s buttons=%s%s", caption, text, buttons.names, suffix);
    emit(line);
    HWND button = command == IDOK ? buttons.ok : GetDlgItem(box, command);
    if (button)
        PostMessageW(button, BM_CLICK, 0, 0);
    else
        PostMessageW(box, WM_COMMAND, command, 0);
}

bool is_dialog(HWND window) {
    wchar_t cls[128] = L"";
    GetClassNameW(window, cls, 128);
    return wcscmp(cls, L"#32770") == 0;
}

void report_window(const char* head, HWND window) {
    wchar_t cls[128] = L"";
    GetClassNameW(window, cls, 128);
    char cls_utf8[256], title[512], line[1024];
    utf8(cls, cls_utf8, sizeof cls_utf8);
    text_of(window, -1, title, sizeof title);
    snprintf(line, sizeof line, "%s class=%s title=%s", head, cls_utf8, title);
    emit(line);
}

// --- answering whatever appears ----------------------------------------------

struct Watch {
    DWORD process_id;
    bool close;
    HWND seen[64];
    int seen_count;
};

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

    if (is_dialog(window)) {
        answer_box(window, "");
        return TRUE;
    }
    report_window("window", window);
    if (watch->close)
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
}

// --- taking steps ------------------------------------------------------------

struct Session {
    PROCESS_INFORMATION process;
    DWORD started;
    DWORD limit;  // ms from `started`
    HWND main;
    HWND handled[64];  // dialogs already dealt with
    int handled_count;
    HANDLE held[64];   // the program's threads while a hold stops them
    int held_count;
    DWORD held_since;
};

DWORD remaining(const Session& s) {
    const DWORD spent = GetTickCount() - s.started;
    return spent >= s.limit ? 0 : s.limit - spent;
}

bool ended(const Session& s) { return WaitForSingleObject(s.process.hProcess, 0) == WAIT_OBJECT_0; }

// One poll interval; false when the time is up or the program has ended.
bool tick(const Session& s) {
    if (ended(s) || remaining(s) == 0)
        return false;
    Sleep(50);
    return true;
}

bool handled(const Session& s, HWND window) {
    for (int i = 0; i < s.handled_count; ++i)
        if (s.handled[i] == window)
            return true;
    return false;
}

void mark_handled(Session& s, HWND window) {
    if (s.handled_count < 64)
        s.handled[s.handled_count++] = window;
}

struct NewWindow {
    const Session* session;
    HWND found;
};

BOOL CALLBACK find_new_window(HWND window, LPARAM context) {
    NewWindow* search = reinterpret_cast<NewWindow*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->session->process.dwProcessId || !IsWindowVisible(window) ||
        window == search->session->main || handled(*search->session, window))
        return TRUE;
    search->found = window;
    return FALSE;
}

// A visible top-level window of the program that no step has dealt with yet.
HWND new_window(const Session& s) {
    NewWindow search = {&s, nullptr};
    EnumWindows(find_new_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// True once the window's thread takes sent messages again.
bool answers(const Session& s, HWND window) {
    DWORD_PTR ignored;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, remaining(s), &ignored) != 0;
}

const char* dialog_kind(HWND dialog) {
    if (FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr))
        return "folder";
    if (GetDlgItem(dialog, kFileNameCombo) || GetDlgItem(dialog, kFileNameEdit))
        return "open";
    return "box";
}

const char* owner_name(const Session& s, HWND window) {
    HWND owner = GetWindow(window, GW_OWNER);
    return !owner ? "none" : owner == s.main ? "main" : "other";
}

void report_unexpected(const Session& s, HWND window) {
    char head[64];
    snprintf(head, sizeof head, "unexpected %s owner=%s", is_dialog(window) ? dialog_kind(window) : "window",
             owner_name(s, window));
    report_window(head, window);
}

bool failed(const char* step, const char* why) {
    char line[512];
    snprintf(line, sizeof line, "failed %s: %s", step, why);
    emit(line);
    return false;
}

// The next dialog, once it is shown and answers; it must be of `kind` (any
// when null). It is left to the steps after this one; a window that is not
// what the step waits for is reported and dealt with.
HWND shown_dialog(Session& s, const char* step, const char* kind) {
    HWND dialog = nullptr;
    while (!(dialog = new_window(s)))
        if (!tick(s)) {
            failed(step, ended(s) ? "the program ended" : "no dialog appeared");
            return nullptr;
        }
    if (!is_dialog(dialog) || (kind && strcmp(dialog_kind(dialog), kind) != 0)) {
        mark_handled(s, dialog);
        report_unexpected(s, dialog);
        failed(step, "another window appeared");
        return nullptr;
    }
    if (!answers(s, dialog)) {
        failed(step, "the dialog does not answer");
        return nullptr;
    }
    return dialog;
}

// The next dialog, which must be of `kind`, for the step to deal with.
HWND next_dialog(Session& s, const char* kind, const char* step) {
    HWND dialog = shown_dialog(s, step, kind);
    if (dialog)
        mark_handled(s, dialog);
    return dialog;
}

HWND child_of(HWND parent, const wchar_t* cls, const wchar_t* part);

// The driver's own directory, with `name` after it.
void beside_driver(const wchar_t* name, wchar_t* path) {
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    wcscpy(slash ? slash + 1 : path, name);
}

bool step_open(Session& s, const wchar_t* path, const char* step) {
    HWND dialog = next_dialog(s, "open", step);
    if (!dialog)
        return false;
    char title[512], types[512] = "", line[1536];
    text_of(dialog, -1, title, sizeof title);
    HWND type_combo = GetDlgItem(dialog, kFileTypeCombo);
    const int count = type_combo ? int(SendMessageW(type_combo, CB_GETCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i) {
        wchar_t type[256] = L"";
        char type_utf8[512];
        if (SendMessageW(type_combo, CB_GETLBTEXTLEN, i, 0) < 256)
            SendMessageW(type_combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(type));
        utf8(type, type_utf8, sizeof type_utf8);
        if (i > 0)
            strncat(types, "|", sizeof types - strlen(types) - 1);
        strncat(types, type_utf8, sizeof types - strlen(types) - 1);
    }
    snprintf(line, sizeof line, "open title=%s owner=%s types=%s%s", title, owner_name(s, dialog), types,
             path ? "" : " cancel");
    emit(line);
    if (!path) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return true;
    }
    // The file name box is an edit box inside the combo box, at some depth.
    HWND combo = GetDlgItem(dialog, kFileNameCombo);
    HWND edit = combo ? child_of(combo, L"Edit", nullptr) : GetDlgItem(dialog, kFileNameEdit);
    if (!edit)
        return failed(step, "the dialog has no file name box");
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    return true;
}

struct Texts {
    char joined[2048];
};

BOOL CALLBACK each_static(HWND child, LPARAM context) {
    Texts* texts = reinterpret_cast<Texts*>(context);
    wchar_t cls[64] = L"", text[512] = L"";
    GetClassNameW(child, cls, 64);
    if (_wcsicmp(cls, L"Static") != 0 || !IsWindowVisible(child))
        return TRUE;
    GetWindowTextW(child, text, 512);
    if (!text[0])
        return TRUE;
    char text_utf8[1024];
    utf8(text, text_utf8, sizeof text_utf8);
    if (texts->joined[0])
        strncat(texts->joined, "|", sizeof texts->joined - strlen(texts->joined) - 1);
    strncat(texts->joined, text_utf8, sizeof texts->joined - strlen(texts->joined) - 1);
    return TRUE;
}

// The text of the selected item of the folder dialog's tree, read through
// a buffer in the program's memory (the tree lives in its process).
bool selected_tree_item(Session& s, HWND dialog, wchar_t* text, int capacity) {
    HWND tree = FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr);
    if (!tree)
        return false;
    const LRESULT item = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    if (!item)
        return false;
    struct Remote {
        TVITEMW item;
        wchar_t text[MAX_PATH];
    };
    auto* remote = static_cast<Remote*>(
        VirtualAllocEx(s.process.hProcess, nullptr, sizeof(Remote), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!remote)
        return false;
    TVITEMW query = {};
    query.mask = TVIF_TEXT;
    query.hItem = reinterpret_cast<HTREEITEM>(item);
    query.pszText = remote->text;
    query.cchTextMax = MAX_PATH;
    bool read = WriteProcessMemory(s.process.hProcess, &remote->item, &query, sizeof query, nullptr) &&
                SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&remote->item)) &&
                ReadProcessMemory(s.process.hProcess, remote->text, text, sizeof(wchar_t) * capacity, nullptr);
    VirtualFreeEx(s.process.hProcess, remote, 0, MEM_RELEASE);
    text[capacity - 1] = 0;
    return read;
}

// What the folder dialog's tree shows for each folder on the way to `path`,
// from the desktop's first child down: the names the shell gives them, as
// the dialog asks for them. False when the shell does not know the path.
bool names_on_the_way(const wchar_t* path, wchar_t names[][MAX_PATH], int room, int* count) {
    PIDLIST_ABSOLUTE full = nullptr;
    if (FAILED(SHParseDisplayName(path, nullptr, &full, 0, nullptr)) || !full)
        return false;
    *count = 0;
    bool named = true;
    for (PCUIDLIST_RELATIVE at = full; named && at->mkid.cb != 0; at = ILNext(at)) {
        if (*count == room) {
            named = false;
            break;
        }
        // The path down to this folder, then its name in its parent.
        const UINT bytes = UINT(reinterpret_cast<const BYTE*>(ILNext(at)) - reinterpret_cast<const BYTE*>(full));
        auto* prefix = static_cast<PIDLIST_ABSOLUTE>(CoTaskMemAlloc(bytes + sizeof(USHORT)));
        memcpy(prefix, full, bytes);
        *reinterpret_cast<USHORT*>(reinterpret_cast<BYTE*>(prefix) + bytes) = 0;
        IShellFolder* parent = nullptr;
        PCUITEMID_CHILD last = nullptr;
        STRRET name = {};
        named = SUCCEEDED(SHBindToParent(prefix, IID_IShellFolder, reinterpret_cast<void**>(&parent), &last)) &&
                SUCCEEDED(parent->GetDisplayNameOf(last, SHGDN_NORMAL, &name)) &&
                SUCCEEDED(StrRetToBufW(&name, last, names[*count], MAX_PATH));
        if (parent)
            parent->Release();
        CoTaskMemFree(prefix);
        ++*count;
    }
    CoTaskMemFree(full);
    return named;
}

// The folder dialog's tree lives in the program's process: its items' texts
// are read through a record and a buffer in the program's memory.
struct RemoteTree {
    Session& session;
    HWND tree;
    uint8_t* remote;  // a TVITEMW, then room for kRoom characters
    static constexpr int kRoom = MAX_PATH;

    LRESULT send(UINT message, WPARAM w, LPARAM l) const {
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(tree, message, w, l, SMTO_NORMAL, 5000, &result) ? LRESULT(result) : 0;
    }
    HTREEITEM next(HTREEITEM item, UINT how) const {
        return reinterpret_cast<HTREEITEM>(send(TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
    }
    bool text(HTREEITEM item, wchar_t* out) const {
        out[0] = 0;
        TVITEMW record = {};
        record.mask = TVIF_TEXT;
        record.hItem = item;
        record.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(TVITEMW));
        record.cchTextMax = kRoom;
        if (!item || !WriteProcessMemory(session.process.hProcess, remote, &record, sizeof record, nullptr) ||
            !send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)))
            return false;
        const bool read = ReadProcessMemory(session.process.hProcess, record.pszText, out, kRoom * sizeof(wchar_t), nullptr);
        out[kRoom - 1] = 0;
        return read;
    }
};

// The folder dialog: the driver goes down its tree as a user would, each
// folder on the way opened and the next found in it by its name, and selects
// the last. (Wine's own way, BFFM_SETSELECTION with a path, matches each
// level by its item list, which holds the folder's time as the tree read it:
// a folder on the way that changed since, as /tmp does all the time on a
// busy machine, is never found, and the dialog then never takes the path.)
bool step_folder(Session& s, const wchar_t* path, const char* step) {
    HWND dialog = next_dialog(s, "folder", step);
    if (!dialog)
        return false;
    char title[512], line[3072];
    text_of(dialog, -1, title, sizeof title);
    Texts texts = {};
    EnumChildWindows(dialog, each_static, reinterpret_cast<LPARAM>(&texts));
    snprintf(line, sizeof line, "folder title=%s owner=%s texts=%s%s", title, owner_name(s, dialog), texts.joined,
             path ? "" : " cancel");
    emit(line);
    if (!path) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return true;
    }
    static wchar_t names[64][MAX_PATH];
    int levels = 0;
    if (!names_on_the_way(path, names, 64, &levels) || levels == 0)
        return failed(step, "the shell does not know the path");
    HWND tree = FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr);
    if (!tree)
        return failed(step, "the dialog has no tree");
    auto* remote = static_cast<uint8_t*>(VirtualAllocEx(s.process.hProcess, nullptr,
                                                        sizeof(TVITEMW) + RemoteTree::kRoom * sizeof(wchar_t),
                                                        MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!remote)
        return failed(step, "cannot make room in the program");
    const RemoteTree view = {s, tree, remote};
    char why[2 * MAX_PATH * 3 + 64] = "";
    // The tree's root is the desktop; each level is one of its descendants.
    HTREEITEM item = view.next(nullptr, TVGN_ROOT);
    wchar_t shown[RemoteTree::kRoom];
    for (int level = 0; item && level < levels; ++level) {
        view.send(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
        HTREEITEM child = view.next(item, TVGN_CHILD);
        while (child && !(view.text(child, shown) && wcscmp(shown, names[level]) == 0))
            child = view.next(child, TVGN_NEXT);
        if (!child) {
            char name[MAX_PATH * 3], parent[MAX_PATH * 3];
            utf8(names[level], name, sizeof name);
            view.text(item, shown);
            utf8(shown, parent, sizeof parent);
            snprintf(why, sizeof why, "the tree has no \"%s\" in \"%s\"", name, parent);
        }
        item = child;
    }
    // Selected, it is the dialog's choice; a dialog still busy with its start
    // may drop the selection, so it is made again until it holds.
    bool selected = false;
    while (item && !selected) {
        view.send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        selected = view.next(nullptr, TVGN_CARET) == item;
        if (!selected && !tick(s)) {
            snprintf(why, sizeof why, "the dialog does not keep the selection");
            break;
        }
    }
    VirtualFreeEx(s.process.hProcess, remote, 0, MEM_RELEASE);
    if (!selected)
        return failed(step, why);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    return true;
}

bool step_box(Session& s, const wchar_t* button) {
    int command = IDOK;
    if (button) {
        command = 0;
        for (int id = IDOK; id <= IDCONTINUE; ++id) {
            wchar_t name[16];
            MultiByteToWideChar(CP_UTF8, 0, command_name(id), -1, name, 16);
            if (_wcsicmp(name, button) == 0)
                command = id;
        }
        if (!command)
            return failed("box", "no such button");
    }
    HWND box = next_dialog(s, "box", "box");
    if (!box)
        return false;
    char suffix[64];
    snprintf(suffix, sizeof suffix, " owner=%s", owner_name(s, box));
    answer_box(box, suffix, command);
    return true;
}

// Waits until the main window's title holds `part` (a run's progress).
bool step_title(Session& s, const wchar_t* part) {
    wchar_t title[1024] = L"";
    while (GetWindowTextW(s.main, title, 1024), !wcsstr(title, part))
        if (!tick(s))
            return failed("title", ended(s) ? "the program ended" : "the title never held it");
    char shown[1024], line[1100];
    utf8(part, shown, sizeof shown);
    snprintf(line, sizeof line, "title holds %s", shown);
    emit(line);
    return true;
}

bool step_quiet(Session& s) {
    for (DWORD since = GetTickCount(); GetTickCount() - since < kQuietMs;) {
        if (HWND window = new_window(s)) {
            mark_handled(s, window);
            report_unexpected(s, window);
            return failed("quiet", "a window appeared");
        }
        if (!tick(s))
            return failed("quiet", ended(s) ? "the program ended" : "out of time");
    }
    if (!IsWindowEnabled(s.main) || !answers(s, s.main))
        return failed("quiet", "the main window does not take input");
    emit("quiet");
    return true;
}

struct ChildSearch {
    const wchar_t* cls;
    const wchar_t* part;  // of its text, or null
    HWND found;
};

BOOL CALLBACK find_child(HWND child, LPARAM context) {
    ChildSearch* search = reinterpret_cast<ChildSearch*>(context);
    wchar_t cls[64] = L"", text[1024];
    GetClassNameW(child, cls, 64);
    if (_wcsicmp(cls, search->cls) != 0)
        return TRUE;
    control_text(child, text, 1024);
    if (search->part && !wcsstr(text, search->part))
        return TRUE;
    search->found = child;
    return FALSE;
}

HWND child_of(HWND parent, const wchar_t* cls, const wchar_t* part) {
    ChildSearch search = {cls, part, nullptr};
    EnumChildWindows(parent, find_child, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool step_edit(Session& s) {
    HWND edit = child_of(s.main, L"Edit", nullptr);
    if (!edit)
        return failed("edit", "the main window has no edit box");
    wchar_t text[1024];
    char text_utf8[2048], line[2100];
    control_text(edit, text, 1024);
    utf8(text, text_utf8, sizeof text_utf8);
    snprintf(line, sizeof line, "edit text=%s", text_utf8);
    emit(line);
    return true;
}

// "HEAD class=<name> text=<text>"
void report_control(const char* head, const wchar_t* cls, const wchar_t* text) {
    char cls_utf8[128], text_utf8[2048], line[2300];
    utf8(cls, cls_utf8, sizeof cls_utf8);
    utf8(text, text_utf8, sizeof text_utf8);
    snprintf(line, sizeof line, "%s class=%s text=%s", head, cls_utf8, text_utf8);
    emit(line);
}

// A real click: the mouse moves there and its left button goes down and up.
bool step_click(Session& s, const wchar_t* target) {
    wchar_t cls[64];
    wcsncpy(cls, target, 63);
    cls[63] = 0;
    wchar_t* colon = wcschr(cls, L':');
    if (colon)
        *colon = 0;
    wchar_t* at = wcschr(cls, L'@');
    if (at)
        *at = 0;
    // The text to look for, up to the offset.
    wchar_t part[256] = L"";
    if (const wchar_t* from = wcschr(target, L':')) {
        wcsncpy(part, from + 1, 255);
        part[255] = 0;
        if (wchar_t* end = wcschr(part, L'@'))
            *end = 0;
    }
    int dx = -1, dy = -1;
    if (const wchar_t* offset = wcschr(target, L'@'))
        swscanf(offset + 1, L"%d,%d", &dx, &dy);
    HWND control = child_of(s.main, cls, part[0] ? part : nullptr);
    if (!control)
        return failed("click", "the main window has no such control");
    // Read before the click: the click may start a handler that keeps the
    // program from answering for a while.
    wchar_t text[1024];
    control_text(control, text, 1024);
    RECT r;
    GetWindowRect(control, &r);
    const int x = dx >= 0 ? r.left + dx : (r.left + r.right) / 2, y = dy >= 0 ? r.top + dy : (r.top + r.bottom) / 2;
    INPUT input[3] = {};
    for (INPUT& i : input) {
        i.type = INPUT_MOUSE;
        i.mi.dx = MulDiv(x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
        i.mi.dy = MulDiv(y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
        i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    input[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    if (SendInput(3, input, sizeof(INPUT)) != 3)
        return failed("click", "the mouse input was refused");
    report_control("click", cls, text);
    return true;
}

// Saves the window's place on the screen as a 24-bit BMP file.
bool save_shot(Session& s, HWND window, const wchar_t* path, const char* step, bool to_front = true) {
    // With an active title bar, once the window has drawn it.
    if (to_front) {
        SetForegroundWindow(window);
        for (int i = 0; i < 20 && GetForegroundWindow() != window; ++i)
            Sleep(50);
    }
    if (!answers(s, window))
        return failed(step, "the window does not answer");
    Sleep(300);
    RECT r;
    GetWindowRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const DWORD stride = DWORD((width * 3 + 3) & ~3), size = stride * DWORD(height);
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // A window may still be painting (a caption's fade, a late WM_PAINT): the
    // shot is taken once two copies 100 ms apart agree, so a comparison of
    // shots never sees a half-drawn frame.
    bool copied = BitBlt(dc, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != 0;
    GdiFlush();
    uint8_t* previous = copied && bits != nullptr ? static_cast<uint8_t*>(malloc(size)) : nullptr;
    for (int i = 0; previous != nullptr && copied && i < 20; ++i) {
        if (i > 0 && memcmp(previous, bits, size) == 0) break;
        memcpy(previous, bits, size);
        Sleep(100);
        copied = BitBlt(dc, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != 0;
        GdiFlush();
    }
    free(previous);
    BITMAPFILEHEADER file_header = {};
    file_header.bfType = 0x4D42;
    file_header.bfOffBits = sizeof file_header + sizeof info.bmiHeader;
    file_header.bfSize = file_header.bfOffBits + size;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written;
    const bool saved = file != INVALID_HANDLE_VALUE &&
                       WriteFile(file, &file_header, sizeof file_header, &written, nullptr) &&
                       WriteFile(file, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr) &&
                       WriteFile(file, bits, size, &written, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    if (!copied || !saved)
        return failed(step, "the screen could not be saved");
    char line[64];
    snprintf(line, sizeof line, "%s %dx%d", step, width, height);
    emit(line);
    return true;
}

bool step_wait(Session& s) {
    HWND dialog = shown_dialog(s, "wait", nullptr);
    if (!dialog)
        return false;
    char line[64];
    snprintf(line, sizeof line, "wait %s", dialog_kind(dialog));
    emit(line);
    return true;
}

HANDLE remote_call(Session& s, void* function, void* argument) {
    return CreateRemoteThread(s.process.hProcess, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(function),
                              argument, 0, nullptr);
}

// Runs `function(argument)` on a new thread of the program; its exit code.
bool call_in_program(Session& s, void* function, void* argument, DWORD* result) {
    HANDLE thread = remote_call(s, function, argument);
    if (!thread)
        return false;
    const bool done = WaitForSingleObject(thread, remaining(s)) == WAIT_OBJECT_0 && GetExitCodeThread(thread, result);
    CloseHandle(thread);
    return done;
}

// The probe's WindowReport runs in the program; its export lies at the same
// distance from the module's base there as here. (kernel32 lies at the same
// place in every process.)
bool step_inspect(Session& s) {
    wchar_t probe[MAX_PATH], report[MAX_PATH], folder[MAX_PATH];
    beside_driver(L"window_probe.dll", probe);
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"prb", 0, report);
    HMODULE local = LoadLibraryW(probe);
    void* local_report = local ? reinterpret_cast<void*>(GetProcAddress(local, "WindowReport")) : nullptr;
    if (!local_report)
        return failed("inspect", "window_probe.dll cannot be loaded here");
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    void* load = reinterpret_cast<void*>(GetProcAddress(kernel32, "LoadLibraryW"));
    void* unload = reinterpret_cast<void*>(GetProcAddress(kernel32, "FreeLibrary"));

    const SIZE_T room = 2 * MAX_PATH * sizeof(wchar_t);
    wchar_t* remote = static_cast<wchar_t*>(
        VirtualAllocEx(s.process.hProcess, nullptr, room, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD base = 0, status = 1, ignored;
    bool ok = remote && WriteProcessMemory(s.process.hProcess, remote, probe, sizeof probe, nullptr) &&
              WriteProcessMemory(s.process.hProcess, remote + MAX_PATH, report, sizeof report, nullptr) &&
              call_in_program(s, load, remote, &base) && base != 0;
    if (ok) {
        void* remote_report = reinterpret_cast<uint8_t*>(uintptr_t(base)) +
                              (static_cast<uint8_t*>(local_report) - reinterpret_cast<uint8_t*>(local));
        ok = call_in_program(s, remote_report, remote + MAX_PATH, &status) && status == 0;
        call_in_program(s, unload, reinterpret_cast<void*>(uintptr_t(base)), &ignored);
    }
    if (remote)
        VirtualFreeEx(s.process.hProcess, remote, 0, MEM_RELEASE);
    FreeLibrary(local);
    FILE* file = ok ? _wfopen(report, L"rb") : nullptr;
    if (!file) {
        DeleteFileW(report);
        return failed("inspect", "the probe did not report");
    }
    char line[4096], out[4200];
    while (fgets(line, sizeof line, file)) {
        line[strcspn(line, "\r\n")] = 0;
        snprintf(out, sizeof out, "probe %s", line);
        emit(out);
    }
    fclose(file);
    DeleteFileW(report);
    return true;
}

// The focused window of the main window's thread.
HWND focused(const Session& s) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(s.main, nullptr);
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

bool step_focus(Session& s) {
    if (!answers(s, s.main))
        return failed("focus", "the main window does not answer");
    HWND focus = focused(s);
    if (!focus)
        return failed("focus", "nothing has the focus");
    wchar_t cls[64] = L"", text[1024];
    GetClassNameW(focus, cls, 64);
    control_text(focus, text, 1024);
    report_control("focus", cls, text);
    return true;
}

// A real key press: the keyboard's, into the window in front.
bool step_key(Session& s, const wchar_t* name) {
    struct Key {
        const wchar_t* name;
        WORD key;
        bool shift;
    };
    static const Key keys[] = {{L"tab", VK_TAB, false},    {L"shift+tab", VK_TAB, true}, {L"enter", VK_RETURN, false},
                               {L"space", VK_SPACE, false}, {L"escape", VK_ESCAPE, false}};
    const Key* key = nullptr;
    for (const Key& k : keys)
        if (wcscmp(k.name, name) == 0)
            key = &k;
    if (!key)
        return failed("key", "no such key");
    // A held program answers nothing: the key then waits in its queue, for
    // the window that is in front already.
    const bool held = s.held_count > 0;
    if (held && GetForegroundWindow() != s.main)
        return failed("key", "the held program's main window is not in front");
    if (!held)
        SetForegroundWindow(s.main);
    for (int i = 0; i < 20 && GetForegroundWindow() != s.main; ++i)
        Sleep(50);
    if (!held && !answers(s, s.main))
        return failed("key", "the main window does not answer");
    INPUT input[4] = {};
    int n = 0;
    if (key->shift) {
        input[n].type = INPUT_KEYBOARD;
        input[n++].ki.wVk = VK_SHIFT;
    }
    input[n].type = INPUT_KEYBOARD;
    input[n++].ki.wVk = key->key;
    input[n].type = INPUT_KEYBOARD;
    input[n].ki.wVk = key->key;
    input[n++].ki.dwFlags = KEYEVENTF_KEYUP;
    if (key->shift) {
        input[n].type = INPUT_KEYBOARD;
        input[n].ki.wVk = VK_SHIFT;
        input[n++].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    if (SendInput(UINT(n), input, sizeof(INPUT)) != UINT(n))
        return failed("key", "the key input was refused");
    // The key has been handled once the loop takes sent messages again.
    if (!held) {
        Sleep(100);
        answers(s, s.main);
    }
    char line[64];
    snprintf(line, sizeof line, "key %ls", name);
    emit(line);
    return true;
}

// Replaces each \u{HEX} in place by the character, in UTF-16.
void unescape(wchar_t* text) {
    wchar_t* out = text;
    for (const wchar_t* in = text; *in;) {
        wchar_t* end = nullptr;
        const unsigned long c = wcsncmp(in, L"\\u{", 3) == 0 ? wcstoul(in + 3, &end, 16) : 0;
        if (end == nullptr || *end != L'}' || c == 0 || c > 0x10FFFF) {
            *out++ = *in++;
            continue;
        }
        if (c >= 0x10000) {
            *out++ = wchar_t(0xD800 + ((c - 0x10000) >> 10));
            *out++ = wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *out++ = wchar_t(c);
        }
        in = end + 1;
    }
    *out = 0;
}

bool kill_at(Session& s, const wchar_t* pattern);
bool hold_at(Session& s, const wchar_t* pattern);
bool release(Session& s, const wchar_t* at_least);

bool take_step(Session& s, const wchar_t* step) {
    if (wcsncmp(step, L"key=", 4) == 0)
        return step_key(s, step + 4);
    if (wcscmp(step, L"focus") == 0)
        return step_focus(s);
    if (wcscmp(step, L"acp") == 0) {
        char line[32];
        snprintf(line, sizeof line, "acp %u", GetACP());
        emit(line);
        return true;
    }
    if (wcscmp(step, L"inspect") == 0)
        return step_inspect(s);
    if (wcsncmp(step, L"shot=", 5) == 0)
        return save_shot(s, s.main, step + 5, "shot");
    if (wcsncmp(step, L"shot-behind=", 12) == 0)
        return save_shot(s, s.main, step + 12, "shot-behind", false);
    if (wcsncmp(step, L"shot-dialog=", 12) == 0) {
        HWND dialog = shown_dialog(s, "shot-dialog", nullptr);
        return dialog && save_shot(s, dialog, step + 12, "shot-dialog");
    }
    if (wcscmp(step, L"wait") == 0)
        return step_wait(s);
    if (wcsncmp(step, L"click=", 6) == 0)
        return step_click(s, step + 6);
    if (wcsncmp(step, L"open=", 5) == 0)
        return step_open(s, step + 5, "open");
    if (wcscmp(step, L"open-cancel") == 0)
        return step_open(s, nullptr, "open-cancel");
    if (wcsncmp(step, L"folder=", 7) == 0)
        return step_folder(s, step + 7, "folder");
    if (wcscmp(step, L"folder-cancel") == 0)
        return step_folder(s, nullptr, "folder-cancel");
    if (wcscmp(step, L"box") == 0)
        return step_box(s, nullptr);
    if (wcsncmp(step, L"box=", 4) == 0)
        return step_box(s, step + 4);
    if (wcsncmp(step, L"title=", 6) == 0)
        return step_title(s, step + 6);
    if (wcsncmp(step, L"kill-at=", 8) == 0)
        return kill_at(s, step + 8);
    if (wcsncmp(step, L"hold=", 5) == 0)
        return hold_at(s, step + 5);
    if (wcscmp(step, L"release") == 0)
        return release(s, nullptr);
    if (wcsncmp(step, L"release=", 8) == 0)
        return release(s, step + 8);
    if (wcscmp(step, L"quiet") == 0)
        return step_quiet(s);
    if (wcscmp(step, L"edit") == 0)
        return step_edit(s);
    if (wcscmp(step, L"close") == 0) {
        emit("close");
        PostMessageW(s.main, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }
    return failed("step", "unknown step");
}

struct MainSearch {
    DWORD process_id;
    HWND found;
};

BOOL CALLBACK find_main(HWND window, LPARAM context) {
    MainSearch* search = reinterpret_cast<MainSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process_id || !IsWindowVisible(window) || is_dialog(window))
        return TRUE;
    search->found = window;
    return FALSE;
}

// Waits for the main window and its message loop (unless `no_window`), then
// takes the steps.
bool run_steps(Session& s, wchar_t** steps, int count, bool no_window) {
    if (no_window) {
        for (int i = 0; i < count; ++i)
            if (!take_step(s, steps[i]))
                return false;
        return true;
    }
    MainSearch search = {s.process.dwProcessId, nullptr};
    while (EnumWindows(find_main, reinterpret_cast<LPARAM>(&search)), !search.found)
        if (!tick(s))
            return failed("start", ended(s) ? "the program ended without a window" : "no window appeared");
    s.main = search.found;
    report_window("window", s.main);
    if (!answers(s, s.main))
        return failed("start", "the main window does not answer");
    for (int i = 0; i < count; ++i)
        if (!take_step(s, steps[i]))
            return false;
    return true;
}

// Waits for a file that the pattern names (where the first match is a
// folder, for a file of the same pattern's last part inside it) and reports
// it as "found <name>".
bool wait_for_file(Session& s, const wchar_t* pattern, const char* step) {
    WIN32_FIND_DATAW found;
    wchar_t looking_for[MAX_PATH], shown[MAX_PATH] = L"";
    wcsncpy(looking_for, pattern, MAX_PATH - 1);
    looking_for[MAX_PATH - 1] = 0;
    for (;;) {
        HANDLE search = FindFirstFileW(looking_for, &found);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            wcsncat(shown, found.cFileName, MAX_PATH - wcslen(shown) - 1);
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                break;
            // The same last part, one folder down.
            wchar_t* last = wcsrchr(looking_for, L'\\');
            const wchar_t* part = wcsrchr(pattern, L'\\');
            if (!last || !part)
                return failed(step, "a folder matches the pattern");
            swprintf(last + 1, MAX_PATH - (last + 1 - looking_for), L"%ls%ls", found.cFileName, part);
            wcsncat(shown, L"\\", MAX_PATH - wcslen(shown) - 1);
            continue;
        }
        if (ended(s) || remaining(s) == 0)
            return failed(step, ended(s) ? "the program ended first" : "no such file appeared");
        Sleep(1);
    }
    char name[MAX_PATH * 3], line[MAX_PATH * 3 + 16];
    utf8(shown, name, sizeof name);
    snprintf(line, sizeof line, "found %s", name);
    emit(line);
    return true;
}

// Then presses Ctrl-C on the console.
bool interrupt_on(Session& s, const wchar_t* pattern) {
    if (!wait_for_file(s, pattern, "interrupt"))
        return false;
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        char line[64];
        snprintf(line, sizeof line, "the console refuses Ctrl-C (%lu)", GetLastError());
        return failed("interrupt", line);
    }
    return true;
}

// Or ends the program at once, as the task manager would (exit code 9).
bool kill_at(Session& s, const wchar_t* pattern) {
    if (!wait_for_file(s, pattern, "kill-at"))
        return false;
    TerminateProcess(s.process.hProcess, 9);
    WaitForSingleObject(s.process.hProcess, remaining(s));
    return true;
}

// Or stops every thread of the program where it is: its clock goes on, its
// work does not, and what is sent to its windows waits in their queues.
bool hold_at(Session& s, const wchar_t* pattern) {
    if (s.held_count > 0)
        return failed("hold", "the program is held already");
    if (!wait_for_file(s, pattern, "hold"))
        return false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return failed("hold", "the program's threads cannot be listed");
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more && s.held_count < 64; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != s.process.dwProcessId)
            continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread && SuspendThread(thread) != DWORD(-1))
            s.held[s.held_count++] = thread;
        else if (thread)
            CloseHandle(thread);
    }
    CloseHandle(snapshot);
    s.held_since = GetTickCount();
    if (s.held_count == 0)
        return failed("hold", ended(s) ? "the program ended first" : "no thread of the program can be stopped");
    emit("hold");
    return true;
}

void resume(Session& s) {
    for (int i = 0; i < s.held_count; ++i) {
        ResumeThread(s.held[i]);
        CloseHandle(s.held[i]);
    }
    s.held_count = 0;
}

// Lets the held program go on, once it has been held `at_least` ms (none:
// at once).
bool release(Session& s, const wchar_t* at_least) {
    if (s.held_count == 0)
        return failed("release", "the program is not held");
    const DWORD ms = at_least ? DWORD(_wtoi(at_least)) : 0;
    while (GetTickCount() - s.held_since < ms)
        Sleep(10);
    resume(s);
    emit("release");
    return true;
}

int record(const wchar_t* file_name, wchar_t** args, int count) {
    FILE* file = _wfopen(file_name, L"ab");
    if (!file)
        return 1;
    for (int i = 0; i < count; ++i) {
        char arg[4096];
        utf8(args[i], arg, sizeof arg);
        fprintf(file, "%s\n", arg);
    }
    return fclose(file) == 0 ? 0 : 1;
}

const char kUsage[] =
    "usage: wine_driver.exe [--close] [--detached] [--no-window] [--lock FILE] [--timeout SECONDS] [--arg ARGUMENT]...\n"
    "                       [--step STEP]... PROGRAM\n"
    "       wine_driver.exe [--timeout SECONDS] [--arg ARGUMENT]... --interrupt PATTERN PROGRAM\n"
    "       wine_driver.exe --record FILE [ARGUMENT...]";

}  // namespace

int main() {
    // The shell's folders, for the names on a folder's way (step_folder).
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc >= 3 && wcscmp(argv[1], L"--record") == 0)
        return record(argv[2], argv + 3, argc - 3);

    bool close = false, no_window = false, detached = false;
    int seconds = 30;
    wchar_t* steps[64];
    int step_count = 0;
    wchar_t* program_args[8];
    int arg_count = 0;
    wchar_t* interrupt = nullptr;
    HANDLE locked = INVALID_HANDLE_VALUE;
    int at = 1;
    for (; at < argc && argv[at][0] == L'-'; ++at) {
        if (wcscmp(argv[at], L"--close") == 0)
            close = true;
        else if (wcscmp(argv[at], L"--no-window") == 0)
            no_window = true;
        else if (wcscmp(argv[at], L"--detached") == 0)
            detached = true;
        else if (wcscmp(argv[at], L"--timeout") == 0 && at + 1 < argc)
            seconds = _wtoi(argv[++at]);
        else if (wcscmp(argv[at], L"--step") == 0 && at + 1 < argc && step_count < 64)
            unescape(steps[step_count++] = argv[++at]);
        else if (wcscmp(argv[at], L"--arg") == 0 && at + 1 < argc && arg_count < 8)
            unescape(program_args[arg_count++] = argv[++at]);
        else if (wcscmp(argv[at], L"--interrupt") == 0 && at + 1 < argc)
            unescape(interrupt = argv[++at]);
        else if (wcscmp(argv[at], L"--lock") == 0 && at + 1 < argc) {
            // Held open with no sharing until the driver ends, as a program
            // that has the file open for writing would hold it.
            wchar_t* file = argv[++at];
            unescape(file);
            locked = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (locked == INVALID_HANDLE_VALUE) {
                emit("error the file to lock cannot be opened");
                return 1;
            }
        }
        else
            break;
    }
    if (at + 1 != argc) {
        emit(kUsage);
        return 1;
    }

    // Ctrl-C reaches the processes of a console, and the program attaches to
    // its parent's. Started from a shell with its output in files, the driver
    // holds a console handle that no console answers (Wine): it takes a
    // console of its own and keeps writing where it was told to.
    if (interrupt) {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
        HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        FreeConsole();
        if (!AllocConsole()) {
            char line[64];
            snprintf(line, sizeof line, "error cannot make a console (%lu)", GetLastError());
            emit(line);
            return 1;
        }
        SetStdHandle(STD_INPUT_HANDLE, in);
        SetStdHandle(STD_OUTPUT_HANDLE, out);
        SetStdHandle(STD_ERROR_HANDLE, err);
    }

    // The program writes its errors where the driver writes its own.
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    SetHandleInformation(errors, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    wchar_t command[8192];
    _snwprintf(command, 8192, L"\"%ls\"", argv[at]);
    for (int i = 0; i < arg_count; ++i) {
        const size_t used = wcslen(command);
        _snwprintf(command + used, 8192 - used, L" \"%ls\"", program_args[i]);
    }
    command[8191] = 0;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = errors;
    startup.hStdError = errors;
    if (detached) {
        // Nothing to attach to: the driver lets its console go (it writes to
        // its standard handles, which stay), and hands the program none.
        FreeConsole();
        startup.hStdOutput = startup.hStdError = nullptr;
    }
    Session s = {};
    if (!CreateProcessW(argv[at], command, nullptr, nullptr, !detached, 0, nullptr, nullptr, &startup, &s.process)) {
        char line[1200], program[1024];
        utf8(argv[at], program, sizeof program);
        snprintf(line, sizeof line, "error cannot start %s (%lu)", program, GetLastError());
        emit(line);
        return 1;
    }
    s.started = GetTickCount();
    s.limit = DWORD(seconds) * 1000;

    bool steps_taken = true;
    if (interrupt) {
        SetConsoleCtrlHandler(nullptr, TRUE);  // the key is for the program
        steps_taken = interrupt_on(s, interrupt);
    } else if (step_count > 0) {
        steps_taken = run_steps(s, steps, step_count, no_window);
        resume(s);  // a hold that no step released ends with the steps
    }
    Watch watch = {};
    watch.process_id = s.process.dwProcessId;
    watch.close = close;
    while (steps_taken && remaining(s) > 0) {
        if (WaitForSingleObject(s.process.hProcess, 50) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(s.process.hProcess, &code);
            char line[64];
            snprintf(line, sizeof line, "exit %ld", long(int32_t(code)));
            emit(line);
            return 0;
        }
        if (step_count == 0) {
            EnumWindows(each_window, reinterpret_cast<LPARAM>(&watch));
        } else if (HWND window = new_window(s)) {
            mark_handled(s, window);
            report_unexpected(s, window);
            if (is_dialog(window))
                PostMessageW(window, WM_COMMAND, IDOK, 0);
            steps_taken = false;
        }
    }
    TerminateProcess(s.process.hProcess, 1);
    emit(steps_taken ? "timeout" : "killed");
    return 1;
}
