// The output folder and its pictures on Linux; see picture_files.h.
#define _FILE_OFFSET_BITS 64

#include "platform/system/picture_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/system/failure_linux.h"
#include "platform/system/os.h"

namespace rtlib::os {

namespace {

// A held folder: the handle the pictures go through, and what is needed to
// take the folder back again without allocating: its parent, held too, and
// its name there.
struct HeldFolder {
    int fd = -1;
    int parent = -1;
    char name[NAME_MAX + 1] = {0};
};

HeldFolder* held(Folder folder) { return reinterpret_cast<HeldFolder*>(folder); }

// The folder a run made and is to take back when the process ends early
// (a failed allocation, a vanished page), if it is empty by then.
volatile Folder g_take_back = kNoFolder;

// Every piece's bytes, in order, gathered into as few calls as the system
// takes (one, for a picture of a few pieces).
bool write_pieces(int fd, const Piece* pieces, size_t count, Failure* why) {
    constexpr size_t kMostAtOnce = 64;
    struct iovec vectors[kMostAtOnce];
    size_t next = 0, skip = 0;  // the first piece not yet written, and how much of it is
    while (next < count) {
        size_t n = 0;
        for (size_t i = next; i < count && n < kMostAtOnce; ++i) {
            const size_t from = i == next ? skip : 0;
            if (pieces[i].size == from) continue;
            vectors[n].iov_base = const_cast<uint8_t*>(pieces[i].bytes + from);
            vectors[n].iov_len = pieces[i].size - from;
            ++n;
        }
        if (n == 0) break;
        const ssize_t written = ::writev(fd, vectors, int(n));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A source cut short under the write shows as EFAULT.
            *why = written == 0 || errno == EFAULT ? failure(Reason::kChanged, "the file was cut short while it was read")
                                                   : errno_failure(errno);
            return false;
        }
        size_t done = static_cast<size_t>(written);
        while (next < count && done >= pieces[next].size - skip) {
            done -= pieces[next].size - skip;
            ++next;
            skip = 0;
        }
        skip += done;
    }
    return true;
}

bool checked(const WriteCheck* check, Failure* why) { return check == nullptr || check->still_valid(check->context, why); }

// The temporary file being written under a name, for the signal handler,
// which may read them at any moment: the two are set and cleared with the
// signals held back (see with_signals_held), so it sees both or neither.
volatile sig_atomic_t g_temp_folder = -1;
char g_temp_name[NAME_MAX + 1];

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

// Runs `act` with INT, TERM and HUP held back, so that the handler never
// sees the temporary file made and not yet named for it, nor the reverse.
template <typename Act>
auto with_signals_held(Act act) {
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &interrupts, &before);
    auto result = act();
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return result;
}

// Moves `from` to `to` in the folder without replacing anything there.
bool move_without_replacing(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    const bool linked = ::linkat(folder, from, folder, to, 0) == 0;
    const int error = errno;
    ::unlinkat(folder, from, 0);
    errno = error;
    return linked;
}

// The fallback: "<name>.<pid>.part", a name no run gives a picture. A killed
// run of the same process number may have left one: then the next few names
// ("<name>.<pid>.<k>.part") are tried.
bool write_under_temporary_name(int folder, const std::string& name, const Piece* pieces, size_t count,
                                const WriteCheck* check, Failure* why) {
    remove_temp_files_on_interrupt();
    int fd = -1;
    int error = EEXIST;
    for (int attempt = 0; attempt < 8 && fd < 0 && error == EEXIST; ++attempt) {
        char temp[NAME_MAX + 1];
        const int n = attempt == 0 ? std::snprintf(temp, sizeof temp, "%s.%d.part", name.c_str(), int(::getpid()))
                                   : std::snprintf(temp, sizeof temp, "%s.%d.%d.part", name.c_str(), int(::getpid()), attempt);
        if (n < 0 || size_t(n) >= sizeof temp) {
            error = ENAMETOOLONG;
            break;
        }
        fd = with_signals_held([&] {
            const int made = ::openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            error = errno;
            if (made >= 0) {
                std::memcpy(g_temp_name, temp, size_t(n) + 1);
                g_temp_folder = folder;
            }
            return made;
        });
    }
    if (fd < 0) {
        *why = errno_failure(error);
        return false;
    }
    bool ok = write_pieces(fd, pieces, count, why);
    if (::close(fd) != 0 && ok) {
        *why = errno_failure(errno);
        ok = false;
    }
    ok = ok && checked(check, why);
    if (ok && !move_without_replacing(folder, g_temp_name, name.c_str())) {
        *why = errno_failure(errno);
        ok = false;
    }
    with_signals_held([&] {
        if (!ok) ::unlinkat(folder, g_temp_name, 0);
        g_temp_folder = -1;
        return 0;
    });
    return ok;
}

