// The output folder and its pictures on Windows; see picture_files.h.
//
// A picture is made under its own name, relative to the held folder's handle
// (NtCreateFile with the folder as its root: the name cannot lead out of the
// folder, and no path is parsed again), never over a file that is there, and
// shared with no one. At once it is marked for deletion: however the process
// ends from then on, a stop, a kill or a crash, the system removes it with
// the last handle. Only when every byte is written and checked is the mark
// cleared, and the handle closed.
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

// A held folder: the handle the pictures go through, and its full path, kept
// as it was made so that taking the folder back allocates nothing.
struct HeldFolder {
    HANDLE handle;
    std::wstring path;
};

HeldFolder* held(Folder folder) { return reinterpret_cast<HeldFolder*>(folder); }

// The folder a run made, to take back when the process ends early.
volatile Folder g_take_back = kNoFolder;

// FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather than
// what it points to; then its attributes show what it is. No FILE_SHARE_DELETE:
// the folder cannot be renamed or replaced while it is held.
HANDLE open_real_folder(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return h;
    }
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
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
using StatusToErrorFn = ULONG(NTAPI*)(NTSTATUS);

// A new file `name` inside the folder `folder`, for writing and for its
// delete mark; INVALID_HANDLE_VALUE with the error when it cannot be made
// (one of that name is there, say).
HANDLE create_in(HANDLE folder, const std::wstring& name, DWORD* error) {
    static const auto create = reinterpret_cast<CreateFileFn>(reinterpret_cast<void*>(ntdll_function("NtCreateFile")));
    static const auto to_error = reinterpret_cast<StatusToErrorFn>(reinterpret_cast<void*>(ntdll_function("RtlNtStatusToDosError")));
    if (create == nullptr || to_error == nullptr || name.size() * sizeof(wchar_t) > 0xFFFE) {
        *error = ERROR_NOT_SUPPORTED;
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING unicode;
    unicode.Buffer = const_cast<PWSTR>(name.c_str());
    unicode.Length = USHORT(name.size() * sizeof(wchar_t));
    unicode.MaximumLength = unicode.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status;
    HANDLE file = INVALID_HANDLE_VALUE;
    constexpr ULONG kCreate = 2;  // FILE_CREATE: fail when the name is taken
    const NTSTATUS result = create(&file, GENERIC_WRITE | DELETE | SYNCHRONIZE, &attributes, &status, nullptr,
                                   FILE_ATTRIBUTE_NORMAL, 0, kCreate,
                                   FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) {
        *error = to_error(result);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

bool write_pieces(HANDLE file, const Piece* pieces, size_t count, Failure* why) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* at = pieces[i].bytes;
        size_t left = pieces[i].size;
        while (left > 0) {
            DWORD n = 0;
            const DWORD chunk = DWORD(std::min<size_t>(left, size_t(1) << 30));
            if (!WriteFile(file, at, chunk, &n, nullptr) || n == 0) {
                const DWORD error = GetLastError();
                // A source cut short under the write cannot be read in.
                *why = error == ERROR_NOACCESS || error == ERROR_INVALID_USER_BUFFER
                           ? failure(Reason::kChanged, "the file was cut short while it was read")
                           : error_failure(error);
                return false;
            }
            at += n;
            left -= n;
        }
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
// (STATUS_CONTROL_C_EXIT; Wine's own default would end it with 0); the
// picture being written goes with its handle, marked for deletion as it is.
BOOL WINAPI on_console_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void end_as_interrupted_on_ctrl_c() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    SetConsoleCtrlHandler(on_console_interrupt, TRUE);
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
    HANDLE h = open_real_folder(wide);
    if (h == INVALID_HANDLE_VALUE) {
        *why = failure(Reason::kIsLink, "it is a link, a junction or a file, not a folder");
        *origin = FolderOrigin::kRefused;
        return kNoFolder;
    }
    *origin = made ? FolderOrigin::kMade : FolderOrigin::kFound;
    return reinterpret_cast<Folder>(new HeldFolder{h, wide});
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
    return make_folder_at(held(parent)->path + L"\\" + native.value, origin, why);
}

void close_folder(Folder folder) {
    if (folder == kNoFolder) return;
    if (g_take_back == folder) g_take_back = kNoFolder;
    CloseHandle(held(folder)->handle);
    delete held(folder);
}

// The handle keeps the folder from being removed, so it goes first;
// RemoveDirectory fails, as it should, when anything is in the folder.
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

bool write_new_file_in(Folder folder, const ProgramText& name, const Piece* pieces, size_t count,
                       const WriteCheck* check, Failure* why) {
    text::NativePath native;
    if (folder == kNoFolder || !text::native_path(name, &native) || native.value.empty() ||
        native.value.find_first_of(L"\\/") != std::wstring::npos) {
        *why = failure(Reason::kMissing, "not a plain file name in the folder");
        return false;
    }
    end_as_interrupted_on_ctrl_c();
    DWORD error = 0;
    HANDLE file = create_in(held(folder)->handle, native.value, &error);
    if (file == INVALID_HANDLE_VALUE) {
        *why = error_failure(error);
        return false;
    }
    return fill_and_keep(file, pieces, count, check, why);
}

bool write_new_file(const ProgramText& path, const Piece* pieces, size_t count, Failure* why) {
    end_as_interrupted_on_ctrl_c();
    HANDLE file = CreateFileW(wide_path(path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = error_failure(GetLastError());
        return false;
    }
    return fill_and_keep(file, pieces, count, nullptr, why);
}

}  // namespace rtlib::os
