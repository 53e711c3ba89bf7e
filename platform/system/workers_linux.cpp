// Worker processes on Linux; see workers.h. A worker is a fork of the
// process, so it holds the bound program and the run's output folder as the
// parent does; the channel is a socket pair, written with MSG_NOSIGNAL so
// that a worker gone never ends the parent with SIGPIPE.
#include "platform/system/workers.h"

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace rtlib::os {

unsigned processor_count() {
    cpu_set_t set;
    // The call fails where the kernel's processor mask is larger than cpu_set_t; the count of
    // online processors then serves.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return unsigned(n);
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? unsigned(online) : 1u;
}

bool start_worker(void (*body)(void* context, int channel), void* context, const std::vector<int>& others,
                  Worker* worker) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return false;
    }
    // The copy closes the parent's end first: while it held that end itself, it would never see
    // its own channel close when the parent lets go.
    if (pid == 0) {
        ::close(pair[0]);
        for (int other : others) {
            if (other >= 0) ::close(other);
        }
        body(context, pair[1]);
        ::_exit(0);
    }
    ::close(pair[1]);
    // The parent has closed the worker's end by now, so workers forked later do not inherit it and
    // this worker's exit shows as the end of the socket.
    worker->process = pid;
    worker->channel = pair[0];
    return true;
}

int end_worker(Worker* worker) {
    // The close must come before the wait: a worker blocked in receive_all sees the end of its
    // channel and can finish, while waiting first could leave both processes waiting for each
    // other.
    if (worker->channel >= 0) ::close(worker->channel);
    worker->channel = -1;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_t(worker->process), &status, 0);
    } while (got < 0 && errno == EINTR);
    worker->process = -1;
    if (got < 0) return -1;
    // A worker ended by a signal gives 128 plus the signal's number, so SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool send_all(int channel, const void* bytes, size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        // A stream socket may take only part of the bytes, so the loop goes on from where the last
        // call stopped. A signal that interrupts it before anything was sent just repeats the
        // call.
        const ssize_t n = ::send(channel, at, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool receive_all(int channel, void* bytes, size_t size) {
    char* at = static_cast<char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::recv(channel, at, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 means that the other end is closed. This may happen in the middle of a message, so
        // after false the buffer can be partly filled.
        if (n <= 0) return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

int wait_for_channel(const std::vector<int>& channels) {
    std::vector<pollfd> polled;
    std::vector<int> index;
    for (size_t i = 0; i < channels.size(); ++i) {
        // Closed channels (-1) are left out of the poll, and `index` leads back to the caller's
        // positions: for {-1, 7, 9} a hit on the second polled entry returns 2.
        if (channels[i] < 0) continue;
        polled.push_back(pollfd{channels[i], POLLIN, 0});
        index.push_back(int(i));
    }
    if (polled.empty()) return -1;
    for (;;) {
        const int n = ::poll(polled.data(), nfds_t(polled.size()), -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        for (size_t i = 0; i < polled.size(); ++i) {
            // Any event counts, not just POLLIN: a worker that is gone may show as POLLHUP or
            // POLLERR, and the caller's next receive_all then returns false. The lowest ready
            // index wins.
            if (polled[i].revents != 0) return index[i];
        }
    }
}

}  // namespace rtlib::os
