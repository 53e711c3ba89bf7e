// The other side of calls_a.cpp, with a second copy of Shared and the
// address of a file-local routine (which the compiler emits as its section's
// address plus an addend).
#include "shared.h"

extern "C" __attribute__((noinline)) int Twice(int x) { return x * 2 + Shared(x); }

static __attribute__((noinline)) int Hidden(int x) { return x * 3 + Twice(x); }

extern "C" void* AddressOfHidden() { return reinterpret_cast<void*>(&Hidden); }
