// The numbered runtime errors that image code raises, and calls into image
// code from the runtime.
#pragma once

#include <cstdint>

namespace rtlib {

// "runtime error 4: array index below 1", then the program ends with
// kExitRuntimeError.
[[noreturn]] void raise_runtime_error(int32_t code);
const char* runtime_error_meaning(int32_t code);

}  // namespace rtlib

// helper_thunks.S: calls an image routine at `address` with `count` stack
// words, the direction flag clear and the x87 control word image code expects.
extern "C" int32_t rt_call_image_routine(uint32_t address, int32_t count, const uint32_t* words);
