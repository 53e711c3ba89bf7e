// Opening a web address on Windows: the shell's "open" verb, which hands it to
// the browser the user registered for the address's scheme.
#include <windows.h>
#include <shellapi.h>

#include "platform/apix/apix.h"

namespace apix {

bool open_web_address(const std::string& address) {
    const HINSTANCE result = ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace apix
