// The runtime's system layer on Windows; see os.h. Paths are the program's own
// (ANSI, `\` separators) and go to the ANSI functions unchanged.
#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/system/os.h"
#include "platform/system/os_room.h"
#include "platform/system/program_text.h"

namespace rtlib::os {

namespace {

// A program path for the wide functions (GBK and this run's mapped codes to
// UTF-16); a longer one in the "\\?\" form that the system does not parse:
// full, with `\` only. A path that does not convert names nothing (the file
// commands refuse it before it comes here).
constexpr size_t kShortPathLimit = MAX_PATH - 12;  // a folder's, room for an 8.3 name
std::wstring wide_path(const std::string& program) {
    std::wstring path;
    if (!text::native_path(program, &path)) return L"\\\\?\\no such path\\";
    if (path.size() < kShortPathLimit || path.compare(0, 4, L"\\\\?\\") == 0) return path;
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    if (got == 0 || got >= n) return path;
    full.resize(got);
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

void write_handle(DWORD which, const std::string& utf8) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    DWORD mode;
    if (GetConsoleMode(h, &mode)) {
        // A console shows UTF-16; files and pipes get the UTF-8 bytes.
        const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
        std::wstring w(size_t(wide > 0 ? wide : 0), L'\0');
        if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &w[0], wide);
        DWORD written;
        WriteConsoleW(h, w.data(), DWORD(w.size()), &written, nullptr);
        return;
    }
    const char* at = utf8.data();
    DWORD left = DWORD(utf8.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(h, at, left, &written, nullptr) || written == 0) return;
        at += written;
        left -= written;
    }
}

// A function of ntdll, null where this system has none.
FARPROC ntdll_function(const char* name) { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name); }

bool running_on_wine() {
    static const bool wine = ntdll_function("wine_get_version") != nullptr;
    return wine;
}

// The system's text for an error code, in UTF-8 without the line end.
std::string system_reason(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string reason;
    if (n > 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, int(n), nullptr, 0, nullptr, nullptr);
        reason.assign(size_t(size > 0 ? size : 0), '\0');
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(n), &reason[0], size, nullptr, nullptr);
    }
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

}  // namespace

size_t readable_extent(const void* address) {
    size_t extent = 0;
    const uint8_t* at = static_cast<const uint8_t*>(address);
    MEMORY_BASIC_INFORMATION info;
    // The image may span regions of one mapping; go on while they stay readable.
    while (VirtualQuery(at, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT &&
           (info.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0 &&
           (info.Protect & PAGE_GUARD) == 0) {
        const uint8_t* region_end = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
        extent += size_t(region_end - at);
        at = region_end;
    }
    return extent;
}

void* map_pages(size_t size) { return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

bool protect_executable(void* pages, size_t size) {
    DWORD old;
    return VirtualProtect(pages, size, PAGE_EXECUTE_READ, &old) != 0;
}

void unmap_pages(void* pages, size_t) { VirtualFree(pages, 0, MEM_RELEASE); }

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

// The command line split as the C runtime splits it, without the program.
std::vector<std::string> arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        const std::wstring w = wide[i];
        args.push_back(text::utf8_from_items(text::items_from_utf16(std::u16string(w.begin(), w.end()))));
    }
    LocalFree(wide);
    return args;
}

void write_error(const std::string& utf8) { write_handle(STD_ERROR_HANDLE, utf8); }
void write_output(const std::string& utf8) { write_handle(STD_OUTPUT_HANDLE, utf8); }

bool interactive() { return false; }

bool output_is_terminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool read_line(std::string* line) {
    if (!std::getline(std::cin, *line)) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

std::string utf8_from_gbk(const std::string& gbk) { return text::utf8(gbk); }

std::string console_text(const std::string& gbk) { return text::utf8(gbk); }

void exit_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(static_cast<UINT>(code));
}

std::string native_path(const std::string& path) { return path; }

// From UTF-8, as arguments and typed lines come.
std::string program_path(const std::string& native) {
    std::string path;
    return text::program_path_from_utf8(native, &path) ? path : std::string();
}

bool read_file(const std::string& path, uint64_t limit, void* (*allocate)(size_t, void*), void* context, size_t* size) {
    HANDLE f = CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER length;
    bool ok = GetFileSizeEx(f, &length) != 0 && uint64_t(length.QuadPart) <= limit && GetFileType(f) == FILE_TYPE_DISK;
    uint8_t* into = nullptr;
    if (ok) {
        into = static_cast<uint8_t*>(allocate(static_cast<size_t>(length.QuadPart), context));
        ok = into != nullptr;
    }
    size_t done = 0;
    const size_t want = ok ? static_cast<size_t>(length.QuadPart) : 0;
    while (ok && done < want) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<size_t>(want - done, 1u << 30));
        if (!ReadFile(f, into + done, chunk, &n, nullptr) || n == 0) ok = false;
        done += n;
    }
    CloseHandle(f);
    *size = done;
    return ok;
}

