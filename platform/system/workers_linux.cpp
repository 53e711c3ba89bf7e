// Worker processes on Linux; see workers.h. A worker is a fork of the
// process, so it holds the bound program and the run's output folder as the
// parent does, and shared memory is an anonymous shared mapping, which the
// fork hands on; the channel is a socket pair, written with MSG_NOSIGNAL so
// that a worker gone never ends the parent with SIGPIPE. Workers belong to
// the run: each ends when its parent ends (PR_SET_PDEATHSIG), and INT, TERM
// or HUP sent to the parent goes on to every worker, which the parent waits
// for before it ends by that signal itself.
#include "platform/system/workers.h"

#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

namespace {

// The workers alive, for the handler of INT, TERM and HUP, which may read
// them at any moment: a pid is set and cleared with those signals held back.
constexpr size_t kMostWorkers = 256;
volatile pid_t g_workers[kMostWorkers];
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_before[3];  // each signal's action before the parent's forwarding

size_t interrupt_index(int signal_number) {
    for (size_t i = 0; i < 3; ++i) {
        if (kInterrupts[i] == signal_number) return i;
    }
    return 0;
}

// The parent ends its workers with the signal it got, waits for each (so that
// none writes a picture once the parent is gone), then does what it did
// before: the picture writer's clean-up, or the signal's default action,
// which ends it with the conventional status. Only calls a signal handler
// may make.
void forward_interrupt(int signal_number) {
    const int error = errno;
    for (size_t i = 0; i < kMostWorkers; ++i) {
        if (g_workers[i] > 0) ::kill(g_workers[i], signal_number);
    }
    for (size_t i = 0; i < kMostWorkers; ++i) {
        const pid_t pid = g_workers[i];
        if (pid <= 0) continue;
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        g_workers[i] = 0;
    }
    const struct sigaction& before = g_before[interrupt_index(signal_number)];
    ::sigaction(signal_number, &before, nullptr);
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal_number);
    } else {
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);  // delivered once this handler returns
    }
    errno = error;
}

// Installed once, before the first worker starts. A signal the process
// ignores stays ignored.
void forward_interrupts() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (size_t i = 0; i < 3; ++i) {
        ::sigaction(kInterrupts[i], nullptr, &g_before[i]);
        if (g_before[i].sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = forward_interrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(kInterrupts[i], &action, nullptr);
    }
}

// Holds INT, TERM and HUP back while it lives: the handler then never sees a
// worker started and not yet in the list, nor one waited for and still in it.
class InterruptsHeld {
public:
    InterruptsHeld() {
        sigset_t interrupts;
        sigemptyset(&interrupts);
        for (const int s : kInterrupts) sigaddset(&interrupts, s);
        ::sigprocmask(SIG_BLOCK, &interrupts, &before_);
    }
    ~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
    const sigset_t& before() const { return before_; }

private:
    sigset_t before_;
};

}  // namespace

bool start_worker(void (*body)(void* context, int channel), void* context, const std::vector<int>& others,
                  Worker* worker) {
    forward_interrupts();
    size_t slot = 0;
    while (slot < kMostWorkers && g_workers[slot] != 0) ++slot;
    if (slot == kMostWorkers) return false;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    const pid_t parent = ::getpid();
    InterruptsHeld held;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        return false;
    }
    if (pid == 0) {
        // The worker ends with its parent, also one killed outright; one whose
        // parent ended before this line ends now.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        // Its signals are the process's own again, its sisters none of its business.
        for (size_t i = 0; i < kMostWorkers; ++i) g_workers[i] = 0;
        for (size_t i = 0; i < 3; ++i) {
            if (g_before[i].sa_handler != SIG_IGN) ::sigaction(kInterrupts[i], &g_before[i], nullptr);
        }
        ::sigprocmask(SIG_SETMASK, &held.before(), nullptr);
        ::close(pair[0]);
        for (int other : others) {
            if (other >= 0) ::close(other);
        }
        body(context, pair[1]);
        ::_exit(0);
    }
    g_workers[slot] = pid;
    ::close(pair[1]);
    worker->process = pid;
    worker->channel = pair[0];
    return true;
}

// NOTE: the interrupts are held while the worker is waited for; every caller
// lets go of a worker that is ending already (told there is no more, its
// channel closed, or gone).
int end_worker(Worker* worker) {
    if (worker->channel >= 0) ::close(worker->channel);
    worker->channel = -1;
    if (worker->process <= 0) return -1;
    InterruptsHeld held;
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid_t(worker->process), &status, 0);
    } while (got < 0 && errno == EINTR);
    for (size_t i = 0; i < kMostWorkers; ++i) {
        if (g_workers[i] == pid_t(worker->process)) g_workers[i] = 0;
    }
    worker->process = -1;
    if (got < 0) return -1;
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

long receive_some(int channel, void* bytes, size_t size) {
    for (;;) {
        const ssize_t n = ::recv(channel, bytes, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : long(n);
    }
}

void* shared_memory(size_t size) {
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void free_shared_memory(void* memory, size_t size) {
    if (memory != nullptr) ::munmap(memory, size);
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