// Named pictures' handles, closed a few dozen at a time: a picture is whole
// and named once linkat returns, so its close can wait, and close_range
// takes a run of them in one call. The close of an unnamed file that failed
// is never put off (its room is freed only then).
constexpr size_t kClosesAtOnce = 32;
int g_to_close[kClosesAtOnce];
size_t g_to_close_count = 0;

void close_named_now() {
    // The handles come mostly in a row (each the lowest free number); each
    // run of consecutive numbers is one call.
    size_t i = 0;
    while (i < g_to_close_count) {
        size_t j = i + 1;
        while (j < g_to_close_count && g_to_close[j] == g_to_close[j - 1] + 1) ++j;
        const unsigned first = unsigned(g_to_close[i]), last = unsigned(g_to_close[j - 1]);
        if (j - i == 1 || ::syscall(SYS_close_range, first, last, 0u) != 0) {
            for (size_t k = i; k < j; ++k) ::close(g_to_close[k]);
        }
        i = j;
    }
    g_to_close_count = 0;
}

void close_named_later(int fd) {
    g_to_close[g_to_close_count++] = fd;
    if (g_to_close_count == kClosesAtOnce) close_named_now();
}

// O_TMPFILE in the folder; when the handles put off for closing take the
// last free numbers, they are closed first.
int open_unnamed(int folder) {
    const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || g_to_close_count == 0) return fd;
    close_named_now();
    return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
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
Unnamed write_unnamed(int folder, const std::string& name, const Piece* pieces, size_t count, const WriteCheck* check,
                      Failure* why) {
    const int fd = open_unnamed(folder);
    if (fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return Unnamed::kUnsupported;
        *why = errno_failure(errno);
        return Unnamed::kFailed;
    }
    Unnamed outcome = Unnamed::kFailed;
    if (write_pieces(fd, pieces, count, why) && checked(check, why)) {
        if (link_unnamed(fd, folder, name.c_str())) {
            close_named_later(fd);
            return Unnamed::kWritten;
        }
        if (errno == ENOENT || errno == EPERM) {
            outcome = Unnamed::kUnsupported;  // no /proc either
        } else {
            *why = errno_failure(errno);
        }
    }
    ::close(fd);
    return outcome;
}

bool write_new_file_at(int folder, const std::string& name, const Piece* pieces, size_t count, const WriteCheck* check,
                       Failure* why) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        *why = failure(Reason::kOther, "not a plain file name");
        return false;
    }
    switch (write_unnamed(folder, name, pieces, count, check, why)) {
        case Unnamed::kWritten: return true;
        case Unnamed::kFailed: return false;
        case Unnamed::kUnsupported: break;
    }
    return write_under_temporary_name(folder, name, pieces, count, check, why);
}

