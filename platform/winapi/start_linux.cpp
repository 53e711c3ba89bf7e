// Linux enters a program at main(), after the C library has set itself up;
// from there picx goes on to the executable's entry point, where Windows
// starts it directly. main() alone is given the command line, so it keeps it
// for the runtime first (command_line_linux.h). Kept out of the stand-in
// library so that test programs with a main() of their own can link the
// stand-ins.
#include "platform/winapi/command_line_linux.h"

extern "C" __attribute__((noreturn)) void launcher_entry();

int main(int argc, char** argv) {
    picx_keep_command_line(argc, argv);
    launcher_entry();
}
