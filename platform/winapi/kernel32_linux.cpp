// Linux stand-ins for the kernel32 functions that the launcher calls: the
// executable's own path, loading and releasing modules (dlopen), looking up
// exports (dlsym), two text helpers and the end of the process.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/winapi/support_linux.h"
#include "platform/winapi/winapi.h"

using winapi_linux::quoted;
using winapi_linux::trace;

extern "C" {

DWORD WINAPI GetModuleFileNameA(HMODULE module, char* path, DWORD size) {
    // Only the executable itself is asked for.
    char target[PATH_MAX];
    ssize_t length = module ? -1 : readlink("/proc/self/exe", target, sizeof target);
    DWORD result = 0;
    if (length > 0 && size_t(length) < sizeof target && path && size > 0) {
        std::string full = winapi_linux::windows_path(std::string(target, size_t(length)));
        // Like Windows: a path that does not fit is cut to size - 1 characters
        // and a NUL, and the result is then the whole room.
        size_t copied = full.size() < size ? full.size() : size - 1;
        memcpy(path, full.data(), copied);
        path[copied] = 0;
        result = full.size() < size ? DWORD(copied) : size;
    }
    trace("GetModuleFileNameA(%s, room=%u) = %u %s", module ? "module" : "null", unsigned(size), unsigned(result),
          quoted(result ? path : nullptr).c_str());
    return result;
}

HMODULE WINAPI LoadLibraryA(const char* path) {
    void* handle = path ? dlopen(winapi_linux::posix_path(path).c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    const char* why = handle ? "" : dlerror();
    trace("LoadLibraryA(%s) = %s%s%s", quoted(path).c_str(), handle ? "module" : "null", why && *why ? " " : "",
          why ? why : "");
    return static_cast<HMODULE>(handle);
}

FARPROC WINAPI GetProcAddress(HMODULE module, const char* name) {
    // Exports are looked up by name only; an ordinal (a "name" below 0x10000)
    // finds nothing.
    void* address = module && uintptr_t(name) >= 0x10000 ? dlsym(module, name) : nullptr;
    trace("GetProcAddress(module, %s) = %s", uintptr_t(name) >= 0x10000 ? quoted(name).c_str() : "ordinal",
          address ? "address" : "null");
    return reinterpret_cast<FARPROC>(address);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    BOOL freed = module && dlclose(module) == 0;
    trace("FreeLibrary(module) = %d", freed);
    return freed;
}

char* WINAPI lstrcatA(char* text, const char* tail) {
    if (!text)
        return nullptr;
    return tail ? strcat(text, tail) : text;
}

int WINAPI lstrlenA(const char* text) {
    return text ? int(strlen(text)) : 0;
}

void WINAPI ExitProcess(UINT code) {
    trace("ExitProcess(%d)", int(code));
    // exit() and not _exit(): like Windows, which lets the loaded modules see
    // the end (their buffered output is written, their destructors run).
    exit(int(code));
}

}  // extern "C"
