// Files and folders on Linux; see files.h. A program path becomes UTF-8 with
// `/` between names (program_text.h); sizes are 64-bit even in this 32-bit
// process, so that a file of 2 GiB or more is seen for what it is.
#define _FILE_OFFSET_BITS 64

#include "platform/system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/system/failure_linux.h"
#include "platform/system/no_links_linux.h"
#include "platform/system/os_room.h"

namespace rtlib::os {

namespace {

// A path that does not convert names nothing: the file commands refuse such
// a path before it comes here, and one that still arrives fails as missing.
bool native(const ProgramText& path, std::string* out) {
    // The path is converted into a local first, so `out` keeps its old value when the conversion
    // fails.
    text::NativePath converted;
    if (!text::native_path(path, &converted)) return false;
    *out = std::move(converted.value);
    return true;
}

// How many bytes of the native path the first `followed` bytes of the
// program path make (SIZE_MAX stays SIZE_MAX: the whole path).
size_t native_length(const ProgramText& path, size_t followed) {
    // The two counts differ because the encodings do: a Chinese character takes two bytes in GBK
    // and three in UTF-8, so a 5-byte prefix of one ASCII letter and two such characters gives 7.
    // A prefix that does not convert gives 0, so no part of the path counts as followed.
    if (followed >= path.bytes.size()) return SIZE_MAX;
    std::string prefix;
    if (!native(ProgramText(path.bytes.substr(0, followed)), &prefix)) return 0;
    return prefix.size();
}

}  // namespace

bool path_exists(const ProgramText& path) {
    std::string name;
    struct stat st;
    // lstat looks at the name itself, so a link whose target is gone still exists here. native
    // must come first, since it fills `name`.
    return native(path, &name) && ::lstat(name.c_str(), &st) == 0;
}

bool file_size(const ProgramText& path, uint64_t* size) {
    std::string name;
    struct stat st;
    // stat follows links, so a link to a regular file gives the size of that file. `size` is
    // written only on success.
    if (!native(path, &name) || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

// stat, then open without blocking: the reason must come at once, whatever
// the name is.
Failure read_problem(const ProgramText& path) {
    std::string name;
    if (!native(path, &name)) return errno_failure(ENOENT);
    struct stat st;
    // Links are followed here, so a link to a folder is reported as a folder and a dangling one as
    // missing.
    if (::stat(name.c_str(), &st) != 0) return errno_failure(errno);
    if (S_ISDIR(st.st_mode)) return failure(Reason::kIsFolder, "it is a folder, not a file");
    if (S_ISFIFO(st.st_mode)) return failure(Reason::kNotRegular, "it is a FIFO, not a regular file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return failure(Reason::kNotRegular, "it is a device, not a regular file");
    if (S_ISSOCK(st.st_mode)) return failure(Reason::kNotRegular, "it is a socket, not a regular file");
    if (!S_ISREG(st.st_mode)) return failure(Reason::kNotRegular, "it is not a regular file");
    // stat needs no read permission on the file itself, so only a real open shows that it is
    // denied. O_NONBLOCK still matters after the FIFO test above: the name may have been replaced
    // by a FIFO since, and a plain open would wait for a writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno_failure(errno);
    ::close(fd);
    return Failure();
}

bool read_whole_file(const ProgramText& path, uint64_t limit, std::vector<uint8_t>* bytes, Failure* why) {
    std::string name;
    if (!native(path, &name)) {
        *why = errno_failure(ENOENT);
        return false;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = errno_failure(errno);
        return false;
    }
    struct stat st;
    // The question goes to the open descriptor, not the name, so what is checked is the very file
    // that is read below.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) *why = failure(Reason::kNotRegular, "it is not a regular file");
    bytes->clear();
    // The end is where read gives 0, not where st_size says. The limit is tested before each chunk
    // is added, so `bytes` never exceeds it: with a limit of 65536, a file of exactly that size
    // passes, while one byte more is refused at the second read. After a failure in this loop
    // `bytes` keeps what was read so far.
    while (ok) {
        uint8_t chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal interrupted the call before any data came; nothing is lost by asking again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = errno_failure(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (bytes->size() + size_t(n) > limit) {
            *why = failure(Reason::kTooLarge, "it is larger than the runtime can hold");
            ok = false;
        } else {
            bytes->insert(bytes->end(), chunk, chunk + n);
        }
    }
    ::close(fd);
    return ok;
}

bool make_directories(const ProgramText& path, std::vector<ProgramText>* made, ProgramText* failed, Failure* why) {
    std::string name;
    if (!native(path, &name)) {
        *failed = path;
        *why = errno_failure(ENOENT);
        return false;
    }
    // Each round cuts the path at the next `/`. The search starts at 1 so that a leading `/` is
    // not a cut of its own: "/a/b" gives "/a", then "/a/b" with `end` at npos, which returns
    // before the step could add 1 to it.
    for (size_t end = name.find('/', 1);; end = name.find('/', end + 1)) {
        const std::string folder = name.substr(0, end);
        struct stat st;
        // A doubled or trailing `/` gives a cut that ends in one ("a//b" gives "a", "a/", "a//b");
        // that cut names a folder already handled and is skipped.
        if (!folder.empty() && folder.back() != '/') {
            // Making comes before asking, so a folder that another process makes at the same
            // moment counts as there instead of failing.
            if (::mkdir(folder.c_str(), 0777) == 0) {
                ProgramText made_now;
                if (text::program_path(text::NativePath{folder}, &made_now)) made->push_back(made_now);
            } else {
                // Saved at once, because the stat below may overwrite errno.
                const int error = errno;
                // stat follows links, so a link to a folder serves as the folder. `st` is filled
                // only when `there` is true, and the next test reads it only then.
                const bool there = error == EEXIST && ::stat(folder.c_str(), &st) == 0;
                if (!there || !S_ISDIR(st.st_mode)) {
                    if (!text::program_path(text::NativePath{folder}, failed)) *failed = path;
                    *why = errno_failure(there ? ENOTDIR : error);
                    return false;
                }
            }
        }
        if (end == std::string::npos) return true;
    }
}

void remove_empty_folder(const ProgramText& path) {
    std::string name;
    if (native(path, &name)) ::rmdir(name.c_str());  // fails, as it should, when anything is in it
}

bool same_file(const ProgramText& a, const ProgramText& b) {
    std::string first, second;
    struct stat sa, sb;
    // An inode number is unique only within its device, so both must match. Two paths that cannot
    // be looked up are never the same.
    return native(a, &first) && native(b, &second) && ::stat(first.c_str(), &sa) == 0 &&
           ::stat(second.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

EntryKind kind_of(const struct stat& st) {
    // This can be met only when `st` comes from a call that does not follow links, as both callers
    // here make.
    if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
    if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
    if (S_ISREG(st.st_mode)) return EntryKind::kFile;
    return EntryKind::kOther;
}

}  // namespace

bool list_folder(const ProgramText& path, std::vector<FolderEntry>* entries, Failure* why, size_t followed) {
    std::string name;
    if (!native(path, &name)) {
        *why = errno_failure(ENOENT);
        return false;
    }
    const size_t native_followed = native_length(path, followed);
    const int fd = open_without_links_below(name, native_followed, O_RDONLY | O_DIRECTORY);
    // On success the stream owns `fd`, and closedir closes it; on failure it is still ours, and is
    // closed only after errno has been read.
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        *why = native_followed == SIZE_MAX ? errno_failure(errno) : failure_below(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    entries->clear();
    while (const dirent* d = ::readdir(dir)) {
        const std::string entry = d->d_name;
        if (entry == "." || entry == "..") continue;
        struct stat st;
        FolderEntry found{ProgramText(), EntryKind::kOther, 0, std::string()};
        // Asking relative to the open folder keeps the answer about this folder even if its path
        // is renamed meanwhile. A name that has vanished since it was read stays kOther with size
        // 0.
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            found.kind = kind_of(st);
            found.size = static_cast<uint64_t>(st.st_size);
        }
        if (!text::program_path(text::NativePath{entry}, &found.name)) {
            // The mapped codes are used up: the walk names it as a file it cannot read.
            if (found.kind == EntryKind::kLink) continue;  // never followed in any case
            found.kind = EntryKind::kUnnamed;
            found.shown = entry;
        }
        entries->push_back(std::move(found));
    }
    ::closedir(dir);
    return true;
}

bool full_path(const ProgramText& path, ProgramText* full) {
    std::string name;
    if (!native(path, &name)) return false;
    // With a null buffer realpath allocates the result itself, hence the free below. It fails
    // unless the whole path exists.
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return false;
    const bool ok = text::program_path(text::NativePath{resolved}, full);
    std::free(resolved);
    return ok;
}

bool entry_kind(const ProgramText& path, EntryKind* kind, uint64_t* size) {
    std::string name;
    struct stat st;
    // For a link, the size is the length of its target's path, not the size of the file it leads
    // to.
    if (!native(path, &name) || ::lstat(name.c_str(), &st) != 0) return false;
    *kind = kind_of(st);
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

uint64_t largest_room(unsigned count) {
    return largest_room_by(
        count,
        [](size_t size) -> void* {
            // PROT_NONE with MAP_NORESERVE claims only addresses, so a trial of a huge size takes
            // no memory. MAP_FAILED is not null and has to be turned into it.
            void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            return p == MAP_FAILED ? nullptr : p;
        },
        [](void* p, size_t size) { ::munmap(p, size); });
}

WalkScope::WalkScope() = default;
WalkScope::~WalkScope() = default;

std::string user_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset: with LC_ALL="" and LANG="zh_CN.UTF-8" the result is
        // LANG's value.
        if (value != nullptr && *value != '\0') return value;
    }
    return std::string();
}

bool windows_folder(ProgramText* /*folder*/) { return false; }

}  // namespace rtlib::os
