// The runtime's system layer on Linux; see os.h.
//
// Paths: the program holds Windows-style GBK paths; here `\` becomes `/` and
// the GBK bytes become UTF-8, the encoding of Linux file names. Paths the
// console host hands in went the other way, so every path round-trips.
// Sizes and offsets of files are 64-bit even in this 32-bit process: a file of
// 2 GiB or more must be seen for what it is (and refused for its size).
#define _FILE_OFFSET_BITS 64

#include "platform/system/os.h"
#include "platform/system/os_room.h"

#include "platform/system/program_text.h"
#include "platform/winapi/command_line_linux.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fstream>
#include <iostream>
#include <map>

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
    write_all(STDERR_FILENO, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

void write_output(const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

bool interactive() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1; }

bool output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool read_line(std::string* line) {
    if (!std::getline(std::cin, *line)) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

// Both through program_text.h: the real names, `/` between them; bytes that
// are no GBK show as U+FFFD (never the input as it was).
std::string console_text(const std::string& gbk) { return text::utf8(gbk); }

std::string utf8_from_gbk(const std::string& gbk) {
    std::vector<text::Item> items;
    text::items_from_program(gbk, /*slash_separators=*/false, &items);
    return text::utf8_from_items(items);
}

void exit_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// The file commands refuse a path that does not convert before it comes here
// (commands_files.cpp); one that still does not gives a name that no call
// can open and no join can turn into another file.
std::string native_path(const std::string& path) {
    std::string native;
    return text::native_path(path, &native) ? native : std::string("/proc/self/no such path/");
}

std::string program_path(const std::string& native) {
    std::string path;
    return text::program_path(native, &path) ? path : std::string();
}

namespace {

// O_NONBLOCK: opening a FIFO with no writer, or a device, must not wait; the
// callers read only what fstat then shows to be a regular file, where the flag
// changes nothing.
int open_for_reading(const std::string& path) {
    return ::open(native_path(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The file, open for reading, when it is a regular file of at most `limit`
// bytes (its size in `size`); else -1.
int open_regular_file(const std::string& path, uint64_t limit, uint64_t* size) {
    const int fd = open_for_reading(path);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > limit) {
        ::close(fd);
        return -1;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

}  // namespace

bool read_file(const std::string& path, uint64_t limit, void* (*allocate)(size_t, void*), void* context, size_t* size) {
    uint64_t whole = 0;
    const int fd = open_regular_file(path, limit, &whole);
    if (fd < 0) return false;
    uint8_t* into = static_cast<uint8_t*>(allocate(static_cast<size_t>(whole), context));
    bool ok = into != nullptr;
    size_t done = 0;
    const size_t want = ok ? static_cast<size_t>(whole) : 0;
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

bool file_size(const std::string& path, uint64_t* size) {
    struct stat st;
    if (::stat(native_path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

// A split maps the file's content twice more (its pieces in two views), and
// a picture as large as the rest of the file takes one more view: 3.3 GB of
// the 4 GiB a 32-bit process has here, with room to spare for the rest.
uint64_t largest_file() { return 1100000000; }

uint64_t largest_room(unsigned count) {
    return largest_room_by(
        count,
        [](size_t size) -> void* {
            void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            return p == MAP_FAILED ? nullptr : p;
        },
        [](void* p, size_t size) { ::munmap(p, size); });
}

// stat, not open: the reason must come at once, whatever the name is.
std::string read_problem(const std::string& path, uint64_t limit) {
    struct stat st;
    if (::stat(native_path(path).c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device, not a regular file";
    if (S_ISSOCK(st.st_mode)) return "it is a socket, not a regular file";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (uint64_t(st.st_size) > limit) return too_large_reason(limit);
    const int fd = open_for_reading(path);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return std::string();
}

// A picture is written where no name shows it (an O_TMPFILE file, or a
// temporary name when the file system has none) and given its name once whole;
// the name is claimed only if nothing has it, so an existing file is never
// replaced.
namespace {

// The temporary file being written under a name, for the signal handler.
// Plain words only: the handler reads them at any moment.
volatile sig_atomic_t g_temp_folder = -1;
char g_temp_name[256];

// INT, TERM and HUP remove the temporary file, then end the process by the
// same signal (the conventional status). A signal the process ignores stays
// ignored.
void on_interrupt(int signal_number) {
    if (g_temp_folder >= 0) ::unlinkat(g_temp_folder, g_temp_name, 0);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void remove_temp_files_on_interrupt() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

// Moves `from` to `to` in the folder without replacing anything there.
bool move_without_replacing(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    const bool linked = ::linkat(folder, from, folder, to, 0) == 0;
    ::unlinkat(folder, from, 0);
    return linked;
}

// The fallback: "<name>.<pid>.part", a name no run gives a picture. A killed
// run of the same process number may have left one: then the next few names
// ("<name>.<pid>.<k>.part") are tried.
bool write_under_temporary_name(int folder, const std::string& name, const uint8_t* bytes, size_t size) {
    remove_temp_files_on_interrupt();
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = name + "." + std::to_string(::getpid()) + (attempt == 0 ? "" : "." + std::to_string(attempt)) + ".part";
        if (temp.size() >= sizeof g_temp_name) break;
        // Named for the handler before the file exists, so that no moment
        // leaves it behind.
        g_temp_folder = -1;
        std::memcpy(g_temp_name, temp.c_str(), temp.size() + 1);
        g_temp_folder = folder;
        fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        g_temp_folder = -1;
        return false;
    }
    bool ok = write_all(fd, bytes, size);
    ok = (::close(fd) == 0) && ok;
    ok = ok && move_without_replacing(folder, temp.c_str(), name.c_str());
    if (!ok) ::unlinkat(folder, temp.c_str(), 0);
    g_temp_folder = -1;
    return ok;
}

enum class Unnamed { kWritten, kFailed, kUnsupported };

// Gives the unnamed file `fd` the name. AT_EMPTY_PATH is the cheap way; a
// kernel older than 6.10 allows it only with CAP_DAC_READ_SEARCH, and then the
// file's /proc link (which needs no privilege) serves from the first refusal on.
bool link_unnamed(int fd, int folder, const char* name) {
    static bool by_proc = false;
    if (!by_proc) {
        if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM) return false;
        by_proc = true;
    }
    char proc_path[40];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, proc_path, folder, name, AT_SYMLINK_FOLLOW) == 0;
}

// O_TMPFILE: the file has no name until linkat gives it one, and vanishes with
// the process when it never gets one.
Unnamed write_unnamed(int folder, const std::string& name, const uint8_t* bytes, size_t size) {
    const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return errno == ENOSPC || errno == EDQUOT || errno == EACCES ? Unnamed::kFailed : Unnamed::kUnsupported;
    Unnamed outcome = Unnamed::kFailed;
    if (write_all(fd, bytes, size)) {
        if (link_unnamed(fd, folder, name.c_str())) {
            outcome = Unnamed::kWritten;
        } else if (errno != EEXIST && errno != ENOSPC && errno != EDQUOT) {
            outcome = Unnamed::kUnsupported;  // no /proc either
        }
    }
    ::close(fd);
    return outcome;
}

// The folder that holds `native` (opened following links, as the caller named
// it) and the last name in it.
int open_parent(const std::string& native, std::string* name) {
    const size_t slash = native.rfind('/');
    *name = slash == std::string::npos ? native : native.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    return ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool write_new_file_at(int folder, const std::string& name, const uint8_t* bytes, size_t size) {
    if (name.empty() || name == "." || name == "..") return false;
    switch (write_unnamed(folder, name, bytes, size)) {
        case Unnamed::kWritten: return true;
        case Unnamed::kFailed: return false;
        case Unnamed::kUnsupported: break;
    }
    return write_under_temporary_name(folder, name, bytes, size);
}

}  // namespace

bool write_new_file(const std::string& path, const uint8_t* bytes, size_t size) {
    std::string name;
    const int folder = open_parent(native_path(path), &name);
    if (folder < 0) return false;
    const bool ok = write_new_file_at(folder, name, bytes, size);
    ::close(folder);
    return ok;
}

bool write_new_file_in(Folder folder, const std::string&, const std::string& name, const uint8_t* bytes, size_t size) {
    const std::string native = native_path(name);
    if (native.find('/') != std::string::npos) return false;  // only straight into the folder
    return write_new_file_at(static_cast<int>(folder), native, bytes, size);
}

namespace {

// O_NOFOLLOW on the last name: a link there fails to open instead of being
// followed. fstat confirms it is a folder.
int open_real_folder(const std::string& native) {
    const int fd = ::open(native.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

Folder make_folder(const std::string& path, FolderOrigin* origin) {
    const std::string native = native_path(path);
    const bool made = ::mkdir(native.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
        *origin = FolderOrigin::kFailed;
        return kNoFolder;
    }
    // Between mkdir and open another program may have put a link in its place;
    // then what is there is refused like a link that was there before.
    const int fd = open_real_folder(native);
    if (fd < 0) {
        *origin = FolderOrigin::kRefused;
        return kNoFolder;
    }
    *origin = made ? FolderOrigin::kMade : FolderOrigin::kFound;
    return fd;
}

// Linux writes unnamed files instead, or temporary names beside the pictures.
void remove_temp_folder() {}

void close_folder(Folder folder) {
    if (folder != kNoFolder) ::close(static_cast<int>(folder));
}

// rmdir by name; the handle confirms that the name still holds the same folder.
void remove_folder_if_empty(Folder folder, const std::string& path) {
    const std::string native = native_path(path);
    struct stat held, named;
    if (::fstat(static_cast<int>(folder), &held) == 0 && ::lstat(native.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        ::rmdir(native.c_str());  // fails, as it should, when anything is in it
    }
    close_folder(folder);
}

bool make_directories(const std::string& path, std::string* failed, std::string* reason) {
    const std::string native = native_path(path);
    for (size_t end = native.find('/', 1);; end = native.find('/', end + 1)) {
        const std::string folder = native.substr(0, end);
        struct stat st;
        if (!folder.empty() && folder.back() != '/' && ::mkdir(folder.c_str(), 0777) != 0) {
            const int error = errno;
            const bool there = error == EEXIST && ::stat(folder.c_str(), &st) == 0;
            if (!there || !S_ISDIR(st.st_mode)) {
                *failed = program_path(folder);
                *reason = std::strerror(there ? ENOTDIR : error);
                return false;
            }
        }
        if (end == std::string::npos) return true;
    }
}

namespace {

// The live views, by first address: the SIGBUS handler tells a view's
// vanished page from any other fault by them. Changed only outside the
// handler, which only reads.
std::map<uintptr_t, size_t> g_views;

bool in_view(const void* address) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    auto it = g_views.upper_bound(a);
    if (it == g_views.begin()) return false;
    --it;
    return a - it->first < it->second;
}

// A view's pages vanish when another program cuts the file short; touching
// one then raises SIGBUS. That ends the program with a message, as any other
// runtime failure does, rather than with a crash. A SIGBUS anywhere else is a
// fault of its own, which the default action takes (as the handler returns).
void on_bus_error(int, siginfo_t* info, void*) {
    if (info == nullptr || !in_view(info->si_addr)) {
        ::signal(SIGBUS, SIG_DFL);
        ::raise(SIGBUS);  // delivered as the handler returns
        return;
    }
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
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
    installed = true;
}

View registered(View view) {
    g_views[reinterpret_cast<uintptr_t>(view.mapping)] = view.mapping_size;
    return view;
}

}  // namespace

ViewSource open_view_source(const std::string& path, uint64_t limit, uint64_t* size) {
    const int fd = open_regular_file(path, limit, size);
    return fd < 0 ? kNoViewSource : fd;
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
        return registered(view);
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
    view.own_pages = static_cast<size_t>(page);
    view.bytes = file_start + offset;
    return registered(view);
}

void drop_pages(const uint8_t* bytes, size_t size) {
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes) + page - 1) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(bytes) + size) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void unmap_view(const View& view) {
    if (view.mapping == nullptr) return;
    g_views.erase(reinterpret_cast<uintptr_t>(view.mapping));
    ::munmap(view.mapping, view.mapping_size);
}

bool path_exists(const std::string& path) {
    struct stat st;
    return ::lstat(native_path(path).c_str(), &st) == 0;
}

}  // namespace rtlib::os
