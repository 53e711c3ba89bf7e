// The process on Linux; see os.h.

#include "platform/system/os.h"
#include "platform/system/picture_files.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace rtlib::os {

namespace {

// The streams whose writes have failed, for the exit status.
bool g_stream_failed[2] = {false, false};

bool write_all(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

size_t readable_extent(const void* address) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long begin = 0, end = 0;
        char perms[5] = {0};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, perms) != 3) continue;
        if (a >= begin && a < end) return perms[0] == 'r' ? static_cast<size_t>(end - a) : 0;
    }
    return 0;
}

void* map_pages(size_t size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool protect_executable(void* pages, size_t size) { return ::mprotect(pages, size, PROT_READ | PROT_EXEC) == 0; }

bool protect_read_only(void* pages, size_t size) { return ::mprotect(pages, size, PROT_READ) == 0; }

void unmap_pages(void* pages, size_t size) { ::munmap(pages, size); }

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::vector<std::string> arguments() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(cmdline, arg, '\0')) args.push_back(arg);
    if (!args.empty()) args.erase(args.begin());
    return args;
}

void write_error(const std::string& utf8) {
    std::fflush(stdout);
    if (!write_all(STDERR_FILENO, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size())) g_stream_failed[1] = true;
}

void write_output(const std::string& utf8) {
    if (!write_all(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size())) g_stream_failed[0] = true;
}

bool stream_failed(Stream stream) { return g_stream_failed[stream == Stream::kOutput ? 0 : 1]; }

bool interactive() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1; }

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

bool read_line(std::string* line) {
    if (!std::getline(std::cin, *line)) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

void exit_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void abort_process(const char* message, int code) {
    take_back_now();
    const ssize_t ignored = ::write(STDERR_FILENO, message, std::strlen(message));
    (void)ignored;
    ::_exit(code);
}

uint64_t monotonic_milliseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

}  // namespace rtlib::os
