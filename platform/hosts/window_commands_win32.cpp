// The window host's DLL commands and dialogs: the stand-ins that the DLL
// commands taking the program's texts resolve to (MessageBoxA,
// SHBrowseForFolder, SHGetPathFromIDList), which call the wide functions; the
// common dialog's file dialog; the names the user chooses there, or types,
// carried back as program paths; and the late binding of comdlg32 and ole32.
// Every other DLL command resolves to the system's own function.
#include <windows.h>
#include <commdlg.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/hosts/window_host_win32.h"
#include "platform/hosts/window_texts.h"
#include "platform/runtime/helper_table.h"
#include "platform/runtime/program.h"
#include "platform/system/files.h"
#include "platform/system/os.h"
#include "platform/system/program_text.h"

namespace rtlib::window {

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

void co_task_mem_free(void* p) {
    static const auto f = late_bound<void(WINAPI*)(LPVOID)>(L"ole32.dll", "CoTaskMemFree");
    if (f != nullptr) f(p);
}

BOOL get_open_file_name(OPENFILENAMEW* request) {
    static const auto f = late_bound<BOOL(WINAPI*)(OPENFILENAMEW*)>(L"comdlg32.dll", "GetOpenFileNameW");
    return f != nullptr && f(request);
}

constexpr size_t kMaxPath = 260;  // the program's folder buffer, its NUL included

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

struct FolderDialog {
    BFFCALLBACK program_callback = nullptr;
    LPARAM program_data = 0;
    std::wstring title;
    HFONT font = nullptr;  // owned: the instruction's, where the dialog's own shows boxes
};

// The static control of `dialog` that shows `text`, at any depth.
HWND find_static(HWND dialog, const std::wstring& text) {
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

// The folder dialog's events: once it is made, its instruction (the
// program's title) gets a font that holds its characters where the
// dialog's own would show boxes. Every event goes on to the program's
// callback, when it gave one.
int CALLBACK folder_dialog_event(HWND window, UINT message, LPARAM l, LPARAM data) {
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

}  // namespace

HRESULT ole_initialize() {
    static const auto f = late_bound<HRESULT(WINAPI*)(LPVOID)>(L"ole32.dll", "OleInitialize");
    return f != nullptr ? f(nullptr) : E_NOTIMPL;
}

void ole_uninitialize() {
    static const auto f = late_bound<void(WINAPI*)()>(L"ole32.dll", "OleUninitialize");
    if (f != nullptr) f();
}

// Mode 0, the only one the program sets, is the only mode: pick one
// existing file to open.
bool WindowHost::show_open_dialog(Units&, Unit& dialog) {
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
void* WindowHost::dll_function(const std::string& library, const std::string& function) {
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

// A choice of the user's the runtime cannot take: the runtime's words on
// standard error, the window's in the box.
void WindowHost::refuse(const std::string& utf8, const std::string& window_utf8) {
    os::write_error("rtlib: " + utf8 + "\n");
    error_box(window_utf8);
}

// A name the user chose or typed, as the program holds paths; false (after
// saying so) when this run's mapped codes are used up.
bool WindowHost::carried_path(const std::wstring& chosen, std::string* path) {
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
int RTLIB_CALLED_FROM_IMAGE WindowHost::message_box(HWND owner, const char* text, const char* caption, UINT style) {
    return guarded("MessageBoxA", [&] {
        std::wstring wide_text = text != nullptr ? program_wide(text) : std::wstring();
        const std::wstring wide_caption = caption != nullptr ? program_wide(caption) : std::wstring();
        if (g_host->in_handler_) {
            g_host->run_.restore_title(g_host->main_);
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
void* RTLIB_CALLED_FROM_IMAGE WindowHost::browse_for_folder(BROWSEINFOA* info) {
    return guarded("SHBrowseForFolder", [&] { return g_host->choose_folder(info); });
}

void* WindowHost::choose_folder(BROWSEINFOA* info) {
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

// The folder's path into the program's 260-byte buffer. A path that does
// not fit is refused with a message, never cut: the run then has no folder.
BOOL RTLIB_CALLED_FROM_IMAGE WindowHost::path_from_item_list(PCIDLIST_ABSOLUTE items, char* buffer) {
    return guarded("SHGetPathFromIDList", [&] { return g_host->folder_path(items, buffer); });
}

BOOL WindowHost::folder_path(PCIDLIST_ABSOLUTE items, char* buffer) {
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

void WindowHost::release_item_lists() {
    if (item_lists_.empty()) return;
    for (void* items : item_lists_) co_task_mem_free(items);
    trace(format_message("released %zu item list%s of the folder dialog", item_lists_.size(),
                         item_lists_.size() == 1 ? "" : "s"));
    item_lists_.clear();
}

}  // namespace rtlib::window
