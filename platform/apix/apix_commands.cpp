// The commands of apix, as the runtime's command table calls them.
#include "platform/apix/apix.h"
#include "platform/runtime/commands.h"

namespace rtlib {

CommandResult command_OpenWebAddress(const CommandArgs& args) {
    CommandResult r;
    r.eax = apix::open_web_address(args.text(0)) ? 1 : 0;
    return r;
}

}  // namespace rtlib