std::string read_problem(const std::string& path, uint64_t limit) {
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "it is a folder, not a file";
    }
    HANDLE f = CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return system_reason(GetLastError());
    LARGE_INTEGER length;
    const bool too_large = GetFileSizeEx(f, &length) != 0 && uint64_t(length.QuadPart) > limit;
    const bool disk = GetFileType(f) == FILE_TYPE_DISK;
    CloseHandle(f);
    if (!disk) return "it is not a regular file";
    if (too_large) return too_large_reason(limit);
    return std::string();
}

// A picture is written under a temporary name that no run gives a picture and
// moved to its name once whole; the move replaces nothing, so an existing file
// is never replaced. Into a held output folder the temporary file goes into a
// folder of its own, "~<pid in hex>" inside the output folder, made with the
// first picture and removed with the held folder: for every new name Wine
// searches the whole folder for one that differs only in case, so a temporary
// name beside the pictures would double the cost of each picture there.
namespace {

// The temporary file being written, for the console's control handler, which
// runs on a thread of its own.
CRITICAL_SECTION g_temp_lock;
std::string g_temp_path;
// The held output folder's folder of temporary files, once made.
std::string g_temp_folder;

// Ctrl-C, Ctrl-Break and closing the console remove the temporary file (the
// file is opened with FILE_SHARE_DELETE, so this works mid-write: it goes when
// the process closes it) and end the process as Ctrl-C does.
BOOL WINAPI on_console_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    EnterCriticalSection(&g_temp_lock);
    std::string doomed = g_temp_path;
    // A file being deleted stays in its folder until its last handle goes,
    // which is the writer's: moved out of the folder of temporary files
    // first, it lets that folder go now, and goes itself when the process
    // ends.
    if (!doomed.empty() && !g_temp_folder.empty() &&
        MoveFileExW(wide_path(doomed).c_str(), wide_path(g_temp_folder + ".gone").c_str(), 0) != 0) {
        doomed = g_temp_folder + ".gone";
    }
    if (!doomed.empty()) DeleteFileW(wide_path(doomed).c_str());
    if (!g_temp_folder.empty()) RemoveDirectoryW(wide_path(g_temp_folder).c_str());
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void remove_temp_files_on_interrupt() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    InitializeCriticalSection(&g_temp_lock);
    SetConsoleCtrlHandler(on_console_interrupt, TRUE);
}

void set_temp_path(const std::string& path) {
    EnterCriticalSection(&g_temp_lock);
    g_temp_path = path;
    LeaveCriticalSection(&g_temp_lock);
}

void set_temp_folder(const std::string& path) {
    EnterCriticalSection(&g_temp_lock);
    g_temp_folder = path;
    LeaveCriticalSection(&g_temp_lock);
}

