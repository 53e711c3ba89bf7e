// A stand-in for a few C library functions, loaded into picx with LD_PRELOAD,
// that brings about what a hostile or unlucky file system does at the worst
// moment. Each fault is switched on by its environment variable:
//
//   PICX_FAULT_SLOW_WRITES=MARK   writes to files (not the standard streams) go
//                                 4 KiB at a time, 2 ms apart; once 16 of them
//                                 (64 KiB) are written the file MARK appears,
//                                 so a test knows a picture is partly written
//   PICX_FAULT_NO_TMPFILE=1       the file system has no unnamed files
//   PICX_FAULT_LINK_BEFORE_MKDIR=T  a symbolic link to T takes the folder's
//                                 name right before mkdir (or mkdirat)
//   PICX_FAULT_LINK_AFTER_MKDIR=T   right after mkdir the new folder is
//                                 renamed to NAME.moved and a link to T put
//                                 in its place
//   PICX_FAULT_FORKS=N            fork succeeds N times, then fails (EAGAIN)
//   PICX_FAULT_DIE_IN=NAME        a process that opened a file named NAME is
//                                 killed (SIGKILL) at its next write to a file
//                                 after the first: the first picture is whole
//   PICX_FAULT_SWAP=T:V:L         once a file named T is opened, the path V is
//                                 renamed to V.moved and a link to L put in
//                                 its place (what the walk saw is gone)
//   PICX_FAULT_REMOVE_AFTER_LINK=NAME  once linkat has named a file NAME, that
//                                 file is removed and then its folder: a folder
//                                 the run holds is gone under it
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

static int doomed;  // writes to files since a file PICX_FAULT_DIE_IN names was opened

static void die_if_doomed(int fd) {
    if (fd > 2 && doomed > 0 && doomed++ > 1) raise(SIGKILL);
}

// What opening `path` brings about: the doom of the process, or the swap.
static void opening(const char* path) {
    const char* slash = strrchr(path, '/');
    const char* name = slash != NULL ? slash + 1 : path;
    const char* die = getenv("PICX_FAULT_DIE_IN");
    if (die != NULL && strcmp(name, die) == 0 && doomed == 0) doomed = 1;
    const char* swap = getenv("PICX_FAULT_SWAP");
    static int swapped;
    if (swap == NULL || swapped) return;
    char swap_text[4096];
    snprintf(swap_text, sizeof swap_text, "%s", swap);
    char* victim = strchr(swap_text, ':');
    char* target = victim != NULL ? strchr(victim + 1, ':') : NULL;
    if (target == NULL) return;
    *victim++ = '\0';
    *target++ = '\0';
    if (strcmp(name, swap_text) != 0) return;
    swapped = 1;
    char moved[4200];
    snprintf(moved, sizeof moved, "%s.moved", victim);
    if (rename(victim, moved) == 0) symlink(target, victim);
}

ssize_t write(int fd, const void* bytes, size_t size) {
    static ssize_t (*real)(int, const void*, size_t);
    static int written;
    if (real == NULL) real = (ssize_t (*)(int, const void*, size_t))next("write");
    die_if_doomed(fd);
    const char* mark = getenv("PICX_FAULT_SLOW_WRITES");
    if (mark == NULL || fd <= 2) return real(fd, bytes, size);
    if (size > 4096) size = 4096;
    usleep(2000);
    const ssize_t result = real(fd, bytes, size);
    if (result > 0 && ++written == 16) close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    return result;
}

// Gathered writes go slowly too: at most the first 4 KiB of the first piece.
ssize_t writev(int fd, const struct iovec* pieces, int count) {
    static ssize_t (*real)(int, const struct iovec*, int);
    if (real == NULL) real = (ssize_t (*)(int, const struct iovec*, int))next("writev");
    if (getenv("PICX_FAULT_SLOW_WRITES") == NULL) die_if_doomed(fd);
    if (getenv("PICX_FAULT_SLOW_WRITES") == NULL || fd <= 2) return real(fd, pieces, count);
    for (int i = 0; i < count; ++i) {
        if (pieces[i].iov_len != 0) return write(fd, pieces[i].iov_base, pieces[i].iov_len);
    }
    return 0;
}

int openat(int folder, const char* path, int flags, ...) {
    static int (*real)(int, const char*, int, ...);
    if (real == NULL) real = (int (*)(int, const char*, int, ...))next("openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (getenv("PICX_FAULT_NO_TMPFILE") != NULL && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    opening(path);
    return real(folder, path, flags, mode);
}
// The same for a build with 64-bit file offsets.
int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

int open(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (real == NULL) real = (int (*)(const char*, int, ...))next("open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    va_end(args);
    opening(path);
    return real(path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

pid_t fork(void) {
    static pid_t (*real)(void);
    static int forks;
    if (real == NULL) real = (pid_t (*)(void))next("fork");
    const char* most = getenv("PICX_FAULT_FORKS");
    if (most != NULL && forks++ >= atoi(most)) {
        errno = EAGAIN;
        return -1;
    }
    return real();
}

// mkdirat and mkdir alike: the link before, or the folder swapped for one after.
int mkdirat(int folder, const char* path, mode_t mode) {
    int (*real)(int, const char*, mode_t) = (int (*)(int, const char*, mode_t))next("mkdirat");
    const char* before = getenv("PICX_FAULT_LINK_BEFORE_MKDIR");
    if (before != NULL) symlinkat(before, folder, path);
    const int result = real(folder, path, mode);
    const char* after = getenv("PICX_FAULT_LINK_AFTER_MKDIR");
    if (after != NULL && result == 0) {
        char moved[4096];
        snprintf(moved, sizeof moved, "%s.moved", path);
        if (renameat(folder, path, folder, moved) == 0) symlinkat(after, folder, path);
    }
    return result;
}

int mkdir(const char* path, mode_t mode) { return mkdirat(AT_FDCWD, path, mode); }

int linkat(int from_folder, const char* from, int folder, const char* name, int flags) {
    static int (*real)(int, const char*, int, const char*, int);
    static int removed;
    if (real == NULL) real = (int (*)(int, const char*, int, const char*, int))next("linkat");
    const int result = real(from_folder, from, folder, name, flags);
    const char* doomed_name = getenv("PICX_FAULT_REMOVE_AFTER_LINK");
    if (result != 0 || doomed_name == NULL || removed || strcmp(name, doomed_name) != 0) return result;
    removed = 1;
    char proc[64], path[4096];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", folder);
    const ssize_t n = readlink(proc, path, sizeof path - 1);
    if (n > 0 && unlinkat(folder, name, 0) == 0) {
        path[n] = '\0';
        rmdir(path);
    }
    return result;
}
