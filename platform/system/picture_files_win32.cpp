// The output folder and its pictures on Windows; see picture_files.h.
//
// Files are made relative to the held folder's handle (NtCreateFile with the
// folder as its root: a name cannot lead out of the folder, and no path is
// parsed again), never over a file that is there, and shared with no one.
//
// A picture is written into a temporary file, "~picx.<pid>.part" in the
// folder's parent (or, where that cannot be, the folder), made
// delete-on-close by the very call that creates it: however the process ends
// from then on, a stop, a kill or a crash, the system removes it with the
// handle. Once every byte is written and checked, a hard link gives the
// picture its name (never over a file there), whole from its first moment;
// closing the handle then takes the temporary name away. Attributes belong
// to the file, not to a name: the temporary file is made with normal ones,
// since every picture is that file, and its name alone marks it as picx's. A volume without
// hard links (FAT, exFAT) gets the picture made under its own name and marked
// for deletion right after, the mark cleared once it is whole: a kill in the
// moment between the two can leave that name empty there.
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system/failure_win32.h"
#include "platform/system/os.h"
#include "platform/system/picture_files.h"

namespace rtlib::os {

namespace {

// A held folder: the handle the pictures go through, its full path, kept as
// it was made so that taking the folder back allocates nothing, and its
// parent's handle, where a picture is written before it is named (see the
// top; INVALID_HANDLE_VALUE when the parent cannot be opened: then the folder
// itself). `links` goes false at the first picture the volume cannot link,
// so that no later one is written twice.
struct HeldFolder {
    HANDLE handle;
    std::wstring path;
    HANDLE scratch;
    bool links = true;
};

HeldFolder* held(Folder folder) { return reinterpret_cast<HeldFolder*>(folder); }

// The folder a run made, to take back when the process ends early.
volatile Folder g_take_back = kNoFolder;

// FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather than
// what it points to; then its attributes show what it is. No FILE_SHARE_DELETE:
// the folder cannot be renamed or replaced while it is held. `refused` tells
// a name that holds something else than a real folder from one that could
// not be opened now (another run's folder while the system makes it is shared
// with no one for a moment): only the first is a link in the folder's way.
HANDLE open_real_folder(const std::wstring& path, bool* refused, DWORD* error) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    *refused = false;
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        *refused = attributes != INVALID_FILE_ATTRIBUTES &&
                   ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
        return h;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return h;
    }
    CloseHandle(h);
    *refused = true;
    return INVALID_HANDLE_VALUE;
}

// The folder that holds the one at `path`, to make files in; the parent of a
// drive's root is none.
HANDLE open_parent_of(const std::wstring& path) {
    std::wstring parent = full_wide_path(path);
    while (!parent.empty() && (parent.back() == L'\\' || parent.back() == L'/')) parent.pop_back();
    const size_t cut = parent.find_last_of(L"\\/");
    if (cut == std::wstring::npos || parent.back() == L':') return INVALID_HANDLE_VALUE;
    parent.resize(cut);
    if (parent.empty() || parent.back() == L':' || parent.back() == L'?') parent.push_back(L'\\');
    return CreateFileW(parent.c_str(), FILE_ADD_FILE | FILE_TRAVERSE | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The delete mark of an open file: set right after it is made, cleared once it
// is whole.
bool mark_for_deletion(HANDLE file, bool doomed) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = doomed ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

using CreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                      ULONG, ULONG, ULONG, PVOID, ULONG);
using SetInformationFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);

