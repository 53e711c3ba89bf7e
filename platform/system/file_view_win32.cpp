// Views of files on Windows; see file_view.h. A source is the file's handle
// (for its stamp) and a file mapping object; a view is a view of that object,
// read-only but for the pages that hold its header, which are copied on the
// header's write, so the file is never written.
#include <windows.h>

#include "platform/system/failure_win32.h"
#include "platform/system/file_view.h"
#include "platform/system/os.h"
#include "platform/system/view_registry.h"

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

// The size and the last write time, each asked of the handle alone: every
// picture taken from the file asks again before it is named, and the
// handle's full information costs Wine's server a request and the file's
// name found again each time.
bool stamp_of(HANDLE file, FileStamp* stamp) {
    LARGE_INTEGER size;
    FILETIME written;
    if (!GetFileSizeEx(file, &size) || !GetFileTime(file, nullptr, nullptr, &written)) return false;
    stamp->size = uint64_t(size.QuadPart);
    stamp->modified = int64_t(uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime);
    stamp->changed = 0;
    return true;
}


// A view's page whose file was cut short by another program cannot be read
// in: that ends the program with the runtime's message, as on Linux, rather
// than with a crash. Windows raises an in-page error for it; Wine an access
// violation on the read. Any other fault goes on to whatever handles it.
LONG WINAPI on_page_error(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const bool page_gone = record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
                           (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 &&
                            record->ExceptionInformation[0] == 0);  // a read
    if (page_gone && record->NumberParameters >= 2 &&
        in_view_range(reinterpret_cast<const void*>(record->ExceptionInformation[1]))) {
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

View registered(View view) {
    add_view_range(view.mapping, view.mapping_size);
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

// NOTE: `followed` is not kept to here: a batch on Windows takes the walk's
// word that a name below a folder is no link.
ViewSource open_view_source(const ProgramText& path, uint64_t limit, FileStamp* stamp, Failure* why, size_t /*followed*/) {
    HANDLE f = CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
        *why = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? failure(Reason::kIsFolder, "it is a folder, not a file")
                   : error_failure(error);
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
        return registered(view);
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
        return registered(view);
    }
    return view;
}

void unmap_view(const View& view) {
    if (view.mapping == nullptr) return;
    remove_view_range(view.mapping);
    uint8_t* mapping = static_cast<uint8_t*>(view.mapping);
    if (view.mapping_size > view.own_pages) UnmapViewOfFile(mapping + view.own_pages);
    if (view.own_pages != 0) VirtualFree(mapping, 0, MEM_RELEASE);
}

}  // namespace rtlib::os
