// Calls into the other object (calls_b.cpp), and takes a routine address
// across objects.
#include "shared.h"

extern "C" int Twice(int x);

extern "C" int CallsTwice(int x) { return Twice(x) + Shared(x); }

extern "C" void* AddressOfTwice() { return reinterpret_cast<void*>(&Twice); }
