// The process on Windows; see os.h.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system/os.h"
#include "platform/system/picture_files.h"
#include "platform/system/program_text.h"

namespace rtlib::os {

namespace {

// The streams whose writes have failed, for the exit status.
bool g_stream_failed[2] = {false, false};

// A console shows UTF-16; files and pipes get the UTF-8 bytes. False when
// the bytes could not all be written.
bool write_handle(DWORD which, const std::string& utf8) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return true;  // no stream at all: nothing to lose
    DWORD mode;
    if (GetConsoleMode(h, &mode)) {
        const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
        std::wstring w(size_t(wide > 0 ? wide : 0), L'\0');
        if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &w[0], wide);
        DWORD written;
        return w.empty() || WriteConsoleW(h, w.data(), DWORD(w.size()), &written, nullptr) != 0;
    }
    const char* at = utf8.data();
    DWORD left = DWORD(utf8.size());
    while (left > 0) {
        DWORD written = 0;
        if (!WriteFile(h, at, left, &written, nullptr) || written == 0) return false;
        at += written;
        left -= written;
    }
    return true;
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

bool protect_read_only(void* pages, size_t size) {
    DWORD old;
    return VirtualProtect(pages, size, PAGE_READONLY, &old) != 0;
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

void write_error(const std::string& utf8) {
    if (!write_handle(STD_ERROR_HANDLE, utf8)) g_stream_failed[1] = true;
}
void write_output(const std::string& utf8) {
    if (!write_handle(STD_OUTPUT_HANDLE, utf8)) g_stream_failed[0] = true;
}

bool stream_failed(Stream stream) { return g_stream_failed[stream == Stream::kOutput ? 0 : 1]; }

bool interactive() { return false; }

bool output_is_terminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool error_is_terminal() {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void exit_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(static_cast<UINT>(code));
}

void abort_process(const char* message, int code) {
    take_back_now();
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written;
    if (h != nullptr && h != INVALID_HANDLE_VALUE) WriteFile(h, message, DWORD(std::strlen(message)), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));  // TerminateProcess does not return for the own process
}

uint64_t monotonic_milliseconds() { return GetTickCount64(); }

}  // namespace rtlib::os
