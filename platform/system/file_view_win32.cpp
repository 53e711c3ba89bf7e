// Views of files on Windows; see file_view.h. A source is the file's handle
// (for its stamp) and a file mapping object; a view is a view of that object,
// read-only but for the pages that hold its header, which are copied on the
// header's write, so the file is never written.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/system/failure_win32.h"
#include "platform/system/file_view.h"
#include "platform/system/os.h"
#include "platform/system/view_registry.h"
#include "platform/system/walk_win32.h"

namespace rtlib::os {

namespace {

struct Source {
    HANDLE file;
    HANDLE mapping;  // null for an empty file, which cannot be mapped
};

Source* source_of(ViewSource source) { return reinterpret_cast<Source*>(source); }

size_t allocation_grain() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwAllocationGranularity;
}

// The file's size, asked of the handle alone: the one call per picture of
// the change check, which compares the picture's bytes themselves (see
// picture_files_win32.cpp). No time is kept: NTFS sets the last-write time
// lazily, so it could not tell a write in place in time anyway.
bool stamp_of(HANDLE file, FileStamp* stamp) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return false;
    stamp->size = uint64_t(size.QuadPart);
    stamp->modified = 0;
    stamp->changed = 0;
    return true;
}

// The file's part of every live view (its own header pages before it are
// memory of its own, which cannot vanish), by its first byte: what a
// survived fault replaces. `replaced`: the part is zero pages of the
// process's own now, which unmap_view frees rather than unmaps. Changed only
// outside the handler, which finds and marks an entry only.
struct FilePart {
    size_t size;
    bool replaced;
};
std::map<uintptr_t, FilePart> g_file_parts;
bool g_survive = false;
volatile uint64_t g_survived = 0;

// Puts zeros in the place of the file's part that holds `address`, its
// copied pages (the headers written into the file's page before a stretch,
// read-write now where the rest is read-only) kept as they are. A part of a
// view cannot be unmapped, so the whole part goes at once: the bytes still
// there are lost with the vanished ones, which costs nothing, since the run
// refuses every later picture of the file. Runs in the exception handler, on
// the thread that read the view; it takes no lock of the runtime's.
bool replace_file_part(uintptr_t address) {
    auto it = g_file_parts.upper_bound(address);
    if (it == g_file_parts.begin()) return false;
    --it;
    const uintptr_t start = it->first;
    FilePart& part = it->second;
    if (address - start >= part.size || part.replaced) return false;
    struct Run {
        uintptr_t at;
        size_t size;
    };
    // The copied runs, found by their protection, and their bytes (a
    // private copy: reading them cannot fault).
    std::vector<Run> copied;
    size_t copied_bytes = 0;
    for (uintptr_t at = start; at < start + part.size;) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == 0) return false;
        const uintptr_t end = std::min<uintptr_t>(reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize,
                                                  start + part.size);
        if (end <= at) return false;
        if (info.Protect == PAGE_READWRITE) {
            copied.push_back(Run{at, size_t(end - at)});
            copied_bytes += end - at;
        }
        at = end;
    }
    std::vector<uint8_t> saved(copied_bytes);
    size_t filled = 0;
    for (const Run& r : copied) {
        std::memcpy(saved.data() + filled, reinterpret_cast<void*>(r.at), r.size);
        filled += r.size;
    }
    void* base = reinterpret_cast<void*>(start);
    if (!UnmapViewOfFile(base)) return false;
    // The address was the view's a moment ago; the run's one thread is here,
    // so nothing else takes it in between.
    if (VirtualAlloc(base, part.size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) != base) {
        abort_process("rtlib: a file the program was reading was cut short by another program\n", 3);
    }
    part.replaced = true;
    filled = 0;
    for (const Run& r : copied) {
        std::memcpy(reinterpret_cast<void*>(r.at), saved.data() + filled, r.size);
        filled += r.size;
    }
    DWORD old;
    VirtualProtect(base, part.size, PAGE_READONLY, &old);
    for (const Run& r : copied) VirtualProtect(reinterpret_cast<void*>(r.at), r.size, PAGE_READWRITE, &old);
    return true;
}

