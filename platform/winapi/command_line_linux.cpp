// The arguments main() was given, kept for the runtime; see command_line_linux.h.
#include "platform/winapi/command_line_linux.h"

namespace {
int g_count = 0;
char** g_args = nullptr;
}  // namespace

extern "C" {

void picx_keep_command_line(int count, char** args) {
    g_count = args != nullptr && count > 0 ? count : 0;
    g_args = g_count > 0 ? args : nullptr;
}

const char* const* picx_command_line(int* count) {
    if (count != nullptr) *count = g_count;
    return g_args;
}

}  // extern "C"
