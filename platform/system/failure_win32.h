// The system layer's own on Windows: a failed call's error as a Failure, the
// system's words for it, and program paths for the wide functions.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <string>

#include "platform/system/failure.h"
#include "platform/system/program_text.h"

namespace rtlib::os {

// The system's text for an error code, in UTF-8 without the line end.
inline std::string system_reason(DWORD error) {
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
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

inline Reason reason_of_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return Reason::kMissing;
        case ERROR_ACCESS_DENIED: return Reason::kDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE: return Reason::kInUse;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_NOT_ENOUGH_QUOTA: return Reason::kDiskFull;
        case ERROR_WRITE_PROTECT: return Reason::kReadOnly;
        case ERROR_DIRECTORY: return Reason::kNotFolder;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return Reason::kExists;
        case ERROR_FILENAME_EXCED_RANGE: return Reason::kTooLong;
        case ERROR_FILE_TOO_LARGE: return Reason::kTooLarge;
        default: return Reason::kOther;
    }
}

inline Failure error_failure(DWORD error) { return Failure{reason_of_error(error), system_reason(error)}; }

// A program path for the wide functions (GBK and this run's mapped codes to
// UTF-16); a longer one in the "\\?\" form that the system does not parse:
// full, with `\` only. A path that does not convert names nothing (the file
// commands refuse it before it comes here).
// The path made full by the system, or empty when it cannot be.
inline std::wstring full_wide_path(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::wstring();
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    if (got == 0 || got >= n) return std::wstring();
    full.resize(got);
    return full;
}

inline std::wstring wide_path(const text::ProgramText& program) {
    constexpr size_t kShortPathLimit = MAX_PATH - 12;  // a folder's, room for an 8.3 name
    text::NativePath native;
    if (!text::native_path(program, &native)) return L"\\\\?\\no such path\\";
    std::wstring& path = native.value;
    if (path.size() < kShortPathLimit || path.compare(0, 4, L"\\\\?\\") == 0) return path;
    const std::wstring full = full_wide_path(path);
    if (full.empty()) return path;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// A function of ntdll, null where this system has none.
inline FARPROC ntdll_function(const char* name) { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name); }

// One name inside a held folder, as the NT open and create calls take it:
// relative to the folder's handle, its case ignored. The caller keeps the
// name's size within 32,767 characters (a UNICODE_STRING's 0xFFFE bytes).
struct NameInFolder {
    UNICODE_STRING unicode;
    OBJECT_ATTRIBUTES attributes;
    NameInFolder(HANDLE folder, const std::wstring& name) {
        unicode.Buffer = const_cast<PWSTR>(name.c_str());
        unicode.Length = USHORT(name.size() * sizeof(wchar_t));
        unicode.MaximumLength = unicode.Length;
        InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
    }
    NameInFolder(const NameInFolder&) = delete;
    NameInFolder& operator=(const NameInFolder&) = delete;
};

}  // namespace rtlib::os
