// What the Linux stand-ins share: the translation between the Windows-style
// paths that cross this layer and POSIX paths, the GBK texts' way out to a
// UTF-8 terminal, and the call trace.
#pragma once

#include <string>

namespace winapi_linux {

// `\` becomes `/`; every other byte passes through. A POSIX name holding a
// backslash therefore cannot be named.
std::string posix_path(const char* windows_path);
// And back: `/` becomes `\`.
std::string windows_path(const std::string& posix);

// GBK (code page 936) to UTF-8; a byte that starts no valid GBK character
// comes out as '?'.
std::string utf8_from_gbk(const std::string& gbk);

// When PICX_WINAPI_TRACE names a file, each stand-in appends one line there
// describing its call and result (printf-style). Tests read it to see which
// calls were made in which order; without the variable nothing is written.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A text for the trace: quoted, or "null".
std::string quoted(const char* text);

}  // namespace winapi_linux
