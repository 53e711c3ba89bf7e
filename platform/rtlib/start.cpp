// The runtime module's one export. The launcher calls GetStartRoutine(1000)
// and then the start routine with the address of the program image.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hosts/host_choice.h"
#include "platform/system/os.h"
#include "platform/runtime/program.h"

#if defined(_WIN32)
#define RTLIB_EXPORT extern "C" __declspec(dllexport) __attribute__((stdcall))
#else
#define RTLIB_EXPORT extern "C" __attribute__((visibility("default"), stdcall))
#endif

namespace {

constexpr int32_t kStartProtocol = 1000;

// Runs the program at `image` and returns when it is over; a program that ends
// with a status other than 0 ends the process with it, since the launcher
// knows only success.
int32_t __attribute__((stdcall)) start_program(const void* image) {
    const size_t extent = rtlib::os::readable_extent(image);
    const int status = rtlib::run_program(image, extent, rtlib::choose_host());
    if (status != rtlib::kExitNormal) rtlib::os::exit_process(status);
    return 0;
}

}  // namespace

// For tools that run an image through the runtime as the launcher does: the
// command line the program is to see (the launcher never calls this).
RTLIB_EXPORT void RtlibSetArguments(int32_t count, const char* const* args) {
    std::vector<std::string> list;
    for (int32_t i = 0; i < count; ++i) list.emplace_back(args[i]);
    rtlib::set_program_arguments(std::move(list));
}

// The start routine for the launcher's protocol 1000; 0 for any other.
RTLIB_EXPORT uint32_t GetStartRoutine(int32_t protocol) {
    if (protocol != kStartProtocol) return 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&start_program));
}
