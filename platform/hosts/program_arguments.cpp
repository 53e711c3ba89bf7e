// The program's command line as the hosts read it; see host_choice.h.
#include "platform/hosts/host_choice.h"
#include "platform/system/os.h"

namespace rtlib {

namespace {
bool g_arguments_set = false;
std::vector<std::string> g_arguments;
}  // namespace

std::vector<std::string> program_arguments() { return g_arguments_set ? g_arguments : os::arguments(); }

void set_program_arguments(std::vector<std::string> args) {
    g_arguments = std::move(args);
    g_arguments_set = true;
}

}  // namespace rtlib
