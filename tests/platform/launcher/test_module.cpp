// A stand-in runtime module for the launcher's tests, built three ways:
//   usable      - GetStartRoutine(n) hands out a start routine, which prints
//                 what it was given and returns;
//   no_export   - (PICX_TEST_NO_EXPORT) has no GetStartRoutine at all;
//   null_start  - (PICX_TEST_NULL_START) GetStartRoutine returns 0.
// The start routine's line on standard output names the file the module was
// loaded from, the request GetStartRoutine got and the image's first bytes.
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

#define WINAPI __attribute__((stdcall))

namespace {

int32_t requested = 0;

[[maybe_unused]] int32_t WINAPI start(const void* image) {
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&start), &self);
    printf("start request=%d module=%s image=", requested, self.dli_fname ? self.dli_fname : "?");
    const uint8_t* bytes = static_cast<const uint8_t*>(image);
    for (int i = 0; i < 16; ++i)
        printf("%02x", bytes[i]);
    printf("\n");
    return 0;
}

}  // namespace

#if !defined(PICX_TEST_NO_EXPORT)
extern "C" __attribute__((visibility("default"))) uint32_t WINAPI GetStartRoutine(int32_t request) {
    requested = request;
#if defined(PICX_TEST_NULL_START)
    return 0;
#else
    return uint32_t(reinterpret_cast<uintptr_t>(&start));
#endif
}
#endif
