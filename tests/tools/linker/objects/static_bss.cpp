// A zero-initialised static variable lands in .bss.
static int counter;

extern "C" int NextCount() { return ++counter; }
