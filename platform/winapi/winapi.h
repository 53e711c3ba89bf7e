// The Windows functions that the launcher calls, declared once for both
// builds with their Windows names, types and calling convention. On Windows
// they are the kernel32, advapi32 and user32 imports; on Linux the stand-ins
// in this folder (*_linux.cpp) implement them with the same meanings, speaking
// Windows-style paths with `\` between names.
//
// Every text is UTF-16 (the wide functions): a path whose characters the
// system's ANSI code page cannot hold must still be found. On Linux the
// stand-ins turn UTF-16 into the file system's UTF-8 and back, a byte of a
// name that is no UTF-8 travelling as the lone surrogate U+DC00 + byte.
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
typedef char16_t WCHAR;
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
enum : DWORD { REG_SZ = 1 };
enum : DWORD { KEY_READ = 0x20019 };
enum : UINT { MB_OK = 0x0, MB_ICONHAND = 0x10 };
enum : int { IDOK = 1 };

// --- kernel32 ------------------------------------------------------------------
// The full path of the running executable (module must be null) in at most
// `size` characters. Returns the number of characters written without the NUL;
// when the path does not fit it is cut to size - 1 characters and a NUL, and
// the result is `size`. 0 on failure.
PICX_WINAPI_IMPORT DWORD WINAPI GetModuleFileNameW(HMODULE module, WCHAR* path, DWORD size);
// Loads the module at `path`; null when it cannot be loaded.
PICX_WINAPI_IMPORT HMODULE WINAPI LoadLibraryW(const WCHAR* path);
// The address of the export `name` of `module`, or null.
PICX_WINAPI_IMPORT FARPROC WINAPI GetProcAddress(HMODULE module, const char* name);
// Releases a module that LoadLibraryW gave; nonzero on success.
PICX_WINAPI_IMPORT BOOL WINAPI FreeLibrary(HMODULE module);
// Appends `tail` to the text in `text`, which must have room; returns `text`.
PICX_WINAPI_IMPORT WCHAR* WINAPI lstrcatW(WCHAR* text, const WCHAR* tail);
// The number of characters before the NUL; 0 for null.
PICX_WINAPI_IMPORT int WINAPI lstrlenW(const WCHAR* text);
// Ends the process with this exit code.
PICX_WINAPI_IMPORT __attribute__((noreturn)) void WINAPI ExitProcess(UINT code);

// --- advapi32 ------------------------------------------------------------------
// Opens `root`\`sub_key` for reading; ERROR_SUCCESS and the key in *result,
// else an error code.
PICX_WINAPI_IMPORT LONG WINAPI RegOpenKeyExW(HKEY root, const WCHAR* sub_key, DWORD options, REGSAM access,
                                             HKEY* result);
// Reads the value `name` of `key`. On entry *size is the room at `data` in
// bytes; the value's bytes (a text's in UTF-16) are copied there whole (not
// NUL-terminated unless stored so) and *size becomes their number. A value
// that does not fit gives ERROR_MORE_DATA and leaves `data` as it was.
// `reserved` must be null; `type` may be null.
PICX_WINAPI_IMPORT LONG WINAPI RegQueryValueExW(HKEY key, const WCHAR* name, DWORD* reserved, DWORD* type,
                                                BYTE* data, DWORD* size);
PICX_WINAPI_IMPORT LONG WINAPI RegCloseKey(HKEY key);

// --- user32 --------------------------------------------------------------------
// Shows `text` with `caption` and waits until it is dismissed; the button
// pressed (IDOK for an OK-only box).
PICX_WINAPI_IMPORT int WINAPI MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT style);

}  // extern "C"
