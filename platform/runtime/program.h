// The one running program: its bound image, its units, the host that shows
// them, and how the program ends. The runtime serves one program per process,
// on one thread, so this state is a single record that the helper slots reach.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "format/bytes.h"
#include "platform/runtime/host.h"
#include "platform/runtime/loader.h"
#include "platform/runtime/units.h"

namespace rtlib {

using picx::format_message;

// Exit codes of the runtime's own. The launcher ends a normal run with 0.
enum ExitStatus : int {
    kExitNormal = 0,
    kExitErrorShown = 1,    // the program showed an error message (console host)
    kExitUsage = 2,         // the command line was wrong (console host)
    kExitRuntimeError = 3,  // a runtime error, or an image this runtime refuses
    kExitLiveBlocks = 4,    // RTLIB_HEAP_CHECK=1 and blocks were left at the end
};

struct Program {
    BoundImage image;
    std::unique_ptr<Host> host;
    Units units;
    bool window_open = false;
    // What RegisterImageRoutine handed over: a kind and an image routine.
    uint32_t registered_kind = 0;
    uint32_t registered_routine = 0;
};

// The running program; valid between the start routine's bind and its end.
Program& program();

// Shows the message (through the host when there is one, else on standard
// error) and ends the process with kExitRuntimeError.
[[noreturn]] void fatal_error(const std::string& message);

// The start routine's work, for the runtime's export and for tests: takes the
// image at `image` apart (reading no further than `size` bytes), binds it and
// runs ImageEntry. Returns the exit status; never returns on a fatal error.
int run_program(const void* image, size_t size, std::unique_ptr<Host> host);

// The two halves of run_program, for tests that call image routines directly:
// bind the image and make it the running program (without running anything),
// and release it again.
void bind_program(const void* image, size_t size, std::unique_ptr<Host> host);
void unbind_program();

// Runs the handler at `code_offset` with `count` int32 arguments, as a host
// does when an event fires, and gives back the memory the handler's work kept.
void run_handler(uint32_t code_offset, int32_t count, const uint32_t* args);

// The code offset of an address inside the bound code, for messages and
// traces ("code+0x1a2"); the address in hex when it lies elsewhere.
std::string describe_code_address(uint32_t address);

}  // namespace rtlib
