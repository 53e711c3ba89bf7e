// What the Linux stand-ins share: the translation between the Windows-style
// UTF-16 paths that cross this layer and POSIX paths in UTF-8, and the call
// trace.
#pragma once

#include <string>

#include "platform/winapi/winapi.h"

namespace winapi_linux {

// UTF-16 to UTF-8. A lone surrogate U+DC80 to U+DCFF becomes the byte
// 0x80 to 0xFF (the way back for a name's bytes that are no UTF-8); any other
// lone surrogate becomes U+FFFD. Null gives "".
std::string utf8(const WCHAR* utf16);
// UTF-8 to UTF-16, each byte that starts no valid UTF-8 sequence as
// U+DC00 + byte, so that utf8(utf16(bytes).c_str()) == bytes for any bytes
// without a NUL.
std::u16string utf16(const std::string& utf8);

// A Windows-style UTF-16 path as a POSIX one: UTF-8, `\` become `/`. A POSIX
// name holding a backslash therefore cannot be named.
std::string posix_path(const WCHAR* windows_path);
// And back: `/` becomes `\`, UTF-8 becomes UTF-16.
std::u16string windows_path(const std::string& posix);

// When PICX_WINAPI_TRACE names a file, each stand-in appends one line there
// describing its call and result (printf-style). Tests read it to see which
// calls were made in which order; without the variable nothing is written.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A text for the trace: quoted UTF-8, or "null".
std::string quoted(const WCHAR* text);

}  // namespace winapi_linux
