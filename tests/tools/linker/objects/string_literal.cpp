// A string literal lands in .rodata.
extern "C" const char* Greeting() { return "hello"; }
