// apix, the program's second runtime library: it opens web addresses.
#pragma once

#include <string>

namespace apix {

// Asks the system to open the address in the user's browser; false when that
// could not even be started.
bool open_web_address(const std::string& address);

}  // namespace apix
