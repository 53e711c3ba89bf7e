// Worker processes: a run of many files at once is spread over copies of this
// process, so that every core works and a file that ends its worker (a file
// cut short under it, memory run out) ends only that worker's file. A worker
// and its parent talk over one socket (messages of the caller's making), and
// may share memory made before the worker starts (shared_memory), which
// outlives the worker: what a worker that ended early left there the parent
// can still read. A worker that ends early shows as the end of its socket.
//
// What a worker may rely on: it is a copy of the parent made at
// start_worker, and it holds what the parent held then, as the parent held
// it: the bound program and its heap, the run with its options and the
// handle of its output folder, the names the parent had mapped to codes of
// GBK's user-defined areas (program_text.h), and everything the caller built
// before (the batch's list of files). Nothing the parent does afterwards
// reaches it but the messages on its socket, and nothing it does reaches the
// parent but its messages, the shared memory and the files it writes. So a
// worker must not make what only the parent can keep: a new mapped code (the
// parent would read that code as nothing, or as another name), an output
// folder of its own, or anything the parent's clean-up must undo.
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
// What the channel holds now, at most `size` bytes, waiting only when it
// holds nothing: the bytes read; 0 once the other end is gone and every byte
// it sent has been read; -1 on an error, which is also how the end of one
// that left bytes unread on its side shows (every byte it sent has been read
// by then too).
long receive_some(int channel, void* bytes, size_t size);

// Memory of `size` bytes, zeroed, that the workers started after this call
// share with the parent: both see every byte either writes. Null when the
// system has none (Windows) or it cannot be had. Given back with
// free_shared_memory, by the parent, once no worker that holds it runs.
void* shared_memory(size_t size);
void free_shared_memory(void* memory, size_t size);
// Waits until one of the channels has something to read (or its other end is
// gone) and gives its index; -1 when none is open.
int wait_for_channel(const std::vector<int>& channels);

}  // namespace rtlib::os
