// Views of files on Linux; see file_view.h. A view is a private mapping of
// the file, read-only but for the page or two that hold its header; those
// are copied on the header's write, and the file is never written.
#define _FILE_OFFSET_BITS 64

#include "platform/system/file_view.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <cstring>

#include "platform/system/failure_linux.h"
#include "platform/system/no_links_linux.h"
#include "platform/system/os.h"
#include "platform/system/view_registry.h"

namespace rtlib::os {

namespace {

size_t page_size() {
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

FileStamp stamp_of(const struct stat& st) {
    FileStamp stamp;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

// The SIGBUS action before the runtime's, which a fault outside a view goes to.
struct sigaction g_earlier_bus_action;

// A view's pages vanish when another program cuts the file short; touching
// one then raises SIGBUS. That ends the program with the runtime's message,
// as any other runtime failure does, rather than with a crash. A SIGBUS
// anywhere else belongs to whoever handled it before (the sanitizers, say),
// or to the default action.
// While a batch's file runs (survive_cut_files), the vanished page becomes
// a page of zeros in its place instead, and the access that met it is made
// again as the handler returns; each vanished page comes here once.
volatile sig_atomic_t g_survive = 0;
volatile uint64_t g_survived = 0;

void on_bus_error(int signal_number, siginfo_t* info, void* context) {
    if (info != nullptr && in_view_range(info->si_addr)) {
        const uintptr_t page = reinterpret_cast<uintptr_t>(info->si_addr) / page_size() * page_size();
        if (g_survive != 0 && ::mmap(reinterpret_cast<void*>(page), page_size(), PROT_READ,
                                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            g_survived = g_survived + 1;
            return;
        }
        abort_process("rtlib: a file the program was reading was cut short by another program\n", 3);
    }
    if ((g_earlier_bus_action.sa_flags & SA_SIGINFO) != 0 && g_earlier_bus_action.sa_sigaction != nullptr) {
        g_earlier_bus_action.sa_sigaction(signal_number, info, context);
    } else if (g_earlier_bus_action.sa_handler != SIG_DFL && g_earlier_bus_action.sa_handler != SIG_IGN) {
        g_earlier_bus_action.sa_handler(signal_number);
    } else {
        ::sigaction(SIGBUS, &g_earlier_bus_action, nullptr);  // the fault comes again as the handler returns
    }
}

void guard_against_cut_files() {
    static bool installed = false;
    if (installed) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_earlier_bus_action);
    installed = true;
}

View registered(View view) {
    add_view_range(view.mapping, view.mapping_size);
    return view;
}

// The pages that hold [bytes - header, bytes) become writable; in the file's
// part of the mapping the header's write then copies them.
bool open_header(uint8_t* bytes, size_t header) {
    if (header == 0) return true;
    const uintptr_t page = page_size();
    const uintptr_t from = (reinterpret_cast<uintptr_t>(bytes) - header) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(bytes) - 1) / page * page + page;
    return ::mprotect(reinterpret_cast<void*>(from), to - from, PROT_READ | PROT_WRITE) == 0;
}

}  // namespace

// O_NONBLOCK: opening a FIFO with no writer, or a device, must not wait; only
// what fstat then shows to be a regular file is kept, where the flag changes
// nothing. Below `followed` every name is opened with O_NOFOLLOW, so what is
// read is what the handle shows, whatever was swapped in since the walk.
ViewSource open_view_source(const ProgramText& path, uint64_t limit, FileStamp* stamp, Failure* why, size_t followed) {
    text::NativePath name, top;
    if (!text::native_path(path, &name) ||
        (followed < path.bytes.size() && !text::native_path(ProgramText(path.bytes.substr(0, followed)), &top))) {
        *why = errno_failure(ENOENT);
        return kNoViewSource;
    }
    const size_t native_followed = followed < path.bytes.size() ? top.value.size() : SIZE_MAX;
    const int fd = open_without_links_below(name.value, native_followed, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *why = native_followed == SIZE_MAX ? errno_failure(errno) : failure_below(errno);
        return kNoViewSource;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *why = errno_failure(errno);
    } else if (S_ISDIR(st.st_mode)) {
        *why = failure(Reason::kIsFolder, "it is a folder, not a file");
    } else if (!S_ISREG(st.st_mode)) {
        *why = failure(Reason::kNotRegular, "it is not a regular file");
    } else if (uint64_t(st.st_size) > limit) {
        *why = failure(Reason::kTooLarge, "it is larger than the runtime can hold");
    } else {
        *stamp = stamp_of(st);
        return fd;
    }
    ::close(fd);
    return kNoViewSource;
}

void close_view_source(ViewSource source) { ::close(static_cast<int>(source)); }

// In the temporary folder ($TMPDIR, else /tmp) as an unnamed O_TMPFILE file;
// where the file system has none, a file made under a fresh name and unlinked
// at once (only a kill between the two can leave it).
bool make_scratch(Scratch* scratch, Failure* why) {
    std::string folder = ::getenv("TMPDIR") != nullptr && *::getenv("TMPDIR") != 0 ? ::getenv("TMPDIR") : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = folder + "/picx-member.XXXXXX";
        fd = ::mkostemp(&name[0], O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) {
        *why = errno_failure(errno);
        return false;
    }
    scratch->handle = fd;
    scratch->size = 0;
    return true;
}

bool write_scratch(Scratch& scratch, const uint8_t* bytes, size_t count, Failure* why) {
    while (count > 0) {
        const ssize_t n = ::write(static_cast<int>(scratch.handle), bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *why = errno_failure(n < 0 ? errno : ENOSPC);
            return false;
        }
        bytes += n;
        count -= size_t(n);
        scratch.size += uint64_t(n);
    }
    return true;
}

ViewSource scratch_view_source(Scratch& scratch, Failure* /*why*/) {
    const ViewSource source = scratch.handle;
    scratch.handle = -1;
    return source;
}

void drop_scratch(Scratch& scratch) {
    if (scratch.handle >= 0) ::close(static_cast<int>(scratch.handle));
    scratch.handle = -1;
}

bool current_stamp(ViewSource source, FileStamp* stamp) {
    struct stat st;
    if (::fstat(static_cast<int>(source), &st) != 0) return false;
    *stamp = stamp_of(st);
    return true;
}

namespace {

// Below this a whole run's stretch is read rather than mapped (see map_view).
constexpr size_t kReadWholeBelow = 64 * 1024;

// The stretch read into a block of the heap, `header` bytes before it; no
// view (bytes null) when the file ends before the stretch does (cut short
// since its size was read: the mapping then meets it as any view would) or
// cannot be read.
View read_view(int fd, uint64_t offset, size_t length, size_t header) {
    View view;
    uint8_t* block = static_cast<uint8_t*>(std::malloc(header + length));
    if (block == nullptr) return view;
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, block + header + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::free(block);
            return view;
        }
        got += size_t(n);
    }
    view.mapping = block;
    view.mapping_size = header + length;
    view.bytes = block + header;
    view.copy = true;
    return view;
}

}  // namespace