// O_NOFOLLOW on the last name: a link there fails to open instead of being
// followed. fstat confirms it is a folder.
int open_real_folder(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The folder that holds `native` (opened following links, as the caller named
// it) and the last name in it.
int open_parent(const std::string& native, std::string* name) {
    std::string path = native;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

namespace {

// mkdir in the parent, then the real folder of that name held: the parent's
// handle is the new folder's `parent`, which it takes over.
Folder make_folder_at(int parent, const std::string& name, FolderOrigin* origin, Failure* why) {
    if (name.empty() || name.size() > NAME_MAX || name == "." || name == ".." || name.find('/') != std::string::npos) {
        *why = errno_failure(name.size() > NAME_MAX ? ENAMETOOLONG : EINVAL);
        *origin = FolderOrigin::kFailed;
        ::close(parent);
        return kNoFolder;
    }
    const bool made = ::mkdirat(parent, name.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
        *why = errno_failure(errno);
        *origin = FolderOrigin::kFailed;
        ::close(parent);
        return kNoFolder;
    }
    // Between mkdir and open another program may have put a link in its place;
    // then what is there is refused like a link that was there before.
    const int fd = open_real_folder(parent, name.c_str());
    if (fd < 0) {
        *why = failure(Reason::kIsLink, "it is a link or a file, not a folder");
        *origin = FolderOrigin::kRefused;
        ::close(parent);
        return kNoFolder;
    }
    HeldFolder* folder = new HeldFolder;
    folder->fd = fd;
    folder->parent = parent;
    std::memcpy(folder->name, name.c_str(), name.size() + 1);
    *origin = made ? FolderOrigin::kMade : FolderOrigin::kFound;
    return reinterpret_cast<Folder>(folder);
}

}  // namespace

Folder make_folder(const ProgramText& path, FolderOrigin* origin, Failure* why) {
    text::NativePath native;
    std::string name;
    const int parent = text::native_path(path, &native) ? open_parent(native.value, &name) : -1;
    if (parent < 0) {
        *why = errno_failure(errno);
        *origin = FolderOrigin::kFailed;
        return kNoFolder;
    }
    return make_folder_at(parent, name, origin, why);
}

Folder make_folder_in(Folder parent, const ProgramText& name, FolderOrigin* origin, Failure* why) {
    text::NativePath native;
    const int fd = parent != kNoFolder ? ::fcntl(held(parent)->fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0 || !text::native_path(name, &native)) {
        if (fd >= 0) ::close(fd);
        *why = errno_failure(fd < 0 ? EBADF : ENOENT);
        *origin = FolderOrigin::kFailed;
        return kNoFolder;
    }
    return make_folder_at(fd, native.value, origin, why);
}

void close_folder(Folder folder) {
    if (folder == kNoFolder) return;
    close_named_now();
    if (g_take_back == folder) g_take_back = kNoFolder;
    ::close(held(folder)->fd);
    ::close(held(folder)->parent);
    delete held(folder);
}

namespace {

// rmdir by name in the held parent; the handle confirms that the name still
// holds the same folder. Fails, as it should, when anything is in it. Only
// calls that a signal handler may make.
void remove_by_name_if_empty(const HeldFolder& f) {
    struct stat kept, named;
    if (::fstat(f.fd, &kept) == 0 && ::fstatat(f.parent, f.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        kept.st_dev == named.st_dev && kept.st_ino == named.st_ino) {
        ::unlinkat(f.parent, f.name, AT_REMOVEDIR);
    }
}

}  // namespace

bool remove_picture_below(Folder top, const std::vector<ProgramText>& folders, const ProgramText& name) {
    text::NativePath native;
    if (top == kNoFolder || !text::native_path(name, &native)) return false;
    int above = -1, at = ::fcntl(held(top)->fd, F_DUPFD_CLOEXEC, 0);
    std::string last;  // the name of `at` in `above`
    for (size_t i = 0; i < folders.size() && at >= 0; ++i) {
        text::NativePath folder;
        const bool plain = text::native_path(folders[i], &folder) && !folder.value.empty() &&
                           folder.value != "." && folder.value != ".." && folder.value.find('/') == std::string::npos;
        const int next = plain ? open_real_folder(at, folder.c_str()) : -1;
        if (above >= 0) ::close(above);
        above = at;
        at = next;
        last = folder.value;
    }
    const bool removed = at >= 0 && native.value.find('/') == std::string::npos && ::unlinkat(at, native.c_str(), 0) == 0;
    // Its folder, when that left it empty and its name still holds it.
    struct stat kept, named;
    if (removed && above >= 0 && ::fstat(at, &kept) == 0 &&
        ::fstatat(above, last.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && kept.st_dev == named.st_dev &&
        kept.st_ino == named.st_ino) {
        ::unlinkat(above, last.c_str(), AT_REMOVEDIR);
    }
    if (at >= 0) ::close(at);
    if (above >= 0) ::close(above);
    return removed;
}

void remove_folder_if_empty(Folder folder) {
    if (folder == kNoFolder) return;
    remove_by_name_if_empty(*held(folder));
    close_folder(folder);
}

void take_back_on_early_end(Folder folder) { g_take_back = folder; }

void take_back_now() {
    const Folder folder = g_take_back;
    g_take_back = kNoFolder;
    if (folder != kNoFolder) remove_by_name_if_empty(*held(folder));
}

void end_on_interrupts() { remove_temp_files_on_interrupt(); }

bool write_new_file_in(Folder folder, const ProgramText& name, const Piece* pieces, size_t count,
                       const WriteCheck* check, Failure* why) {
    text::NativePath native;
    if (folder == kNoFolder || !text::native_path(name, &native)) {
        *why = failure(Reason::kMissing, "the folder is not there");
        return false;
    }
    return write_new_file_at(held(folder)->fd, native.value, pieces, count, check, why);
}

bool write_new_file(const ProgramText& path, const Piece* pieces, size_t count, Failure* why) {
    text::NativePath native;
    std::string name;
    const int parent = text::native_path(path, &native) ? open_parent(native.value, &name) : -1;
    if (parent < 0) {
        *why = errno_failure(errno);
        return false;
    }
    const bool ok = write_new_file_at(parent, name, pieces, count, nullptr, why);
    ::close(parent);
    return ok;
}

}  // namespace rtlib::os
