// Files and folders on Windows; see files.h. Every path goes to the wide
// functions (failure_win32.h's wide_path), so any name works on any code page.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/system/failure_win32.h"
#include "platform/system/files.h"
#include "platform/system/os_room.h"
#include "platform/system/walk_win32.h"

namespace rtlib::os {

namespace {

// Sharing both reads and writes lets the open succeed while another program has the file open for
// writing. OPEN_EXISTING never creates a file, and callers must close the handle.
HANDLE open_for_reading(const ProgramText& path) {
    return CreateFileW(wide_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

bool path_exists(const ProgramText& path) { return GetFileAttributesW(wide_path(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// A folder gives false, as does a path whose attributes cannot be read; *size is then left as it
// was.
bool file_size(const ProgramText& path, uint64_t* size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data)) return false;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    *size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return true;
}

Failure read_problem(const ProgramText& path) {
    // The attributes come first because CreateFileW without FILE_FLAG_BACKUP_SEMANTICS refuses a
    // folder with a plain access error, which would hide the real reason.
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return failure(Reason::kIsFolder, "it is a folder, not a file");
    }
    HANDLE f = open_for_reading(path);
    if (f == INVALID_HANDLE_VALUE) return error_failure(GetLastError());
    // Names such as NUL or a pipe can be opened too, so only the handle's type tells a disk file
    // from them.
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
// is there or not and is never made. The cuts are at the path's separators
// only, never at a double-byte character's second byte 0x5C.
bool make_directories(const ProgramText& path, std::vector<ProgramText>* made, ProgramText* failed, Failure* why) {
    const std::string& windows = path.bytes;
    const std::vector<size_t> separators = text::separator_positions(windows);
    size_t first = 0;
    if (windows.size() >= 2 && windows[1] == ':') {
        first = 2;
    } else if (windows.rfind("\\\\", 0) == 0) {
        first = separators.size() > 3 ? separators[3] : windows.size();  // the one after the share's name
    }
    std::vector<size_t> ends;
    for (size_t at : separators) {
        if (at > first) ends.push_back(at);
    }
    ends.push_back(windows.size());
    for (size_t end : ends) {
        const ProgramText folder(windows.substr(0, end));
        const bool to_make = end > first && !text::ends_in_separator(folder.bytes);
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
    }
    return true;
}

// RemoveDirectoryW itself refuses a folder that holds anything, and that failure is ignored.
void remove_empty_folder(const ProgramText& path) { RemoveDirectoryW(wide_path(path).c_str()); }

namespace {

using OpenFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
using QueryDirectoryFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG, BOOLEAN,
                                          PUNICODE_STRING, BOOLEAN);
using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);

constexpr ULONG kFileFullDirectoryInformation = 2;
constexpr NTSTATUS kStatusNoMoreFiles = NTSTATUS(0x80000006);
constexpr ULONG kOpenReparsePoint = 0x00200000;      // FILE_OPEN_REPARSE_POINT
constexpr ULONG kOpenForBackup = 0x00004000;         // FILE_OPEN_FOR_BACKUP_INTENT
constexpr DWORD kReparseTagMountPoint = 0xA0000003;  // a junction
constexpr DWORD kReparseTagSymlink = 0xA000000C;

DWORD error_of(NTSTATUS status) {
    static const auto to_error =
        reinterpret_cast<StatusToErrorFn>(reinterpret_cast<void*>(ntdll_function("RtlNtStatusToDosError")));
    return to_error != nullptr ? DWORD(to_error(status)) : ERROR_GEN_FAILURE;
}

// FILE_FULL_DIR_INFORMATION as the system lays it out; for a reparse point
// the field of the extended attributes' size holds its tag.
struct FullDirectoryEntry {
    ULONG next;
    ULONG index;
    LARGE_INTEGER created, accessed, written, changed;
    LARGE_INTEGER end_of_file, allocation;
    ULONG attributes;
    ULONG name_bytes;
    ULONG tag;
    WCHAR name[1];
};

// Only a symbolic link and a junction lead elsewhere; any other reparse
// point (a cloud folder's placeholder, a deduplicated file, ...) is the
// folder or file it shows, read as such.
EntryKind kind_of(DWORD attributes, DWORD tag) {
    if (is_link(attributes, tag)) return EntryKind::kLink;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::kFolder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::kOther;
    return EntryKind::kFile;
}

// The reparse tag of the name at `path` itself (0 for none), as a folder's
// listing gives it.
DWORD reparse_tag(const ProgramText& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide_path(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? found.dwReserved0 : 0;
}

// The folders of the walk in progress (WalkScope in files.h), held open from
// the outermost down: a name below one is opened through its handle, so the
// system looks up one name, never the whole path again, and a tree N deep
// costs N lookups rather than N * N (under Wine each lookup of a path goes
// over all of its names). Paths are in the system's form of the program's
// (text::native_path), where a folder's child is its path, "\" and its name.
struct WalkFolder {
    std::wstring path;
    HANDLE handle;
};
int g_walk_scopes = 0;
std::vector<WalkFolder> g_walk;

void drop_walk_to(size_t depth) {
    while (g_walk.size() > depth) {
        CloseHandle(g_walk.back().handle);
        g_walk.pop_back();
    }
}

bool within(const std::wstring& path, const std::wstring& folder) {
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == L'\\');
}

// The folder `name` (one name) inside `folder`, opened without following a
// link: a link or junction there, also one put in a folder's place after its
// parent was listed, is refused and said as such.
HANDLE open_folder_below(HANDLE folder, const std::wstring& name, Failure* why) {
    static const auto open = reinterpret_cast<OpenFileFn>(reinterpret_cast<void*>(ntdll_function("NtOpenFile")));
    if (open == nullptr || name.empty() || name.size() * sizeof(wchar_t) > 0xFFFE) {
        *why = error_failure(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    NameInFolder relative(folder, name);
    IO_STATUS_BLOCK status;
    HANDLE h = INVALID_HANDLE_VALUE;
    const NTSTATUS result =
        open(&h, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &relative.attributes, &status,
             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
             FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | kOpenForBackup | kOpenReparsePoint);
    if (result < 0) {
        *why = error_failure(error_of(result));
        return INVALID_HANDLE_VALUE;
    }
    // The attributes and the tag in one question of the handle alone (its
    // full information would find the volume from the path, under Wine a
    // question for every folder above it).
    FILE_ATTRIBUTE_TAG_INFO info;
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) &&
        kind_of(info.FileAttributes, (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.ReparseTag : 0) ==
            EntryKind::kFolder) {
        return h;
    }
    CloseHandle(h);
    *why = failure(Reason::kIsLink, "it is a link or a junction, which is never followed below a folder");
    return INVALID_HANDLE_VALUE;
}

// The folder at `path`, to list or to tell: inside a walk the walk's handle
// for it, opened through the held folder above it where there is one, else
// from its first `given` bytes (a folder the user gave, followed when it is a
// link) by their path, and name by name below them; outside a walk a handle
// of its own, which the caller closes (`own`).
HANDLE folder_for_reading(const ProgramText& path, bool* own, Failure* why, size_t given = SIZE_MAX) {
    *own = g_walk_scopes == 0;
    if (given > path.bytes.size()) given = path.bytes.size();
    const ProgramText top(path.bytes.substr(0, given));
    text::NativePath native, native_top;
    if (!text::native_path(path, &native) || !text::native_path(top, &native_top)) {
        *why = error_failure(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::wstring& wide = native.value;
    size_t depth = g_walk.size();
    if (g_walk_scopes > 0) {
        while (depth > 0 && !within(wide, g_walk[depth - 1].path)) --depth;
        drop_walk_to(depth);
    }
    if (g_walk_scopes == 0 || depth == 0) {
        // Outside a walk nothing is held: the whole path, for this one question.
        const ProgramText& first = g_walk_scopes == 0 ? path : top;
        HANDLE h = CreateFileW(wide_path(first).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            *why = error_failure(GetLastError());
            return h;
        }
        if (g_walk_scopes == 0) return h;
        g_walk.push_back(WalkFolder{native_top.value, h});
    }
    while (g_walk.back().path.size() < wide.size()) {
        const size_t from = g_walk.back().path.size() + 1;
        const size_t to = std::min(wide.find(L'\\', from), wide.size());
        HANDLE h = open_folder_below(g_walk.back().handle, wide.substr(from, to - from), why);
        if (h == INVALID_HANDLE_VALUE) return h;
        g_walk.push_back(WalkFolder{wide.substr(0, to), h});
    }
    return g_walk.back().handle;
}

}  // namespace

bool is_link(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag == kReparseTagSymlink || tag == kReparseTagMountPoint);
}

HANDLE walk_folder(const ProgramText& folder, size_t given, Failure* why) {
    if (g_walk_scopes == 0) return INVALID_HANDLE_VALUE;
    bool own = false;
    return folder_for_reading(folder, &own, why, given);
}

namespace {

// What makes a file itself: its volume and its number there, asked of the
// handle alone (FileIdInfo; the full information would find the volume from
// the path, under Wine a question for every folder above it).
struct Identity {
    uint64_t volume = 0;
    uint8_t id[16] = {};
    bool operator==(const Identity& other) const {
        return volume == other.volume && std::memcmp(id, other.id, sizeof id) == 0;
    }
};

bool identity_of(HANDLE h, Identity* identity) {
    FILE_ID_INFO info;
    if (GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info)) {
        identity->volume = info.VolumeSerialNumber;
        std::memcpy(identity->id, &info.FileId, sizeof identity->id);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION full;
    if (GetFileInformationByHandle(h, &full) == 0) return false;
    identity->volume = full.dwVolumeSerialNumber;
    const uint64_t index = uint64_t(full.nFileIndexHigh) << 32 | full.nFileIndexLow;
    std::memcpy(identity->id, &index, sizeof index);
    return true;
}

bool identity_by_path(const ProgramText& path, Identity* identity) {
    HANDLE h = CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = identity_of(h, identity);
    CloseHandle(h);
    return ok;
}

}  // namespace

WalkScope::WalkScope() { ++g_walk_scopes; }

WalkScope::~WalkScope() {
    if (--g_walk_scopes == 0) drop_walk_to(0);
}

// In a walk `a` is the folder it lists next, told through the walk's handle
// (which the listing then uses); `b`, a folder the walk leaves out, is opened
// by its path.
bool same_file(const ProgramText& a, const ProgramText& b) {
    Identity x, y;
    bool own = false;
    Failure why;
    HANDLE ha = folder_for_reading(a, &own, &why);
    bool got_a = false;
    if (ha != INVALID_HANDLE_VALUE) {
        got_a = identity_of(ha, &x);
        if (own) CloseHandle(ha);
    } else {
        got_a = identity_by_path(a, &x);  // a file, say
    }
    return got_a && identity_by_path(b, &y) && x == y;
}

// The names come from the folder's handle (NtQueryDirectoryFile) with each
// reparse point's tag, so a link is told from a placeholder with no question
// asked per name.
// NOTE: a folder the user gave is reached through any link on its way
// (`followed` is not kept to here); the walk never goes into a link it lists.
bool list_folder(const ProgramText& path, std::vector<FolderEntry>* entries, Failure* why, size_t /*followed*/) {
    static const auto query =
        reinterpret_cast<QueryDirectoryFn>(reinterpret_cast<void*>(ntdll_function("NtQueryDirectoryFile")));
    if (query == nullptr) {
        *why = error_failure(ERROR_NOT_SUPPORTED);
        return false;
    }
    bool own = false;
    HANDLE folder = folder_for_reading(path, &own, why);
    if (folder == INVALID_HANDLE_VALUE) return false;
    entries->clear();
    std::vector<uint8_t> buffer(64 * 1024);
    bool ok = true;
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
        IO_STATUS_BLOCK status;
        const NTSTATUS result = query(folder, nullptr, nullptr, nullptr, &status, buffer.data(), ULONG(buffer.size()),
                                      kFileFullDirectoryInformation, FALSE, nullptr, restart);
        if (result == kStatusNoMoreFiles) break;
        if (result < 0) {
            *why = error_failure(error_of(result));
            ok = false;
            break;
        }
        const size_t filled = std::min<size_t>(status.Information, buffer.size());
        for (size_t at = 0; at + offsetof(FullDirectoryEntry, name) <= filled;) {
            const auto* e = reinterpret_cast<const FullDirectoryEntry*>(buffer.data() + at);
            if (e->name_bytes > filled - at - offsetof(FullDirectoryEntry, name)) break;
            const std::wstring name(e->name, e->name_bytes / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                FolderEntry entry{ProgramText(), kind_of(e->attributes, e->tag), uint64_t(e->end_of_file.QuadPart),
                                  std::string()};
                const bool named = text::program_path(text::NativePath{name}, &entry.name);
                if (!named && entry.kind != EntryKind::kLink) {
                    // The mapped codes are used up: the walk names it as a file it cannot read.
                    entry.kind = EntryKind::kUnnamed;
                    entry.shown = text::utf8_from_items(text::items_from_utf16(std::u16string(name.begin(), name.end())));
                }
                if (named || entry.kind == EntryKind::kUnnamed) entries->push_back(std::move(entry));
            }
            if (e->next == 0) break;
            at += e->next;
        }
    }
    if (own) CloseHandle(folder);
    return ok;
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
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    *kind = kind_of(data.dwFileAttributes, reparse ? reparse_tag(path) : 0);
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

std::string user_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 1) {
        return std::string();
    }
    std::string ascii;  // a locale name is ASCII: "zh-CN"
    for (const wchar_t* c = name; *c != 0; ++c) {
        if (*c >= 0x80) return std::string();
        ascii += char(*c);
    }
    return ascii;
}

bool windows_folder(ProgramText* folder) {
    wchar_t path[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryW(path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return false;
    return text::program_path(text::NativePath{std::wstring(path, length)}, folder);
}

}  // namespace rtlib::os
