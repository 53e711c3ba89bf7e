// The HelperTable: the entry points the image's jump stubs lead to. Each slot
// is a small assembly thunk (helper_thunks.S) that takes the slot's register
// and stack protocol apart and calls a plain C++ function here with it.
#pragma once

#include <cstdint>
#include <string>

namespace rtlib {

// What a thunk hands its function: the registers the slot takes, and the
// slot's stack arguments (the first one lowest). A function returns EAX in the
// low half of its result and EDX in the high half; ECX is taken from `ecx`.
struct HelperCall {
    uint32_t eax;
    uint32_t ebx;
    const uint32_t* args;
    uint32_t ecx;
};

// The table the image's target-0 relocations bind to (13 slots, 0x00..0x30).
const uint32_t* helper_table();

// True when RTLIB_TRACE=1: one line per helper-slot call on standard error.
bool tracing();
void trace(const std::string& line);

}  // namespace rtlib
