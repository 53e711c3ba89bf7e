// The Windows functions that the launcher calls, declared once for both
// builds with their Windows names, types and calling convention. On Windows
// they are the kernel32, advapi32 and user32 imports; on Linux the stand-ins
// in this folder (*_linux.cpp) implement them with the same meanings, speaking
// Windows-style paths with `\` between names.
//
// Only what picx uses is declared here, and only the meanings that picx
// relies on are promised; each declaration says what that is.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define PICX_WINAPI_IMPORT __declspec(dllimport)
#else
#define PICX_WINAPI_IMPORT
#endif
#define WINAPI __attribute__((stdcall))

extern "C" {

typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int32_t BOOL;
typedef uint32_t UINT;
typedef uint32_t REGSAM;
typedef uint8_t BYTE;
typedef struct picx_module* HMODULE;
typedef struct picx_key* HKEY;
typedef struct picx_window* HWND;
typedef intptr_t(WINAPI* FARPROC)();

#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)

enum : LONG {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_INVALID_HANDLE = 6,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,
};
enum : DWORD { REG_BINARY = 3 };
enum : DWORD { KEY_READ = 0x20019 };
enum : UINT { MB_OK = 0x0, MB_ICONHAND = 0x10 };
enum : int { IDOK = 1 };

// --- kernel32 ------------------------------------------------------------------
// The full path of the running executable (module must be null) in at most
// `size` bytes. Returns the number of characters written without the NUL; when
// the path does not fit it is cut to size - 1 characters and a NUL, and the
// result is `size`. 0 on failure.
PICX_WINAPI_IMPORT DWORD WINAPI GetModuleFileNameA(HMODULE module, char* path, DWORD size);
// Loads the module at `path`; null when it cannot be loaded.
PICX_WINAPI_IMPORT HMODULE WINAPI LoadLibraryA(const char* path);
// The address of the export `name` of `module`, or null.
PICX_WINAPI_IMPORT FARPROC WINAPI GetProcAddress(HMODULE module, const char* name);
// Releases a module that LoadLibraryA gave; nonzero on success.
PICX_WINAPI_IMPORT BOOL WINAPI FreeLibrary(HMODULE module);
// Appends `tail` to the text in `text`, which must have room; returns `text`.
PICX_WINAPI_IMPORT char* WINAPI lstrcatA(char* text, const char* tail);
// The number of characters before the NUL; 0 for null.
PICX_WINAPI_IMPORT int WINAPI lstrlenA(const char* text);
// Ends the process with this exit code.
PICX_WINAPI_IMPORT __attribute__((noreturn)) void WINAPI ExitProcess(UINT code);

// --- advapi32 ------------------------------------------------------------------
// Opens `root`\`sub_key` for reading; ERROR_SUCCESS and the key in *result,
// else an error code.
PICX_WINAPI_IMPORT LONG WINAPI RegOpenKeyExA(HKEY root, const char* sub_key, DWORD options, REGSAM access,
                                             HKEY* result);
// Reads the value `name` of `key`. On entry *size is the room at `data`; the
// value's bytes are copied there whole (not NUL-terminated unless stored so)
// and *size becomes their number. A value that does not fit gives
// ERROR_MORE_DATA. `reserved` must be null; `type` may be null.
PICX_WINAPI_IMPORT LONG WINAPI RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type,
                                                BYTE* data, DWORD* size);
PICX_WINAPI_IMPORT LONG WINAPI RegCloseKey(HKEY key);

// --- user32 --------------------------------------------------------------------
// Shows `text` with `caption` and waits until it is dismissed; the button
// pressed (IDOK for an OK-only box).
PICX_WINAPI_IMPORT int WINAPI MessageBoxA(HWND owner, const char* text, const char* caption, UINT style);

}  // extern "C"