constexpr ULONG kDeleteOnClose = 0x00001000;  // FILE_DELETE_ON_CLOSE
constexpr ULONG kFileLinkInformation = 11;
constexpr NTSTATUS kStatusNameTaken = NTSTATUS(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION

ULONG error_of(NTSTATUS status) {
    static const auto to_error = reinterpret_cast<StatusToErrorFn>(reinterpret_cast<void*>(ntdll_function("RtlNtStatusToDosError")));
    return to_error != nullptr ? to_error(status) : ERROR_GEN_FAILURE;
}

// A new file `name` inside the folder `folder`, for writing and for its
// delete mark, with `options` (kDeleteOnClose) and `attributes`;
// INVALID_HANDLE_VALUE with the error when it cannot be made (one of that
// name is there, say).
HANDLE create_in(HANDLE folder, const std::wstring& name, ULONG options, ULONG attributes_of_file, DWORD* error) {
    static const auto create = reinterpret_cast<CreateFileFn>(reinterpret_cast<void*>(ntdll_function("NtCreateFile")));
    if (create == nullptr || name.size() * sizeof(wchar_t) > 0xFFFE) {
        *error = ERROR_NOT_SUPPORTED;
        return INVALID_HANDLE_VALUE;
    }
    NameInFolder relative(folder, name);
    IO_STATUS_BLOCK status;
    HANDLE file = INVALID_HANDLE_VALUE;
    constexpr ULONG kCreate = 2;  // FILE_CREATE: fail when the name is taken
    const NTSTATUS result = create(&file, GENERIC_WRITE | DELETE | SYNCHRONIZE, &relative.attributes, &status, nullptr,
                                   attributes_of_file, 0, kCreate,
                                   FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | options, nullptr, 0);
    if (result < 0) {
        *error = error_of(result);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Gives the open file a second name, `name` in `folder`, never over a file
// there: the NT status.
NTSTATUS link_as(HANDLE file, HANDLE folder, const std::wstring& name) {
    static const auto set_information =
        reinterpret_cast<SetInformationFn>(reinterpret_cast<void*>(ntdll_function("NtSetInformationFile")));
    if (set_information == nullptr) return NTSTATUS(0xC00000BB);  // STATUS_NOT_SUPPORTED
    // FILE_LINK_INFORMATION: ReplaceIfExists, RootDirectory, FileNameLength, FileName[].
    struct LinkHead {
        BOOLEAN replace;
        HANDLE root;
        ULONG name_bytes;
    };
    std::vector<uint8_t> request(sizeof(LinkHead) + (name.size() + 1) * sizeof(wchar_t));
    LinkHead head = {FALSE, folder, ULONG(name.size() * sizeof(wchar_t))};
    std::memcpy(request.data(), &head, sizeof head);
    std::memcpy(request.data() + sizeof head, name.c_str(), name.size() * sizeof(wchar_t));
    IO_STATUS_BLOCK status;
    return set_information(file, &status, request.data(), ULONG(request.size()), kFileLinkInformation);
}

// The change check. A picture's bytes come from the file's view, which on
// Windows is the system's cache of the file: what another program writes in
// place shows in it at once. The file's last-write time does not: NTFS sets
// it lazily, so a write in place may leave it as it was for a while, and a
// stamp of it would let a picture through that holds bytes from before and
// after such a write. So the bytes themselves decide: they are written
// through a buffer of the writer's own, hashed as they go, and before the
// picture is named the pieces are hashed again where they lie; a picture is
// named only when both agree, that is when what was written is what the file
// holds at that moment. The one call per picture left is the file's size
// (the run's check, file_view_win32.cpp's stamp), which tells a file cut
// short before the view is read again.
// NOTE: a 64-bit hash, not a byte-for-byte comparison (which would keep a
// second copy of every picture): a change that keeps the hash is a chance of
// one in 2^64, and a program that writes the file can give it any bytes
// anyway.
constexpr size_t kStage = size_t(1) << 20;

uint64_t hash_more(uint64_t h, const uint8_t* bytes, size_t size) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
    }
    for (; i < size; ++i) h = (h ^ bytes[i]) * kMultiplier;
    return (h ^ size) * kMultiplier;
}

// The pieces' bytes as they are now, chunk by chunk as they are written.
uint64_t hash_of(const Piece* pieces, size_t count) {
    uint64_t h = 0;
    for (size_t i = 0; i < count; ++i) {
        for (size_t at = 0; at < pieces[i].size; at += kStage) {
            h = hash_more(h, pieces[i].bytes + at, std::min(kStage, pieces[i].size - at));
        }
    }
    return h;
}

bool write_pieces(HANDLE file, const Piece* pieces, size_t count, Failure* why) {
    std::vector<uint8_t> stage;
    uint64_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        for (size_t at = 0; at < pieces[i].size; at += kStage) {
            const size_t size = std::min(kStage, pieces[i].size - at);
            stage.assign(pieces[i].bytes + at, pieces[i].bytes + at + size);
            written = hash_more(written, stage.data(), size);
            for (size_t done = 0; done < size;) {
                DWORD n = 0;
                if (!WriteFile(file, stage.data() + done, DWORD(size - done), &n, nullptr) || n == 0) {
                    *why = error_failure(GetLastError());
                    return false;
                }
                done += n;
            }
        }
    }
    if (hash_of(pieces, count) != written) {
        *why = failure(Reason::kChanged, "the file changed while the picture was written");
        return false;
    }
    return true;
}

