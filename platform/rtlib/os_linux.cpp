// The runtime's system layer on Linux; see os.h.
#include "platform/rtlib/os.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace rtlib::os {

namespace {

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
    write_all(STDERR_FILENO, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

void write_output(const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

bool interactive() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1; }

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

bool read_file(const NativePath& path, uint64_t limit, void* (*allocate)(size_t, void*), void* context, size_t* size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit;
    uint8_t* into = nullptr;
    if (ok) {
        into = static_cast<uint8_t*>(allocate(static_cast<size_t>(st.st_size), context));
        ok = into != nullptr;
    }
    size_t done = 0;
    const size_t want = ok ? static_cast<size_t>(st.st_size) : 0;
    while (ok && done < want) {
        const ssize_t n = ::read(fd, into + done, want - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;  // an error, or the file shrank under us
        else done += static_cast<size_t>(n);
    }
    ::close(fd);
    *size = done;
    return ok;
}

// O_EXCL claims the name only if nothing has it, so an existing file is never
// replaced; a write that fails takes its file away again.
bool write_new_file(const NativePath& path, const uint8_t* bytes, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = write_all(fd, bytes, size);
    ok = (::close(fd) == 0) && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

bool make_directory(const NativePath& path) { return ::mkdir(path.c_str(), 0777) == 0; }

namespace {

// A view's pages vanish when another program cuts the file short; touching
// one then raises SIGBUS. That ends the program with a message, as any other
// runtime failure does, rather than with a crash.
void on_cut_file(int) {
    static const char message[] = "rtlib: a file the program was reading was cut short by another program\n";
    const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    ::_exit(3);
}

void guard_against_cut_files() {
    static bool installed = false;
    if (installed) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_cut_file;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
    installed = true;
}

}  // namespace

ViewSource open_view_source(const NativePath& path, uint64_t limit, uint64_t* size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kNoViewSource;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > limit) {
        ::close(fd);
        return kNoViewSource;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

void close_view_source(ViewSource source) { ::close(static_cast<int>(source)); }

View map_view(ViewSource source, uint64_t offset, size_t length, size_t header) {
    guard_against_cut_files();
    const int fd = static_cast<int>(source);
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    View view;
    if (offset >= header) {
        // The header falls on file bytes before the stretch, in a page of the
        // view's own: writing it copies that page and leaves the file alone.
        const uint64_t start = (offset - header) / page * page;
        const size_t size = static_cast<size_t>(offset + length - start);
        void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, static_cast<off_t>(start));
        if (mapping == MAP_FAILED) return view;
        view.mapping = mapping;
        view.mapping_size = size;
        view.bytes = static_cast<uint8_t*>(mapping) + (offset - start);
        return view;
    }
    // The stretch begins too near the file's start: the header gets a page
    // of its own, with the file mapped right behind it.
    const size_t file_part = static_cast<size_t>(offset + length);
    const size_t size = static_cast<size_t>(page) + file_part;
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return view;
    uint8_t* file_start = static_cast<uint8_t*>(mapping) + page;
    if (file_part != 0 &&
        ::mmap(file_start, file_part, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
        ::munmap(mapping, size);
        return view;
    }
    view.mapping = mapping;
    view.mapping_size = size;
    view.bytes = file_start + offset;
    return view;
}

bool path_exists(const NativePath& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace rtlib::os
