// Worker processes: a run of many files at once is spread over copies of this
// process, one file at a time each, so that every core works and a file that
// ends its worker (a file cut short under it, memory run out) ends only that
// worker's file. A worker and its parent talk over one socket each way
// (records of the worker's own making); a worker that ends early shows as
// the end of its socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rtlib::os {

// How many processors this process may run on (its affinity, not the
// machine's count); at least 1.
unsigned processor_count();

struct Worker {
    intptr_t process = -1;
    int channel = -1;  // the parent's end
};

// Starts a worker: a copy of this process that runs `body` with its end of the
// channel and then ends with exit status 0 (never returning into the
// parent's code). The worker ends when the parent ends, however it ends; an
// INT, TERM or HUP to the parent ends every worker first (the parent waits
// for them), then the parent, by that signal. The copy holds every descriptor the parent has: `others`,
// the parent's ends of the other workers' channels, are closed in it, so that
// closing one in the parent is seen by its worker alone. False where the
// system makes no such copies (Windows): the caller then does the work itself.
bool start_worker(void (*body)(void* context, int channel), void* context, const std::vector<int>& others,
                  Worker* worker);
// Lets a worker go: closes the parent's end and waits for the process; its
// exit status, or -1 when it could not be had.
int end_worker(Worker* worker);

// Whole messages over a channel: false when the other end is gone.
bool send_all(int channel, const void* bytes, size_t size);
bool receive_all(int channel, void* bytes, size_t size);
// Waits until one of the channels has something to read (or its other end is
// gone) and gives its index; -1 when none is open.
int wait_for_channel(const std::vector<int>& channels);

}  // namespace rtlib::os
