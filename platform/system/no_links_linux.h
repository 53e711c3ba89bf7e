// Opening a name found below a folder of a batch (Linux): the folder the user
// gave may be reached through links, but no name after it is followed, so
// that a file or folder swapped for a link after the walk is refused rather
// than read through the link.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/system/failure_linux.h"

namespace rtlib::os {

// Opens `name` with `flags` (O_CLOEXEC added); its first `followed` bytes (a
// native path, the folder the user gave) are resolved as usual, every name
// after them with O_NOFOLLOW, one folder at a time. -1 and errno on failure;
// ELOOP when a link stood on the way.
inline int open_without_links_below(const std::string& name, size_t followed, int flags) {
    if (followed >= name.size()) return ::open(name.c_str(), flags | O_CLOEXEC);
    const std::string top = followed == 0 ? std::string(name[0] == '/' ? "/" : ".") : name.substr(0, followed);
    int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t at = followed;
    while (folder >= 0) {
        while (at < name.size() && name[at] == '/') ++at;
        const size_t end = name.find('/', at);
        const std::string part = name.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t after = end;
        while (after != std::string::npos && after < name.size() && name[after] == '/') ++after;
        const bool last = end == std::string::npos || after >= name.size();
        const int wanted = (last ? flags : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC;
        const int next = ::openat(folder, part.c_str(), wanted);
        int error = errno;
        // O_DIRECTORY on a link says ENOTDIR: a link it is all the same.
        struct stat st;
        if (next < 0 && error == ENOTDIR && (wanted & O_DIRECTORY) != 0 &&
            ::fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            error = ELOOP;
        }
        ::close(folder);
        errno = error;
        if (last || next < 0) return next;
        folder = next;
        at = end;
    }
    return -1;
}

// What the failure of open_without_links_below says: a link met is named as
// such, any other error as the system has it.
inline Failure failure_below(int error) {
    if (error == ELOOP) return failure(Reason::kIsLink, "a link is in its place, and picx follows no link below a folder");
    return errno_failure(error);
}

}  // namespace rtlib::os