// Writes the pieces into the new file, checks them, and keeps the file only
// when all went well; closes it in any case.
bool fill_and_keep(HANDLE file, const Piece* pieces, size_t count, const WriteCheck* check, Failure* why) {
    if (!mark_for_deletion(file, true)) {
        *why = error_failure(GetLastError());
        CloseHandle(file);
        return false;
    }
    bool ok = write_pieces(file, pieces, count, why);
    ok = ok && (check == nullptr || check->still_valid(check->context, why));
    if (ok && !mark_for_deletion(file, false)) {
        *why = error_failure(GetLastError());
        ok = false;
    }
    if (!CloseHandle(file) && ok) {
        *why = error_failure(GetLastError());
        ok = false;
    }
    return ok;
}

// Ctrl-C, Ctrl-Break and closing the console end the process as Ctrl-C does
// (STATUS_CONTROL_C_EXIT; Wine's own default would end it with 0). The
// handler runs on a thread of its own while the run goes on: it ends the
// process at once with TerminateProcess, taking no lock (ExitProcess would
// run every module's detach code under the loader's lock, which the run's
// thread may hold). Nothing is left to clean up by hand: the temporary file
// of the picture being written, delete-on-close (or, where a volume cannot
// link, marked for deletion), goes with its handle.
BOOL WINAPI on_console_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

enum class Linked { kYes, kFailed, kNoLinks };

// The picture written into its temporary file and linked to its name (see
// the top): kNoLinks when the volume cannot do that, and nothing is left.
Linked write_and_link(const HeldFolder& folder, const std::wstring& name, const Piece* pieces, size_t count,
                      const WriteCheck* check, Failure* why) {
    // One name per process (a picture's goes with its handle before the next
    // is made), in the parent first: a small folder, which the system
    // searches for the name faster than a folder of thousands of pictures.
    const std::wstring base = L"~picx." + std::to_wstring(GetCurrentProcessId());
    HANDLE file = INVALID_HANDLE_VALUE;
    for (const HANDLE place : {folder.scratch, folder.handle}) {
        DWORD error = ERROR_FILE_EXISTS;
        for (unsigned k = 0; place != INVALID_HANDLE_VALUE && k < 100 && file == INVALID_HANDLE_VALUE &&
                             error == ERROR_FILE_EXISTS;
             ++k) {
            const std::wstring temporary = k == 0 ? base + L".part" : base + L"." + std::to_wstring(k) + L".part";
            file = create_in(place, temporary, kDeleteOnClose, FILE_ATTRIBUTE_NORMAL, &error);
        }
        if (file != INVALID_HANDLE_VALUE) break;
    }
    if (file == INVALID_HANDLE_VALUE) return Linked::kNoLinks;  // the plain way, then
    bool ok = write_pieces(file, pieces, count, why);
    ok = ok && (check == nullptr || check->still_valid(check->context, why));
    if (!ok) {
        CloseHandle(file);
        return Linked::kFailed;
    }
    const NTSTATUS linked = link_as(file, folder.handle, name);
    CloseHandle(file);  // the temporary name goes
    if (linked >= 0) return Linked::kYes;
    if (linked == kStatusNameTaken) {
        *why = error_failure(ERROR_FILE_EXISTS);
        return Linked::kFailed;
    }
    const DWORD link_error = error_of(linked);
    if (link_error == ERROR_NOT_SUPPORTED || link_error == ERROR_INVALID_FUNCTION || link_error == ERROR_INVALID_PARAMETER ||
        link_error == ERROR_NOT_SAME_DEVICE) {
        return Linked::kNoLinks;
    }
    *why = error_failure(link_error);
    return Linked::kFailed;
}

}  // namespace