// The folder of temporary files inside `folder_path`, made on first use; a
// killed run of the same process number may have left one: then the next few
// names are tried. Empty when none can be made.
std::string temp_folder_in(const std::string& folder_path) {
    if (!g_temp_folder.empty()) return g_temp_folder;
    for (unsigned attempt = 0; attempt < 8; ++attempt) {
        char name[24];
        std::snprintf(name, sizeof name, attempt == 0 ? "~%lx" : "~%lx.%u", static_cast<unsigned long>(GetCurrentProcessId()),
                      attempt);
        const std::string folder = folder_path + "\\" + name;
        if (CreateDirectoryW(wide_path(folder).c_str(), nullptr) != 0) {
            set_temp_folder(folder);
            return folder;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return std::string();
}

// Writes `bytes` to a new temporary file in `folder` (ending in a separator)
// and moves it to `path`; with a held folder's handle, `path` is `name` in
// that folder.
bool write_through_temp(const std::string& folder, const std::string& path, const uint8_t* bytes, size_t size,
                        HANDLE held = nullptr, const std::string& name = std::string());

}  // namespace

bool write_new_file(const std::string& path, const uint8_t* bytes, size_t size) {
    remove_temp_files_on_interrupt();
    const size_t separator = path.find_last_of("\\/");
    const std::string folder = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    return write_through_temp(folder, path, bytes, size);
}

namespace {

// Names the written file `name` in the folder `held`, through the file's own
// handle and relative to the folder's: the name cannot lead out of the folder
// the handle holds, and under Wine it is one request to its server where
// moving by path (reopening the file first) is three. Never replaces a file.
// The system call is ntdll's, as SetFileInformationByHandle takes the name as
// a path of its own (Wine's makes it absolute and drops the folder).
bool rename_into(HANDLE file, HANDLE held, const std::string& name) {
    using SetInformation = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
    static const auto set_information =
        reinterpret_cast<SetInformation>(reinterpret_cast<void*>(ntdll_function("NtSetInformationFile")));
    std::wstring wide;
    if (set_information == nullptr || !text::native_path(name, &wide) || wide.empty()) return false;
    const size_t bytes = sizeof(FILE_RENAME_INFORMATION) + wide.size() * sizeof(wchar_t);
    std::vector<uint8_t> buffer(bytes, 0);
    FILE_RENAME_INFORMATION* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = held;
    info->FileNameLength = ULONG(wide.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, wide.data(), info->FileNameLength);
    IO_STATUS_BLOCK status;
    return set_information(file, &status, info, ULONG(bytes), FileRenameInformation) >= 0;
}

bool write_through_temp(const std::string& folder, const std::string& path, const uint8_t* bytes, size_t size,
                        HANDLE held, const std::string& name) {
    // A killed run of the same process number may have left its file: then
    // the next few names are tried. The control handler waits on the lock
    // until the name of the file made is known, so that an interrupt just
    // after it is made removes it too.
    std::string temp;
    HANDLE f = INVALID_HANDLE_VALUE;
    EnterCriticalSection(&g_temp_lock);
    for (unsigned attempt = 0; attempt < 8 && f == INVALID_HANDLE_VALUE; ++attempt) {
        char name[24];
        std::snprintf(name, sizeof name, attempt == 0 ? "~%lx" : "~%lx.%u", static_cast<unsigned long>(GetCurrentProcessId()),
                      attempt);
        temp = folder + name;
        f = CreateFileW(wide_path(temp).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (f != INVALID_HANDLE_VALUE) g_temp_path = temp;
    LeaveCriticalSection(&g_temp_lock);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < size) {
        DWORD n = 0;
        const DWORD chunk = DWORD(std::min<size_t>(size - done, 1u << 30));
        if (!WriteFile(f, bytes + done, chunk, &n, nullptr) || n == 0) ok = false;
        done += n;
    }
    bool named = false;
    if (ok && held != nullptr) named = rename_into(f, held, name);
    ok = CloseHandle(f) != 0 && ok;
    ok = ok && (named || MoveFileExW(wide_path(temp).c_str(), wide_path(path).c_str(), 0) != 0);
    if (!ok) DeleteFileW(wide_path(named ? path : temp).c_str());  // the name the file bears by now
    set_temp_path(std::string());
    return ok;
}

}  // namespace

bool file_size(const std::string& path, uint64_t* size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data)) return false;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    *size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return true;
}

