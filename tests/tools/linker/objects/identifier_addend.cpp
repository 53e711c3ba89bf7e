// An identifier is a value, not an address: arithmetic on it cannot be fixed
// up at load time.
#include <stdint.h>

extern "C" const char UnitId_MainWindow[];

extern "C" __attribute__((noinline)) int UseId(uint32_t id) { return static_cast<int>(id); }

extern "C" int PassesNextId() { return UseId(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(UnitId_MainWindow + 4))); }
