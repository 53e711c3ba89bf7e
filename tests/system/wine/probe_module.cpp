// A stand-in runtime module for the Windows launcher tests, built three ways:
//   usable      - GetStartRoutine(n) hands out a start routine that reports
//                 and returns;
//   no_export   - (PICX_PROBE_NO_EXPORT) exports no GetStartRoutine;
//   null_start  - (PICX_PROBE_NULL_START) GetStartRoutine returns 0.
// The start routine writes its report to the file that PICX_PROBE_REPORT
// names: the request, the file this module was loaded from, the image's first
// bytes, where the image lies relative to the executable's .data section, and
// whether code placed in the image runs (the section must be writable and
// executable).
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

HINSTANCE self = nullptr;
int32_t requested = 0;

// The image's distance from the start of the executable's .data section,
// or -1 when there is no such section.
long offset_in_data(const void* image) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
        if (memcmp(section->Name, ".data\0\0\0", 8) == 0)
            return long(static_cast<const uint8_t*>(image) - (base + section->VirtualAddress));
    return -1;
}

[[maybe_unused]] int32_t __stdcall start(const void* image) {
    const char* report_name = getenv("PICX_PROBE_REPORT");
    FILE* report = report_name ? fopen(report_name, "w") : nullptr;
    if (!report)
        return 1;
    char module[MAX_PATH] = "";
    GetModuleFileNameA(self, module, MAX_PATH);
    fprintf(report, "request=%d\nmodule=%s\nimage=", requested, module);
    uint8_t* bytes = static_cast<uint8_t*>(const_cast<void*>(image));
    for (int i = 0; i < 16; ++i)
        fprintf(report, "%02x", bytes[i]);
    fprintf(report, "\nimage_offset_in_data=%ld\n", offset_in_data(image));
    fflush(report);

    // A lone `ret` at the image's first byte: faults unless the section is
    // both writable and executable.
    uint8_t kept = bytes[0];
    bytes[0] = 0xC3;
    FlushInstructionCache(GetCurrentProcess(), bytes, 1);
    reinterpret_cast<void (*)()>(bytes)();
    bytes[0] = kept;
    fprintf(report, "image_runs=yes\n");
    fclose(report);
    return 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        self = instance;
    return TRUE;
}

#if !defined(PICX_PROBE_NO_EXPORT)
extern "C" __declspec(dllexport) uint32_t __stdcall GetStartRoutine(int32_t request) {
    requested = request;
#if defined(PICX_PROBE_NULL_START)
    return 0;
#else
    return uint32_t(reinterpret_cast<uintptr_t>(&start));
#endif
}
#endif