// A view's page whose file was cut short by another program cannot be read
// in: that ends the program with the runtime's message, as on Linux, rather
// than with a crash, or while a batch's file runs, is survived (see above).
// Windows raises an in-page error for it; Wine an access violation on the
// read. Any other fault goes on to whatever handles it.
LONG WINAPI on_page_error(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const bool page_gone = record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
                           (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 &&
                            record->ExceptionInformation[0] == 0);  // a read
    if (page_gone && record->NumberParameters >= 2 &&
        in_view_range(reinterpret_cast<const void*>(record->ExceptionInformation[1]))) {
        if (g_survive && replace_file_part(uintptr_t(record->ExceptionInformation[1]))) {
            g_survived = g_survived + 1;
            return EXCEPTION_CONTINUE_EXECUTION;
        }
        abort_process("rtlib: a file the program was reading was cut short by another program\n", 3);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void guard_against_cut_files() {
    static bool installed = false;
    if (installed) return;
    AddVectoredExceptionHandler(1, on_page_error);
    installed = true;
}

View registered(View view, uint8_t* file_start, size_t file_part) {
    add_view_range(view.mapping, view.mapping_size);
    if (file_part != 0) g_file_parts[reinterpret_cast<uintptr_t>(file_start)] = FilePart{file_part, false};
    return view;
}

void* map_file(HANDLE mapping, uint64_t start, size_t size, void* at, DWORD access) {
    return MapViewOfFileEx(mapping, access, DWORD(start >> 32), DWORD(start), size, at);
}

// The pages of [bytes - header, bytes) stay copy-on-write, the rest of the
// view's file part becomes read-only.
bool close_all_but_header(uint8_t* file_start, size_t file_part, uint8_t* bytes, size_t header) {
    const uintptr_t page = 4096;
    const uintptr_t header_end = (reinterpret_cast<uintptr_t>(bytes) - 1) / page * page + page;
    const uintptr_t end = reinterpret_cast<uintptr_t>(file_start) + file_part;
    DWORD old;
    if (header_end < end && !VirtualProtect(reinterpret_cast<void*>(header_end), end - header_end, PAGE_READONLY, &old)) {
        return false;
    }
    (void)header;
    return true;
}

}  // namespace

namespace {

using OpenFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);

const Failure& link_below() {
    static const Failure f = failure(Reason::kIsLink, "a link is in its place, and picx follows no link below a folder");
    return f;
}

// The file `name` (one name) in the held folder, opened as itself: a link
// or junction there is opened, not followed, and told by the caller.
HANDLE open_in_folder(HANDLE folder, const std::wstring& name, Failure* why) {
    static const auto open = reinterpret_cast<OpenFileFn>(reinterpret_cast<void*>(ntdll_function("NtOpenFile")));
    static const auto to_error =
        reinterpret_cast<StatusToErrorFn>(reinterpret_cast<void*>(ntdll_function("RtlNtStatusToDosError")));
    if (open == nullptr || to_error == nullptr || name.empty() || name.size() * sizeof(wchar_t) > 0xFFFE) {
        *why = error_failure(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    NameInFolder relative(folder, name);
    IO_STATUS_BLOCK status;
    HANDLE h = INVALID_HANDLE_VALUE;
    constexpr ULONG kOpenReparsePoint = 0x00200000;  // FILE_OPEN_REPARSE_POINT
    const NTSTATUS result = open(&h, GENERIC_READ | SYNCHRONIZE, &relative.attributes, &status, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 FILE_SYNCHRONOUS_IO_NONALERT | FILE_SEQUENTIAL_ONLY | kOpenReparsePoint);
    if (result < 0) {
        *why = error_failure(DWORD(to_error(result)));
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// The file at `path` for reading. A file below a folder the user gave (past
// its first `followed` bytes) is opened as itself, never through a link:
// inside a batch's walk (a WalkScope) by its one name through the held
// folder above it, which the walk opened name by name without following a
// link, so the system is handed one name rather than a whole path (under
// Wine every open of a long path costs as it is deep); else by its path,
// the link itself opened where one is. Either way its handle must show no
// link, by its reparse tag: a link swapped in after the walk is refused.
// NOTE: Wine 8 shows a Unix symbolic link as what it points to (no reparse
// tag), so there the walk's listing is what tells a link; Windows tells it
// here as well.
HANDLE open_for_view(const ProgramText& path, size_t followed, Failure* why) {
    if (followed >= path.bytes.size()) {
        HANDLE f = CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) *why = error_failure(GetLastError());
        return f;
    }
    HANDLE f = INVALID_HANDLE_VALUE;
    const size_t separator = text::last_separator(path.bytes);
    text::NativePath name;
    if (separator != std::string::npos && separator >= followed &&
        text::native_path(ProgramText(path.bytes.substr(separator + 1)), &name)) {
        Failure on_way;
        HANDLE folder = walk_folder(ProgramText(path.bytes.substr(0, separator)), followed, &on_way);
        if (folder == INVALID_HANDLE_VALUE && on_way) {
            *why = on_way.reason == Reason::kIsLink ? link_below() : on_way;
            return INVALID_HANDLE_VALUE;
        }
        if (folder != INVALID_HANDLE_VALUE) f = open_in_folder(folder, name.value, why);
        if (folder != INVALID_HANDLE_VALUE && f == INVALID_HANDLE_VALUE) return f;
    }
    if (f == INVALID_HANDLE_VALUE) {
        f = CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            *why = error_failure(GetLastError());
            return f;
        }
    }
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!GetFileInformationByHandleEx(f, FileAttributeTagInfo, &info, sizeof info)) {
        *why = error_failure(GetLastError());
    } else if (is_link(info.FileAttributes, info.ReparseTag)) {
        *why = link_below();
    } else if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *why = failure(Reason::kIsFolder, "it is a folder, not a file");
    } else {
        return f;
    }
    CloseHandle(f);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

ViewSource open_view_source(const ProgramText& path, uint64_t limit, FileStamp* stamp, Failure* why, size_t followed) {
    HANDLE f = open_for_view(path, followed, why);
    if (f == INVALID_HANDLE_VALUE) {
        const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
        if (why->reason != Reason::kIsLink && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            *why = failure(Reason::kIsFolder, "it is a folder, not a file");
        }
        return kNoViewSource;
    }
    if (GetFileType(f) != FILE_TYPE_DISK) {
        *why = failure(Reason::kNotRegular, "it is not a regular file");
    } else if (!stamp_of(f, stamp)) {
        *why = error_failure(GetLastError());
    } else if (stamp->size > limit) {
        *why = failure(Reason::kTooLarge, "it is larger than the runtime can hold");
    } else {
        // An empty file cannot be mapped; its view is the header's room alone.
        HANDLE mapping = stamp->size != 0 ? CreateFileMappingW(f, nullptr, PAGE_WRITECOPY, 0, 0, nullptr) : nullptr;
        if (stamp->size == 0 || mapping != nullptr) return reinterpret_cast<ViewSource>(new Source{f, mapping});
        *why = error_failure(GetLastError());
    }
    CloseHandle(f);
    return kNoViewSource;
}

void close_view_source(ViewSource source) {
    Source* s = source_of(source);
    if (s->mapping != nullptr) CloseHandle(s->mapping);
    CloseHandle(s->file);
    delete s;
}

bool current_stamp(ViewSource source, FileStamp* stamp) { return stamp_of(source_of(source)->file, stamp); }

// In the user's temporary folder, made with FILE_FLAG_DELETE_ON_CLOSE: the
// system removes it with the handle, however the process ends.
bool make_scratch(Scratch* scratch, Failure* why) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    wchar_t name[MAX_PATH + 16];
    if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"pcx", 0, name) == 0) {
        *why = error_failure(GetLastError());
        return false;
    }
    HANDLE f = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        *why = error_failure(GetLastError());
        DeleteFileW(name);
        return false;
    }
    scratch->handle = reinterpret_cast<intptr_t>(f);
    scratch->size = 0;
    return true;
}

