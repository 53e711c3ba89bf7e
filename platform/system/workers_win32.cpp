// Worker processes on Windows; see workers.h. Windows makes no copies of a
// running process, so a run of many files does its files itself, one after
// another; only the processor count serves.
#include <windows.h>

#include "platform/system/workers.h"

namespace rtlib::os {

unsigned processor_count() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned n = 0;
        for (; process != 0; process &= process - 1) ++n;
        return n;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? unsigned(info.dwNumberOfProcessors) : 1u;
}

bool start_worker(void (*)(void*, int), void*, const std::vector<int>&, Worker*) { return false; }
int end_worker(Worker*) { return -1; }
bool send_all(int, const void*, size_t) { return false; }
bool receive_all(int, void*, size_t) { return false; }
long receive_some(int, void*, size_t) { return -1; }
void* shared_memory(size_t) { return nullptr; }
void free_shared_memory(void*, size_t) {}
int wait_for_channel(const std::vector<int>&) { return -1; }

}  // namespace rtlib::os
