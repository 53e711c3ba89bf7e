// The process on Linux; see os.h.

#include "platform/system/os.h"
#include "platform/system/picture_files.h"

#include "platform/system/program_text.h"
#include "platform/winapi/command_line_linux.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// The loader knows the segments of every object it loaded (the launcher's
// image lies in the executable's data segment), so no /proc is needed to
// start. Only memory no object holds (a tool's own copy of an image) is looked
// up in /proc/self/maps, since nothing else tells where a mapping ends.
size_t readable_extent(const void* address) {
    struct Search {
        uintptr_t address;
        bool found;
        size_t extent;
    } search{reinterpret_cast<uintptr_t>(address), false, 0};
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) {
            Search* s = static_cast<Search*>(data);
            for (size_t i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = object->dlpi_phdr[i];
                const uintptr_t begin = object->dlpi_addr + segment.p_vaddr;
                const uintptr_t offset = s->address - begin;
                if (segment.p_type != PT_LOAD || s->address < begin || offset >= segment.p_memsz) continue;
                s->found = true;
                s->extent = (segment.p_flags & PF_R) != 0 ? static_cast<size_t>(segment.p_memsz - offset) : 0;
                return 1;
            }
            return 0;
        },
        &search);
    if (search.found) return search.extent;

    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long begin = 0, end = 0;
        char perms[5] = {0};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, perms) != 3) continue;
        if (search.address >= begin && search.address < end)
            return perms[0] == 'r' ? static_cast<size_t>(end - search.address) : 0;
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

// main()'s own arguments, which the launcher's stand-ins keep
// (platform/winapi/command_line_linux.h), not /proc/self/cmdline: picx must
// start where /proc is not mounted. A process without the stand-ins has none.
std::vector<std::string> arguments() {
    const auto command_line =
        reinterpret_cast<winapi_linux::CommandLineFunction>(::dlsym(RTLD_DEFAULT, winapi_linux::kCommandLineSymbol));
    int count = 0;
    const char* const* args = command_line != nullptr ? command_line(&count) : nullptr;
    std::vector<std::string> list;
    for (int i = 1; args != nullptr && i < count; ++i) list.emplace_back(args[i] != nullptr ? args[i] : "");
    return list;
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
