// Linux stand-ins for the kernel32 functions that the launcher calls: the
// executable's own path, loading and releasing modules (dlopen), looking up
// exports (dlsym), two text helpers and the end of the process.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <string>

#include "platform/winapi/support_linux.h"
#include "platform/winapi/winapi.h"

using winapi_linux::quoted;
using winapi_linux::trace;

namespace {

// The executable's path with every link resolved, or "". The loader names the
// file it was started from (AT_EXECFN, as execve got it, perhaps relative to
// the working directory of the start); realpath then follows links such as
// /usr/bin/picx to the real file, so that "beside the executable" is the
// folder that holds the program itself. Neither needs /proc.
std::string executable_path() {
    const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!started || !*started)
        return std::string();
    std::string path = started;
    if (path[0] != '/') {
        char directory[PATH_MAX];
        if (!getcwd(directory, sizeof directory))
            return std::string();
        path = std::string(directory) + "/" + path;
    }
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

extern "C" {

DWORD WINAPI GetModuleFileNameW(HMODULE module, WCHAR* path, DWORD size) {
    // Only the executable itself is asked for.
    std::string posix = module ? std::string() : executable_path();
    DWORD result = 0;
    if (!posix.empty() && path && size > 0) {
        std::u16string full = winapi_linux::windows_path(posix);
        // Like Windows: a path that does not fit is cut to size - 1 characters
        // and a NUL, and the result is then the whole room.
        size_t copied = full.size() < size ? full.size() : size - 1;
        memcpy(path, full.data(), copied * sizeof(WCHAR));
        path[copied] = 0;
        result = full.size() < size ? DWORD(copied) : size;
    }
    trace("GetModuleFileNameW(%s, room=%u) = %u %s", module ? "module" : "null", unsigned(size), unsigned(result),
          quoted(result ? path : nullptr).c_str());
    return result;
}

HMODULE WINAPI LoadLibraryW(const WCHAR* path) {
    void* handle = path ? dlopen(winapi_linux::posix_path(path).c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    const char* why = handle ? "" : dlerror();
    trace("LoadLibraryW(%s) = %s%s%s", quoted(path).c_str(), handle ? "module" : "null", why && *why ? " " : "",
          why ? why : "");
    return static_cast<HMODULE>(handle);
}

FARPROC WINAPI GetProcAddress(HMODULE module, const char* name) {
    // Exports are looked up by name only; an ordinal (a "name" below 0x10000)
    // finds nothing.
    bool by_name = uintptr_t(name) >= 0x10000;
    void* address = module && by_name ? dlsym(module, name) : nullptr;
    trace("GetProcAddress(module, %s) = %s", by_name ? ("\"" + std::string(name) + "\"").c_str() : "ordinal",
          address ? "address" : "null");
    return reinterpret_cast<FARPROC>(address);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    BOOL freed = module && dlclose(module) == 0;
    trace("FreeLibrary(module) = %d", freed);
    return freed;
}

WCHAR* WINAPI lstrcatW(WCHAR* text, const WCHAR* tail) {
    if (!text || !tail)
        return text;
    WCHAR* end = text + lstrlenW(text);
    while ((*end++ = *tail++) != 0) {
    }
    return text;
}

int WINAPI lstrlenW(const WCHAR* text) {
    int length = 0;
    while (text && text[length])
        ++length;
    return length;
}

void WINAPI ExitProcess(UINT code) {
    trace("ExitProcess(%d)", int(code));
    // exit() and not _exit(): like Windows, which lets the loaded modules see
    // the end (their buffered output is written, their destructors run).
    exit(int(code));
}

}  // extern "C"
