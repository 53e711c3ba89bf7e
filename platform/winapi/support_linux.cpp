// Path translation, GBK output and the call trace of the Linux stand-ins.
#include "platform/winapi/support_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace winapi_linux {

std::string posix_path(const char* windows_path) {
    std::string path = windows_path ? windows_path : "";
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

std::string windows_path(const std::string& posix) {
    std::string path = posix;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string utf8_from_gbk(const std::string& gbk) {
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == iconv_t(-1))
        return gbk;
    std::string utf8;
    char out[256];
    char* in = const_cast<char*>(gbk.data());
    size_t in_left = gbk.size();
    while (in_left > 0) {
        char* out_at = out;
        size_t out_left = sizeof out;
        size_t done = iconv(converter, &in, &in_left, &out_at, &out_left);
        utf8.append(out, size_t(out_at - out));
        if (done == size_t(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: show one '?' and go on after it.
            utf8 += '?';
            ++in;
            --in_left;
        }
    }
    iconv_close(converter);
    return utf8;
}

void trace(const char* format, ...) {
    const char* file = getenv("PICX_WINAPI_TRACE");
    if (!file || !*file)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0)
        return;
    size_t size = size_t(length) < sizeof line - 1 ? size_t(length) : sizeof line - 2;
    line[size++] = '\n';
    int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t written = write(fd, line, size);
    (void)written;
    close(fd);
}

std::string quoted(const char* text) {
    return text ? "\"" + std::string(text) + "\"" : "null";
}

}  // namespace winapi_linux