namespace {

// Makes the folder at the full path `wide`, or takes the real folder there.
Folder make_folder_at(const std::wstring& wide, FolderOrigin* origin, Failure* why) {
    const bool made = CreateDirectoryW(wide.c_str(), nullptr) != 0;
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
        *why = error_failure(GetLastError());
        *origin = FolderOrigin::kFailed;
        return kNoFolder;
    }
    bool refused = false;
    DWORD error = 0;
    HANDLE h = open_real_folder(wide, &refused, &error);
    if (h == INVALID_HANDLE_VALUE && refused) {
        *why = failure(Reason::kIsLink, "it is a link, a junction or a file, not a folder");
        *origin = FolderOrigin::kRefused;
        return kNoFolder;
    }
    // A real folder that cannot be held now is none of this run's: the
    // program's search goes on to the next free number, as for a folder
    // another run made first.
    if (h == INVALID_HANDLE_VALUE) {
        if (made) RemoveDirectoryW(wide.c_str());
        *why = error_failure(error);
        *origin = FolderOrigin::kFailed;
        return kNoFolder;
    }
    *origin = made ? FolderOrigin::kMade : FolderOrigin::kFound;
    return reinterpret_cast<Folder>(new HeldFolder{h, wide, open_parent_of(wide)});
}

}  // namespace

Folder make_folder(const ProgramText& path, FolderOrigin* origin, Failure* why) {
    return make_folder_at(wide_path(path), origin, why);
}

// The parent is held without FILE_SHARE_DELETE: its path names it still.
Folder make_folder_in(Folder parent, const ProgramText& name, FolderOrigin* origin, Failure* why) {
    text::NativePath native;
    if (parent == kNoFolder || !text::native_path(name, &native) || native.value.empty() ||
        native.value.find_first_of(L"\\/") != std::wstring::npos) {
        *why = failure(Reason::kMissing, "not a plain folder name");
        *origin = FolderOrigin::kFailed;
        return kNoFolder;
    }
    // Made or opened through the parent's handle, one name for the system to
    // find (by the whole path, each folder of a deep batch tree would cost
    // as many lookups as it is deep), and never through a link.
    static const auto create = reinterpret_cast<CreateFileFn>(reinterpret_cast<void*>(ntdll_function("NtCreateFile")));
    const HeldFolder& above = *held(parent);
    HANDLE scratch = INVALID_HANDLE_VALUE;
    if (create == nullptr || native.value.size() * sizeof(wchar_t) > 0xFFFE ||
        !DuplicateHandle(GetCurrentProcess(), above.handle, GetCurrentProcess(), &scratch, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        *why = error_failure(create == nullptr ? ERROR_NOT_SUPPORTED : GetLastError());
        *origin = FolderOrigin::kFailed;
        return kNoFolder;
    }
    NameInFolder relative(above.handle, native.value);
    IO_STATUS_BLOCK status;
    HANDLE h = INVALID_HANDLE_VALUE;
    constexpr ULONG kOpenIf = 3;                      // FILE_OPEN_IF
    constexpr ULONG kCreated = 2;                     // FILE_CREATED
    constexpr ULONG kOpenReparsePoint = 0x00200000;   // FILE_OPEN_REPARSE_POINT
    constexpr ULONG kOpenForBackup = 0x00004000;      // FILE_OPEN_FOR_BACKUP_INTENT
    const NTSTATUS result =
        create(&h, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | SYNCHRONIZE, &relative.attributes,
               &status, nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, kOpenIf,
               FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | kOpenReparsePoint | kOpenForBackup, nullptr, 0);
    if (result < 0) {
        CloseHandle(scratch);
        const DWORD error = error_of(result);
        const bool refused = error == ERROR_DIRECTORY || error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        *why = refused ? failure(Reason::kIsLink, "it is a link, a junction or a file, not a folder") : error_failure(error);
        *origin = refused ? FolderOrigin::kRefused : FolderOrigin::kFailed;
        return kNoFolder;
    }
    // Asked of the handle alone: its full information would find the volume
    // from the path, under Wine a question for every folder above it.
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) ||
        (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(h);
        CloseHandle(scratch);
        *why = failure(Reason::kIsLink, "it is a link, a junction or a file, not a folder");
        *origin = FolderOrigin::kRefused;
        return kNoFolder;
    }
    *origin = status.Information == kCreated ? FolderOrigin::kMade : FolderOrigin::kFound;
    return reinterpret_cast<Folder>(new HeldFolder{h, above.path + L"\\" + native.value, scratch});
}

