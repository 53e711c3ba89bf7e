// The commands that act on units; the host that shows the units does the work.
#include "platform/runtime/commands.h"
#include "platform/runtime/program.h"

namespace rtlib {

CommandResult command_GetWindowHandle(const CommandArgs& args) {
    Unit& window = args.unit(0);
    CommandResult r;
    r.eax = program().host->window_handle(window);
    return r;
}

// Nonzero when the user confirmed a file, whose full path is then the
// dialog's file name property.
CommandResult command_ShowOpenDialog(const CommandArgs& args) {
    Unit& dialog = args.unit(0);
    Program& p = program();
    CommandResult r;
    r.eax = p.host->show_open_dialog(p.units, dialog) ? 1 : 0;
    return r;
}

}  // namespace rtlib