// As on Linux: a split maps the content twice more, and a picture as large
// as the rest of the file takes one more view (the launcher is marked to use
// all of a 32-bit address space; largest_room says what is free).
uint64_t largest_file() { return 1100000000; }

uint64_t largest_room(unsigned count) {
    return largest_room_by(
        count, [](size_t size) { return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS); },
        [](void* p, size_t) { VirtualFree(p, 0, MEM_RELEASE); });
}

// The held folder cannot be renamed, removed or replaced while its handle is
// open (no FILE_SHARE_DELETE), so its path names it throughout.
bool write_new_file_in(Folder folder, const std::string& folder_path, const std::string& name, const uint8_t* bytes,
                       size_t size) {
    if (name.find_first_of("\\/") != std::string::npos) return false;  // only straight into the folder
    remove_temp_files_on_interrupt();
    const std::string temp_folder = temp_folder_in(folder_path);
    const std::string path = folder_path + "\\" + name;
    if (temp_folder.empty()) return write_new_file(path, bytes, size);
    return write_through_temp(temp_folder + "\\", path, bytes, size, reinterpret_cast<HANDLE>(folder), name);
}

namespace {

// FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather than
// what it points to; then its attributes show what it is.
HANDLE open_real_folder(const std::string& path) {
    HANDLE h = CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return h;
    }
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

Folder make_folder(const std::string& path, FolderOrigin* origin) {
    const bool made = CreateDirectoryW(wide_path(path).c_str(), nullptr) != 0;
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
        *origin = FolderOrigin::kFailed;
        return kNoFolder;
    }
    HANDLE h = open_real_folder(path);
    if (h == INVALID_HANDLE_VALUE) {
        *origin = FolderOrigin::kRefused;
        return kNoFolder;
    }
    *origin = made ? FolderOrigin::kMade : FolderOrigin::kFound;
    return reinterpret_cast<Folder>(h);
}

void remove_temp_folder() {
    if (g_temp_folder.empty()) return;
    RemoveDirectoryW(wide_path(g_temp_folder).c_str());
    set_temp_folder(std::string());
}

void close_folder(Folder folder) {
    if (folder == kNoFolder) return;
    remove_temp_folder();
    CloseHandle(reinterpret_cast<HANDLE>(folder));
}

// The handle keeps the folder from being removed, so it goes first;
// RemoveDirectory fails, as it should, when anything is in the folder.
void remove_folder_if_empty(Folder folder, const std::string& path) {
    close_folder(folder);
    RemoveDirectoryW(wide_path(path).c_str());
}

// Views are copy-on-write views of a file mapping object, which is all a
// source is (the file's handle goes once the mapping object holds the file).
ViewSource open_view_source(const std::string& path, uint64_t limit, uint64_t* size) {
    HANDLE f = CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return kNoViewSource;
    LARGE_INTEGER length;
    // An empty file cannot be mapped; reading it is as cheap.
    const bool ok = GetFileSizeEx(f, &length) != 0 && GetFileType(f) == FILE_TYPE_DISK && length.QuadPart > 0 &&
                    uint64_t(length.QuadPart) <= limit;
    HANDLE mapping = ok ? CreateFileMappingA(f, nullptr, PAGE_WRITECOPY, 0, 0, nullptr) : nullptr;
    CloseHandle(f);
    if (mapping == nullptr) return kNoViewSource;
    *size = uint64_t(length.QuadPart);
    return reinterpret_cast<ViewSource>(mapping);
}

void close_view_source(ViewSource source) { CloseHandle(reinterpret_cast<HANDLE>(source)); }

namespace {

size_t allocation_grain() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwAllocationGranularity;
}

void* map_file(ViewSource source, uint64_t start, size_t size, void* at) {
    return MapViewOfFileEx(reinterpret_cast<HANDLE>(source), FILE_MAP_COPY, DWORD(start >> 32), DWORD(start), size, at);
}

}  // namespace

