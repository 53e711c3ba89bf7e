// Linux enters a program at main(), after the C library has set itself up;
// from there picx goes on to the executable's entry point, where Windows
// starts it directly. Kept out of the stand-in library so that test programs
// with a main() of their own can link the stand-ins.
extern "C" __attribute__((noreturn)) void launcher_entry();

int main() {
    launcher_entry();
}
