// The picx launcher: the code at the executable's entry point. It has one job:
// load the runtime module rtlib ("rtlib.rtm" beside the executable, else
// "rtlib.rtl" under the install path that the registry names), ask it for its
// start routine, and hand that routine the address of the program image,
// which the build places at the start of the data section (program_image.S).
// It knows nothing of the image's format. When the runtime cannot be found or
// used, it shows one message and the process ends with exit code -1.
//
// Every path goes through the wide functions: an executable (or an install
// path) in a folder whose name the system's ANSI code page cannot hold would
// come back from the ANSI ones with '?' in its name and never be found.
//
// One source for both builds: on Windows the functions it calls are kernel32,
// advapi32 and user32 imports and nothing else is linked in (no C run-time
// library, so no static data needing construction and no library calls); on
// Linux they are the stand-ins in platform/winapi.

#include "platform/winapi/winapi.h"

// The first byte of the program image (program_image.S).
extern "C" const unsigned char picx_program_image[];

// The entry point: Windows starts the process here; on Linux the stand-ins'
// main() calls it.
extern "C" __attribute__((noreturn)) void launcher_entry();

namespace {

// The one path buffer: a full Windows path in characters, the NUL included.
constexpr int kPathRoom = 260;
// The registry value may take all but the last character, which keeps a NUL;
// the registry counts bytes.
constexpr DWORD kInstallPathRoom = (kPathRoom - 1) * sizeof(WCHAR);

constexpr WCHAR kRuntimeBeside[] = u"rtlib.rtm";
constexpr WCHAR kRuntimeInstalled[] = u"rtlib.rtl";
constexpr char kStartExport[] = "GetStartRoutine";
constexpr WCHAR kInstallKey[] = u"Software\\RtLib\\Install";
constexpr WCHAR kInstallValue[] = u"Path";
constexpr int32_t kStartRequest = 1000;

// The English sentence is the launcher's documented message, which scripts
// look for: it stays whole on its own line. On Windows the box says it in the
// window's language first (its words are the system's to draw: no font can be
// chosen without more imports); the Linux stand-in's line on standard error
// stays the sentence alone.
#ifdef _WIN32
constexpr WCHAR kFailureText[] =
    u"找不到运行库或运行库无法使用，请把 rtlib.rtm 放在 picx.exe 旁边。\n"
    u"The runtime library was not found or is not usable!";
constexpr WCHAR kFailureCaption[] = u"错误";
#else
constexpr WCHAR kFailureText[] = u"The runtime library was not found or is not usable!";
constexpr WCHAR kFailureCaption[] = u"Error";
#endif

// What rtlib's export and the routine it hands out look like.
typedef uint32_t(WINAPI* GetStartRoutineFn)(int32_t request);
typedef int32_t(WINAPI* StartRoutineFn)(const void* image);

// A text under construction in the path buffer. An append that would not fit
// leaves the text as it was and sets `cut`, which sticks: a cut path is never
// handed to LoadLibraryW, so no runtime is loaded from a name we did not mean.
struct PathBuffer {
    WCHAR text[kPathRoom];
    bool cut;
};

void append(PathBuffer* path, const WCHAR* tail) {
    if (path->cut)
        return;
    if (lstrlenW(path->text) + lstrlenW(tail) >= kPathRoom) {
        path->cut = true;
        return;
    }
    lstrcatW(path->text, tail);
}

HMODULE load(const PathBuffer* path) {
    return path->cut ? nullptr : LoadLibraryW(path->text);
}

// Writes the directory of the running executable, ending in its last
// backslash, into `path`. When the executable's path cannot be had whole
// (GetModuleFileNameW failed, or filled the whole room and so came back cut)
// or holds no backslash, there is no directory to trust and `path` is left
// cut: the runtime is then not looked for beside the executable.
void module_directory(PathBuffer* path) {
    path->cut = true;
    DWORD length = GetModuleFileNameW(nullptr, path->text, kPathRoom);
    if (length == 0 || length >= DWORD(kPathRoom)) {
        path->text[0] = 0;
        return;
    }
    for (DWORD end = length; end > 0; --end) {
        if (path->text[end - 1] == u'\\') {
            path->text[end] = 0;
            path->cut = false;
            return;
        }
    }
    path->text[0] = 0;
}

// Reads the install path from the registry into `path` (a REG_SZ, so UTF-16;
// a value of another type is taken as UTF-16 text all the same) and appends
// "\rtlib.rtl", with no doubled backslash. False when the key cannot be opened
// or the value cannot be read; a value too long for the name to fit leaves
// `path` cut instead.
bool installed_runtime(PathBuffer* path) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kInstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = kInstallPathRoom;
    LONG read = RegQueryValueExW(key, kInstallValue, nullptr, nullptr, reinterpret_cast<BYTE*>(path->text), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS)
        return false;

    // The registry keeps whatever bytes were stored, with or without a NUL; an
    // odd last byte is no whole character and is dropped.
    DWORD characters = (size < kInstallPathRoom ? size : kInstallPathRoom) / sizeof(WCHAR);
    path->text[characters] = 0;
    path->cut = false;
    int length = lstrlenW(path->text);
    if (length == 0 || path->text[length - 1] != u'\\')
        append(path, u"\\");
    append(path, kRuntimeInstalled);
    return true;
}

int32_t fail() {
    MessageBoxW(nullptr, kFailureText, kFailureCaption, MB_OK | MB_ICONHAND);
    return -1;
}

// Returns -1 on every failure; on success the process ends here with 0.
int32_t launcher_main() {
    PathBuffer path;
    module_directory(&path);
    append(&path, kRuntimeBeside);
    HMODULE runtime = load(&path);

    // Only when nothing loads beside the executable is the registry asked.
    if (!runtime) {
        if (!installed_runtime(&path))
            return fail();
        runtime = load(&path);
        if (!runtime)
            return fail();
    }

    // A module that loads but cannot serve ends the search, wherever it lay.
    FARPROC export_address = GetProcAddress(runtime, kStartExport);
    if (!export_address) {
        FreeLibrary(runtime);
        return fail();
    }
    uint32_t start = reinterpret_cast<GetStartRoutineFn>(reinterpret_cast<uintptr_t>(export_address))(kStartRequest);
    if (start == 0) {
        FreeLibrary(runtime);
        return fail();
    }

    // The runtime runs the whole program; its result is not read.
    reinterpret_cast<StartRoutineFn>(uintptr_t(start))(picx_program_image);
    ExitProcess(0);
}

}  // namespace

void launcher_entry() {
    ExitProcess(UINT(launcher_main()));
}