void close_folder(Folder folder) {
    if (folder == kNoFolder) return;
    if (g_take_back == folder) g_take_back = kNoFolder;
    CloseHandle(held(folder)->handle);
    if (held(folder)->scratch != INVALID_HANDLE_VALUE) CloseHandle(held(folder)->scratch);
    delete held(folder);
}

// The handle keeps the folder from being removed, so it goes first;
// RemoveDirectory fails, as it should, when anything is in the folder.
// Only a batch's parent takes back its workers' pictures, and Windows makes
// no workers (workers.h): a batch there decides before it writes.
bool remove_picture_below(Folder, const std::vector<ProgramText>&, const ProgramText&) { return false; }

void remove_folder_if_empty(Folder folder) {
    if (folder == kNoFolder) return;
    const std::wstring path = held(folder)->path;
    close_folder(folder);
    RemoveDirectoryW(path.c_str());
}

void take_back_on_early_end(Folder folder) { g_take_back = folder; }

void take_back_now() {
    const Folder folder = g_take_back;
    g_take_back = kNoFolder;
    if (folder == kNoFolder) return;
    CloseHandle(held(folder)->handle);
    RemoveDirectoryW(held(folder)->path.c_str());
}

void end_on_interrupts() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    SetConsoleCtrlHandler(on_console_interrupt, TRUE);
}

bool write_new_file_in(Folder folder, const ProgramText& name, const Piece* pieces, size_t count,
                       const WriteCheck* check, Failure* why) {
    text::NativePath native;
    if (folder == kNoFolder || !text::native_path(name, &native) || native.value.empty() ||
        native.value.find_first_of(L"\\/") != std::wstring::npos) {
        *why = failure(Reason::kMissing, "not a plain file name in the folder");
        return false;
    }
    HeldFolder& into = *held(folder);
    if (into.links) {
        switch (write_and_link(into, native.value, pieces, count, check, why)) {
            case Linked::kYes: return true;
            case Linked::kFailed: return false;
            case Linked::kNoLinks: into.links = false; break;
        }
    }
    DWORD error = 0;
    HANDLE file = create_in(into.handle, native.value, 0, FILE_ATTRIBUTE_NORMAL, &error);
    if (file == INVALID_HANDLE_VALUE) {
        *why = error_failure(error);
        return false;
    }
    return fill_and_keep(file, pieces, count, check, why);
}

bool write_new_file(const ProgramText& path, const Piece* pieces, size_t count, Failure* why) {
    HANDLE file = CreateFileW(wide_path(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = error_failure(GetLastError());
        return false;
    }
    return fill_and_keep(file, pieces, count, nullptr, why);
}

}  // namespace rtlib::os
