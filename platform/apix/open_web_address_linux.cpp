// Opening a web address on Linux: xdg-open, started directly (never through a
// shell), with the address as its one argument.
#include <spawn.h>
#include <sys/wait.h>

#include "platform/apix/apix.h"

extern char** environ;

namespace apix {

bool open_web_address(const std::string& address) {
    char program[] = "xdg-open";
    std::string argument = address;
    char* argv[] = {program, &argument[0], nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace apix
