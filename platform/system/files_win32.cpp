// Files and folders on Windows; see files.h. Every path goes to the wide
// functions (failure_win32.h's wide_path), so any name works on any code page.
#include <windows.h>

#include "platform/system/failure_win32.h"
#include "platform/system/files.h"
#include "platform/system/os_room.h"

namespace rtlib::os {

namespace {

HANDLE open_for_reading(const ProgramText& path) {
    return CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

bool path_exists(const ProgramText& path) { return GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool file_size(const ProgramText& path, uint64_t* size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data)) return false;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    *size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return true;
}

Failure read_problem(const ProgramText& path) {
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return failure(Reason::kIsFolder, "it is a folder, not a file");
    }
    HANDLE f = open_for_reading(path);
    if (f == INVALID_HANDLE_VALUE) return error_failure(GetLastError());
    const bool disk = GetFileType(f) == FILE_TYPE_DISK;
    CloseHandle(f);
    if (!disk) return failure(Reason::kNotRegular, "it is not a regular file");
    return Failure();
}

bool read_whole_file(const ProgramText& path, uint64_t limit, std::vector<uint8_t>* bytes, Failure* why) {
    HANDLE f = open_for_reading(path);
    if (f == INVALID_HANDLE_VALUE) {
        *why = error_failure(GetLastError());
        return false;
    }
    bool ok = GetFileType(f) == FILE_TYPE_DISK;
    if (!ok) *why = failure(Reason::kNotRegular, "it is not a regular file");
    bytes->clear();
    // The bytes are read here and then copied into the caller's block: a
    // file that two regions of its size cannot hold at once is refused before
    // anything is taken, since running out of memory half-way ends the process
    // (a file whose view could not be placed comes here, and under Wine that
    // is any file from about 1.9 GB on).
    LARGE_INTEGER size;
    if (ok && GetFileSizeEx(f, &size) && size.QuadPart > 0) {
        if (uint64_t(size.QuadPart) > limit || uint64_t(size.QuadPart) > largest_room(2)) {
            *why = failure(Reason::kTooLarge, "it is larger than the runtime can hold");
            ok = false;
        } else {
            bytes->reserve(size_t(size.QuadPart));
        }
    }
    while (ok) {
        uint8_t chunk[65536];
        DWORD n = 0;
        if (!ReadFile(f, chunk, sizeof chunk, &n, nullptr)) {
            *why = error_failure(GetLastError());
            ok = false;
        } else if (n == 0) {
            break;
        } else if (bytes->size() + n > limit) {
            *why = failure(Reason::kTooLarge, "it is larger than the runtime can hold");
            ok = false;
        } else {
            bytes->insert(bytes->end(), chunk, chunk + n);
        }
    }
    CloseHandle(f);
    return ok;
}

// Each folder from the top down; a drive ("C:") or a share ("\\host\share")
// is there or not and is never made.
bool make_directories(const ProgramText& path, std::vector<ProgramText>* made, ProgramText* failed, Failure* why) {
    const std::string& windows = path.bytes;
    size_t first = 0;
    if (windows.size() >= 2 && windows[1] == ':') {
        first = 2;
    } else if (windows.rfind("\\\\", 0) == 0) {
        const size_t host_end = windows.find('\\', 2);
        first = host_end == std::string::npos ? windows.size() : windows.find('\\', host_end + 1);
        if (first == std::string::npos) first = windows.size();
    }
    for (size_t end = windows.find('\\', first + 1);; end = windows.find('\\', end + 1)) {
        const ProgramText folder(windows.substr(0, end));
        const bool to_make = folder.bytes.size() > first && folder.bytes.back() != '\\';
        if (to_make && CreateDirectoryW(wide_path(folder).c_str(), nullptr)) {
            made->push_back(folder);
        } else if (to_make) {
            DWORD error = GetLastError();
            const DWORD attributes = GetFileAttributesW(wide_path(folder).c_str());
            if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                error = ERROR_DIRECTORY;
            }
            if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES) {
                *failed = folder;
                *why = error_failure(error);
                return false;
            }
        }
        if (end == std::string::npos) return true;
    }
}

void remove_empty_folder(const ProgramText& path) { RemoveDirectoryW(wide_path(path).c_str()); }

bool same_file(const ProgramText& a, const ProgramText& b) {
    auto identity = [](const ProgramText& path, BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE h = CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(h, info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x, y;
    return identity(a, &x) && identity(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

namespace {

EntryKind kind_of(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kLink;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kFolder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
    return EntryKind::kFile;
}

}  // namespace

bool list_folder(const ProgramText& path, std::vector<FolderEntry>* entries, Failure* why) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((wide_path(path) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        *why = error_failure(GetLastError());
        return false;
    }
    entries->clear();
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderEntry entry{ProgramText(), kind_of(found.dwFileAttributes),
                          uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow};
        if (!text::program_path(text::NativePath{name}, &entry.name)) continue;
        entries->push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

bool full_path(const ProgramText& path, ProgramText* full) {
    std::wstring out = full_wide_path(wide_path(path));
    if (out.empty()) return false;
    if (out.compare(0, 4, L"\\\\?\\") == 0) out = out.substr(4);
    return text::program_path(text::NativePath{out}, full);
}

bool entry_kind(const ProgramText& path, EntryKind* kind, uint64_t* size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data)) return false;
    *kind = kind_of(data.dwFileAttributes);
    *size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return true;
}

// A view of a file's start takes one allocation grain more than the file's
// bytes, for the header's own pages before them (file_view_win32.cpp): the
// room said is what such a view can hold, so that a file that cannot be
// mapped is always one over the limit said.
uint64_t largest_room(unsigned count) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const uint64_t grain = system.dwAllocationGranularity;
    const uint64_t room = largest_room_by(
        count, [](size_t size) { return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS); },
        [](void* p, size_t) { VirtualFree(p, 0, MEM_RELEASE); });
    return room > grain ? room - grain : 0;
}

}  // namespace rtlib::os