View map_view(ViewSource source, uint64_t offset, size_t length, size_t header) {
    const uint64_t grain = allocation_grain();
    View view;
    if (offset >= header) {
        // The header falls on file bytes before the stretch, in a page that
        // writing it copies: the file stays as it is.
        const uint64_t start = (offset - header) / grain * grain;
        const size_t size = static_cast<size_t>(offset + length - start);
        void* mapping = map_file(source, start, size, nullptr);
        if (mapping == nullptr) return view;
        view.mapping = mapping;
        view.mapping_size = size;
        view.bytes = static_cast<uint8_t*>(mapping) + (offset - start);
        return view;
    }
    // A stretch at the file's start: its header gets pages of their own right
    // before the file's. Windows places a view only at a free address of its
    // choosing, so find room for both, free it and place them there; another
    // thread may take the room in between, so try again a few times.
    const size_t file_part = static_cast<size_t>(offset + length);
    for (int attempt = 0; attempt < 8; ++attempt) {
        void* room = VirtualAlloc(nullptr, grain + file_part, MEM_RESERVE, PAGE_NOACCESS);
        if (room == nullptr) return view;
        VirtualFree(room, 0, MEM_RELEASE);
        void* own = VirtualAlloc(room, grain, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (own == nullptr) continue;
        uint8_t* file_start = static_cast<uint8_t*>(own) + grain;
        if (map_file(source, 0, file_part, file_start) == nullptr) {
            VirtualFree(own, 0, MEM_RELEASE);
            continue;
        }
        view.mapping = own;
        view.mapping_size = grain + file_part;
        view.own_pages = grain;
        view.bytes = file_start + offset;
        return view;
    }
    return view;
}

// Unlocking pages that were never locked takes them out of the working set
// (they stay in the system's cache). Wine keeps them there, but gives back
// the pages of a range reset with MEM_RESET: in a copy-on-write view of a
// file, as Linux's MADV_DONTNEED does, the next touch reads the file's bytes
// again (a copied page in the range goes back to the file's bytes too, which
// is why the range holds no header).
void drop_pages(const uint8_t* bytes, size_t size) {
    const uintptr_t page = 4096;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes) + page - 1) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(bytes) + size) / page * page;
    if (to <= from) return;
    if (running_on_wine()) VirtualAlloc(reinterpret_cast<void*>(from), to - from, MEM_RESET, PAGE_READWRITE);
    else VirtualUnlock(reinterpret_cast<void*>(from), to - from);
}

void unmap_view(const View& view) {
    if (view.mapping == nullptr) return;
    uint8_t* mapping = static_cast<uint8_t*>(view.mapping);
    UnmapViewOfFile(mapping + view.own_pages);
    if (view.own_pages != 0) VirtualFree(mapping, 0, MEM_RELEASE);
}

// Each folder from the top down; a drive ("C:") or a share ("\\host\share")
// is there or not and is never made.
bool make_directories(const std::string& path, std::string* failed, std::string* reason) {
    const std::string windows = program_path(path);
    size_t first = 0;
    if (windows.size() >= 2 && windows[1] == ':') {
        first = 2;
    } else if (windows.rfind("\\\\", 0) == 0) {
        const size_t host_end = windows.find('\\', 2);
        first = host_end == std::string::npos ? windows.size() : windows.find('\\', host_end + 1);
        if (first == std::string::npos) first = windows.size();
    }
    for (size_t end = windows.find('\\', first + 1);; end = windows.find('\\', end + 1)) {
        const std::string folder = windows.substr(0, end);
        if (folder.size() > first && folder.back() != '\\' && !CreateDirectoryW(wide_path(folder).c_str(), nullptr)) {
            DWORD error = GetLastError();
            const DWORD attributes = GetFileAttributesW(wide_path(folder).c_str());
            if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                error = ERROR_DIRECTORY;
            }
            if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES) {
                *failed = folder;
                *reason = system_reason(error);
                return false;
            }
        }
        if (end == std::string::npos) return true;
    }
}


bool path_exists(const std::string& path) { return GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace rtlib::os
