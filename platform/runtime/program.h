// The one running program: its bound image, its units, the host that shows
// them, and how the program ends. The runtime serves one program per process,
// on one thread, so this state is a single record that the helper slots reach.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "format/bytes.h"
#include "platform/runtime/host.h"
#include "platform/runtime/loader.h"
#include "platform/runtime/run.h"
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
    // What RegisterImageRoutine handed over: image routines by their kind.
    std::map<uint32_t, uint32_t> registered_routines;
    // The run of the handler now running, or the program's own between
    // handlers (run.h).
    std::unique_ptr<Run> run;
};

// The running program; valid between the start routine's bind and its end.
Program& program();
// Its host, or null when no program is bound.
Host* current_host();

// Shows the message (through the host when there is one, else on standard
// error) and ends the process with kExitRuntimeError.
[[noreturn]] void fatal_error(const std::string& message);
// Memory ran out: the runtime's own line, with no allocation on the way (the
// run's empty output folder taken back), and kExitRuntimeError. Every failed
// allocation of the runtime ends here, a failed `new` included.
[[noreturn]] void out_of_memory();

// Runs `work` as every entry from image code into the runtime runs it: no
// C++ exception leaves it (a failed allocation ends in out_of_memory, any
// other in fatal_error), since image code has no way to unwind one.
template <typename Work>
auto guarded(const char* entry, Work work) noexcept -> decltype(work());
[[noreturn]] void escaped_exception(const char* entry);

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
// does when an event fires, in a fresh run with the host's options; gives
// back the memory the handler's work kept and returns what the run did.
RunOutcome run_handler(uint32_t code_offset, int32_t count, const uint32_t* args,
                       const RunOptions& options = RunOptions());
// Calls the image routine registered for `kind` with stack words, in the run
// now running; false when the image registered none.
bool call_registered_routine(uint32_t kind, int32_t count, const uint32_t* args, uint32_t* result);

// The code offset of an address inside the bound code, for messages and
// traces ("code+0x1a2"); the address in hex when it lies elsewhere.
std::string describe_code_address(uint32_t address);

template <typename Work>
auto guarded(const char* entry, Work work) noexcept -> decltype(work()) {
    try {
        return work();
    } catch (...) {
        escaped_exception(entry);
    }
}

}  // namespace rtlib