bool write_scratch(Scratch& scratch, const uint8_t* bytes, size_t count, Failure* why) {
    HANDLE f = reinterpret_cast<HANDLE>(scratch.handle);
    while (count > 0) {
        const DWORD chunk = DWORD(std::min<size_t>(count, size_t(1) << 30));
        DWORD written = 0;
        if (!WriteFile(f, bytes, chunk, &written, nullptr) || written == 0) {
            *why = error_failure(GetLastError());
            return false;
        }
        bytes += written;
        count -= written;
        scratch.size += written;
    }
    return true;
}

ViewSource scratch_view_source(Scratch& scratch, Failure* why) {
    HANDLE f = reinterpret_cast<HANDLE>(scratch.handle);
    HANDLE mapping = scratch.size != 0 ? CreateFileMappingW(f, nullptr, PAGE_WRITECOPY, 0, 0, nullptr) : nullptr;
    if (scratch.size != 0 && mapping == nullptr) {
        *why = error_failure(GetLastError());
        return kNoViewSource;
    }
    scratch.handle = -1;
    return reinterpret_cast<ViewSource>(new Source{f, mapping});
}

void drop_scratch(Scratch& scratch) {
    if (scratch.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(scratch.handle));
    scratch.handle = -1;
}

View map_view(ViewSource source, uint64_t offset, size_t length, size_t header, bool /*whole_run*/) {
    guard_against_cut_files();
    HANDLE mapping = source_of(source)->mapping;
    const uint64_t grain = allocation_grain();
    View view;
    if (offset >= header && length != 0 && mapping != nullptr) {
        // The header falls on file bytes before the stretch.
        const uint64_t start = (offset - header) / grain * grain;
        const size_t size = static_cast<size_t>(offset + length - start);
        void* at = map_file(mapping, start, size, nullptr, FILE_MAP_COPY);
        if (at == nullptr) return view;
        uint8_t* file_start = static_cast<uint8_t*>(at);
        uint8_t* bytes = file_start + (offset - start);
        if (!close_all_but_header(file_start, size, bytes, header)) {
            UnmapViewOfFile(at);
            return view;
        }
        view.mapping = at;
        view.mapping_size = size;
        view.bytes = bytes;
        return registered(view, file_start, size);
    }
    // A stretch at the file's start (or an empty one): its header gets pages
    // of their own right before the file's. Windows places a view only at a
    // free address of its choosing, so find room for both, free it and place
    // them there; another thread may take the room in between, so try again
    // a few times.
    const size_t file_part = length != 0 && mapping != nullptr ? static_cast<size_t>(offset + length) : 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        void* room = VirtualAlloc(nullptr, grain + file_part, MEM_RESERVE, PAGE_NOACCESS);
        if (room == nullptr) return view;
        VirtualFree(room, 0, MEM_RELEASE);
        void* own = VirtualAlloc(room, grain, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (own == nullptr) continue;
        uint8_t* file_start = static_cast<uint8_t*>(own) + grain;
        // A header that reaches into the file's first page needs that page
        // copy-on-write; else the file is mapped read-only.
        const DWORD access = offset < header && offset != 0 ? FILE_MAP_COPY : FILE_MAP_READ;
        if (file_part != 0 && map_file(mapping, 0, file_part, file_start, access) == nullptr) {
            VirtualFree(own, 0, MEM_RELEASE);
            continue;
        }
        uint8_t* bytes = file_start + (file_part != 0 ? offset : 0);
        if (access == FILE_MAP_COPY && !close_all_but_header(file_start, file_part, bytes, header)) {
            UnmapViewOfFile(file_start);
            VirtualFree(own, 0, MEM_RELEASE);
            return view;
        }
        view.mapping = own;
        view.mapping_size = grain + file_part;
        view.own_pages = grain;
        view.bytes = bytes;
        return registered(view, file_start, file_part);
    }
    return view;
}

void unmap_view(const View& view) {
    if (view.mapping == nullptr) return;
    remove_view_range(view.mapping);
    uint8_t* mapping = static_cast<uint8_t*>(view.mapping);
    if (view.mapping_size > view.own_pages) {
        uint8_t* file_start = mapping + view.own_pages;
        auto part = g_file_parts.find(reinterpret_cast<uintptr_t>(file_start));
        if (part != g_file_parts.end() && part->second.replaced) {
            VirtualFree(file_start, 0, MEM_RELEASE);
        } else {
            UnmapViewOfFile(file_start);
        }
        if (part != g_file_parts.end()) g_file_parts.erase(part);
    }
    if (view.own_pages != 0) VirtualFree(mapping, 0, MEM_RELEASE);
}

void survive_cut_files(bool on) { g_survive = on; }

uint64_t cut_files_survived() { return g_survived; }

}  // namespace rtlib::os