View map_view(ViewSource source, uint64_t offset, size_t length, size_t header, bool whole_run) {
    guard_against_cut_files();
    const int fd = static_cast<int>(source);
    if (whole_run && length != 0 && length < kReadWholeBelow) {
        const View read = read_view(fd, offset, length, header);
        if (read.bytes != nullptr) return read;
    }
    const uint64_t page = page_size();
    const int populate = whole_run ? MAP_POPULATE : 0;
    View view;
    if (offset >= header && length != 0) {
        // The header falls on file bytes before the stretch.
        const uint64_t start = (offset - header) / page * page;
        const size_t size = static_cast<size_t>(offset + length - start);
        void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | populate, fd, static_cast<off_t>(start));
        if (mapping == MAP_FAILED) return view;
        uint8_t* bytes = static_cast<uint8_t*>(mapping) + (offset - start);
        if (!open_header(bytes, header)) {
            ::munmap(mapping, size);
            return view;
        }
        view.mapping = mapping;
        view.mapping_size = size;
        view.bytes = bytes;
        return registered(view);
    }
    // The stretch begins too near the file's start (or is empty): the header
    // gets pages of its own, with the file mapped right behind them.
    const size_t own = static_cast<size_t>((header + page - 1) / page * page);
    const size_t file_part = length != 0 ? static_cast<size_t>(offset + length) : 0;
    const size_t size = own + file_part;
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return view;
    uint8_t* file_start = static_cast<uint8_t*>(mapping) + own;
    if (file_part != 0 &&
        ::mmap(file_start, file_part, PROT_READ, MAP_PRIVATE | MAP_FIXED | populate, fd, 0) == MAP_FAILED) {
        ::munmap(mapping, size);
        return view;
    }
    uint8_t* bytes = file_start + (length != 0 ? offset : 0);
    if (!open_header(bytes, header)) {
        ::munmap(mapping, size);
        return view;
    }
    view.mapping = mapping;
    view.mapping_size = size;
    view.own_pages = own;
    view.bytes = bytes;
    return registered(view);
}

void unmap_view(const View& view) {
    if (view.mapping == nullptr) return;
    if (view.copy) {
        std::free(view.mapping);
        return;
    }
    remove_view_range(view.mapping);
    ::munmap(view.mapping, view.mapping_size);
}

void survive_cut_files(bool on) { g_survive = on ? 1 : 0; }

uint64_t cut_files_survived() { return g_survived; }

}  // namespace rtlib::os
