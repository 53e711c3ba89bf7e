// The two handlers that belong to the main window itself.
#include "program/core/commands.h"

using namespace picx;

// 标签2's event -1: opens the maker's web address in full form. The runtime's
// three arguments are not used, and nothing else happens.
IMAGE_ROUTINE void OnLinkClicked(int32_t, int32_t, int32_t) {
    Text address = Const_WebAddress;
    OpenWebAddress(&address);
}

// The window's event 0: nothing to do.
IMAGE_ROUTINE void OnWindowEvent() {}
