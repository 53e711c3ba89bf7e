// The running program: binding the image, running ImageEntry, and ending; see
// program.h.
#include "platform/runtime/program.h"

#include <exception>
#include <new>

#include "platform/runtime/commands.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/helper_table.h"
#include "platform/system/os.h"
#include "platform/runtime/runtime_errors.h"
#include "format/value_model.h"

namespace rtlib {

namespace {

// Binds one program image, runs its routines and ends the process when something fails. This
// pointer is null until bind_program has succeeded and again as soon as unbind_program starts, so
// current_host and the error paths can tell whether there is a program to go through. run_program
// binds, calls the entry routine, counts the heap blocks left and unbinds; run_handler needs a
// bound program and gives each handler a run of its own. Errors end in fatal_error or
// out_of_memory, neither of which returns.
Program* g_program = nullptr;

}  // namespace

Host* current_host() { return g_program != nullptr ? g_program->host.get() : nullptr; }

Program& program() {
    if (g_program == nullptr) fatal_error("the runtime was called before a program image was bound");
    return *g_program;
}

void fatal_error(const std::string& message) {
    const std::string text = "rtlib: " + message;
    if (g_program != nullptr && g_program->host) {
        g_program->host->show_fatal(text);
    } else {
        os::write_error(text + "\n");
    }
    os::take_back_now();
    os::exit_process(kExitRuntimeError);
}

void out_of_memory() {
    // Address space, not memory, is what a 32-bit process runs out of: the
    // regions kept for reuse go first, so that the host has room to say it.
    release_kept_memory();
    if (g_program != nullptr && g_program->host) g_program->host->show_out_of_memory();
    // A plain literal, unlike the string fatal_error builds, since building one would allocate
    // again.
    os::abort_process("rtlib: out of memory\n", kExitRuntimeError);
}

void escaped_exception(const char* entry) {
    try {
        // Rethrows the exception being handled to sort it by type, so this may be called only from
        // inside a catch block, as guarded does. bad_alloc is caught first because it is also a
        // std::exception.
        throw;
    } catch (const std::bad_alloc&) {
        out_of_memory();
    } catch (const std::exception& e) {
        fatal_error(format_message("%s: an internal error: %s", entry, e.what()));
    } catch (...) {
        fatal_error(format_message("%s: an internal error", entry));
    }
}

const char* runtime_error_meaning(int32_t code) {
    switch (code) {
        case picx::kErrorIndexPastEnd: return "array index past the end of the array";
        case picx::kErrorNumberKind: return "a number of an unexpected kind";
        case picx::kErrorIndexBelowOne: return "array index below 1";
        case picx::kErrorStackUnbalanced: return "the stack was not balanced after a Windows function call";
        default: return "an error this runtime does not know";
    }
}

void raise_runtime_error(int32_t code) {
    fatal_error(format_message("runtime error %d: %s", code, runtime_error_meaning(code)));
}

std::string describe_code_address(uint32_t address) {
    if (g_program != nullptr && g_program->image.holds_code(address)) {
        // With the code at 0x10001000, the address 0x100011a2 gives "code+0x1a2".
        return format_message("code+0x%x", address - g_program->image.code_address(0));
    }
    return format_message("0x%08x", address);
}

void bind_program(const void* image, size_t size, std::unique_ptr<Host> host) {
    // One static record serves every bind; assigning a fresh Program below clears what an earlier
    // bind left.
    static Program state;
    std::set_new_handler([] { out_of_memory(); });
    state = Program();
    state.host = std::move(host);
    state.run = std::make_unique<Run>(RunOptions());
    picx::Result<BoundImage> bound = bind_image(picx::ByteView(static_cast<const uint8_t*>(image), size), helper_table());
    if (!bound) {
        // g_program is still null here, so fatal_error would miss the host and write to standard
        // error; the host is told directly instead.
        state.host->show_fatal("rtlib: " + bound.error());
        os::exit_process(kExitRuntimeError);
    }
    state.image = bound.take();
    set_constant_range(state.image.const_data, state.image.const_size);
    g_program = &state;
}

void unbind_program() {
    if (g_program == nullptr) return;
    Program& state = *g_program;
    // Cleared before anything is released, so that nothing reaches the image through it while its
    // pages go; the constant range is dropped ahead of them for the same reason.
    g_program = nullptr;
    set_constant_range(nullptr, 0);
    release_image(state.image);
    state = Program();
}

RunOutcome run_handler(uint32_t code_offset, int32_t count, const uint32_t* args, const RunOptions& options) {
    Program& p = program();
    const uint32_t address = p.image.code_address(code_offset);
    trace(format_message("handler at %s", describe_code_address(address).c_str()));
    p.run = std::make_unique<Run>(options);
    rt_call_image_routine(address, count, args);
    // Moved out first, because replacing the run below destroys the outcome it holds.
    RunOutcome outcome = std::move(p.run->outcome());
    // The run lets go of its folder and its view of the file; a program's own
    // run takes its place until the next handler.
    p.run = std::make_unique<Run>(RunOptions());
    release_kept_memory();
    return outcome;
}

bool call_registered_routine(uint32_t kind, int32_t count, const uint32_t* args, uint32_t* result) {
    Program& p = program();
    const auto found = p.registered_routines.find(kind);
    // Without a registered routine *result is left as it was, so the caller must look at the
    // return value before using it.
    if (found == p.registered_routines.end()) return false;
    *result = static_cast<uint32_t>(rt_call_image_routine(found->second, count, args));
    return true;
}

int run_program(const void* image, size_t size, std::unique_ptr<Host> host) {
    bind_program(image, size, std::move(host));
    Program& state = *g_program;
    const uint32_t entry = state.image.code_address(state.image.read.image.entry_offset);
    trace(format_message("ImageEntry at %s", describe_code_address(entry).c_str()));
    rt_call_image_routine(entry, 0, nullptr);
    state.run.reset();  // what the program's own run held counts as released
    release_kept_memory();

    // Read before unbind_program, which destroys the host along with the rest of the state.
    const int status = state.host->exit_status();
    const size_t live = live_blocks();
    const bool heap_check = os::environment("RTLIB_HEAP_CHECK") == "1";
    if (heap_check || tracing()) {
        os::write_error(format_message("rtlib: %zu heap block%s live at the end of the program\n", live, live == 1 ? "" : "s"));
    }
    unbind_program();
    // Only RTLIB_HEAP_CHECK=1 lets live blocks replace the host's status: with 3 blocks left and
    // tracing alone, the line is written but the status is returned unchanged.
    if (live != 0 && heap_check) return kExitLiveBlocks;
    return status;
}

}  // namespace rtlib
