// The functions behind the HelperTable's slots, and the table itself. Each
// function gets the slot's registers and stack arguments from its thunk
// (helper_thunks.S) and returns EAX (low half) and EDX (high half). This is
// the boundary between image code and the runtime: every function here runs
// its work `guarded` (program.h), so that no C++ exception reaches image code,
// which has no unwind tables to pass one through.
#include "platform/runtime/helper_table.h"

#include <cstring>

#include "platform/runtime/commands.h"
#include "platform/runtime/heap.h"
#include "platform/system/os.h"
#include "platform/system/program_text.h"
#include "platform/runtime/program.h"
#include "platform/runtime/runtime_errors.h"

using rtlib::HelperCall;

extern "C" {
// Declares the pair behind a slot: the assembly thunk and the C++ function that does its work. C
// linkage keeps both names unmangled, so assembly can refer to them as written. The thunk is
// declared without parameters because C++ code here takes its address and does not call it.
#define PICX_DECLARE_SLOT(offset, name) \
    void rt_thunk_##name();             \
    uint64_t rt_helper_##name(HelperCall* call);
// A slot added to this list needs its thunk as well as its function, since helper_table takes the
// address of the thunk of every name listed.
PICX_HELPER_SLOTS(PICX_DECLARE_SLOT)
#undef PICX_DECLARE_SLOT
}

namespace rtlib {
namespace {

// Packs two registers into the 64-bit return value: result(5, 1) gives 0x0000000100000005, so EAX
// is 5 and EDX is 1. The cast must come before the shift, because shifting a 32-bit value by 32 is
// undefined.
uint64_t result(uint32_t eax, uint32_t edx = 0) { return (uint64_t(edx) << 32) | eax; }

// -1 until the environment has been asked, then 0 or 1.
int g_tracing = -1;

// Turns an address from the image into a pointer, widening it without sign extension. It does not
// test for 0, so a caller for whom 0 means "no text" has to check first, as SetUnitProperty does.
const char* text_at(uint32_t address) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(address)); }

// Names a unit for the trace: "0x16010046 通用对话框1".
std::string describe_unit(uint32_t unit_id) {
    std::string out = format_message("0x%08x", unit_id);
    Program& p = program();
    // The lookup waits for an open window, as OpenStartWindow fills the units just before it sets
    // this flag. Without a window, a match or a name, the id alone is returned.
    if (p.window_open) {
        if (Unit* u = p.units.find(unit_id); u != nullptr && !u->name.empty()) out += " " + text::utf8(text::ProgramText(u->name));
    }
    return out;
}

// The unit and property that a property slot addresses; anything else ends the
// program with a message naming what was asked for.
PropertyValue& addressed_property(const char* slot, const uint32_t* args, Unit** unit_out) {
    // The arguments are read in the order window, unit, property number, which GetUnitProperty and
    // SetUnitProperty share. The steps depend on each other: the unit is looked up once the window
    // matches, and the property once the unit exists. The code after each failed check relies on
    // fatal_error not returning. `*unit_out` is set on success alone.
    Program& p = program();
    const uint32_t window = args[0], unit_id = args[1];
    const int32_t number = static_cast<int32_t>(args[2]);
    if (!p.window_open || window != p.units.window_id) {
        fatal_error(format_message("%s: window 0x%08x is not open", slot, window));
    }
    Unit* unit = p.units.find(unit_id);
    if (unit == nullptr) fatal_error(format_message("%s: window 0x%08x has no unit 0x%08x", slot, window, unit_id));
    PropertyValue* value = find_property(*unit, number);
    if (value == nullptr) {
        fatal_error(format_message("%s: the %s %s has no property %d", slot, unit_kind_name(unit->kind),
                                   describe_unit(unit_id).c_str(), number));
    }
    *unit_out = unit;
    // A reference to the stored value, not a copy: SetUnitProperty writes through it, and
    // GetUnitProperty reads it after the host has had its chance to update it.
    return *value;
}

}  // namespace

bool tracing() {
    // The variable is read on the first call and the answer kept, so changing it later in the
    // process has no effect.
    if (g_tracing < 0) g_tracing = os::environment("RTLIB_TRACE") == "1" ? 1 : 0;
    return g_tracing == 1;
}

// Tests the switch itself, so callers may call it unconditionally. Callers whose line is costly to
// build test tracing() first, because the argument is built before this check runs.
void trace(const std::string& line) {
    if (tracing()) os::write_error("rtlib: " + line + "\n");
}

const uint32_t* helper_table() {
    static uint32_t table[picx::kHelperTableSlots] = {};
    // A thunk's address is not 0, so a zero in the first entry means the table has not been filled
    // yet. Later calls return the same array, whose address bind_image adds into the code and
    // which must therefore stay where it is.
    if (table[0] == 0) {
// Slot offsets count bytes and entries are four bytes wide, so offset 0x30 lands in entry 12, the
// last of the 13.
#define PICX_FILL_SLOT(offset, name) table[(offset) / 4] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&rt_thunk_##name));
        PICX_HELPER_SLOTS(PICX_FILL_SLOT)
#undef PICX_FILL_SLOT
    }
    return table;
}

}  // namespace rtlib

using namespace rtlib;

extern "C" uint64_t rt_helper_RaiseRuntimeError(HelperCall* call) {
    // The lambda has no return statement, so its return type must be spelled out; deduced, it
    // would be void.
    return guarded("RaiseRuntimeError", [&]() -> uint64_t {
        const int32_t code = static_cast<int32_t>(call->args[0]);
        trace(format_message("RaiseRuntimeError(%d)", code));
        raise_runtime_error(code);
    });
}

// Resolves DLL command EAX; the thunk jumps to the address returned.
extern "C" uint64_t rt_helper_CallDllCommand(HelperCall* call) {
    return guarded("CallDllCommand", [&]() -> uint64_t {
        const uint32_t index = call->eax;
        Program& p = program();
        // The index comes from a register at run time, so it is checked here even though
        // bind_image has checked the numbers written in the code.
        if (index >= p.image.dll_commands.size()) {
            fatal_error(format_message("CallDllCommand: DLL command %u is not declared by the image", index));
        }
        const DllCommandName& name = p.image.dll_commands[index];
        // Traced before the lookup, so that a function that cannot be found still shows up in the
        // trace.
        trace(format_message("CallDllCommand %u %s!%s", index, name.library.c_str(), name.function.c_str()));
        void* function = p.host->dll_function(name.library, name.function);
        if (function == nullptr) {
            fatal_error(format_message("DLL command %u: function %s of library %s cannot be found", index,
                                       name.function.c_str(), name.library.c_str()));
        }
        // The address goes back in EAX as the jump target. The function's own arguments are not
        // looked at here.
        return result(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(function)));
    });
}

extern "C" uint64_t rt_helper_CallLibraryCommand(HelperCall* call) {
    return guarded("CallLibraryCommand", [&]() -> uint64_t {
        const uint32_t library = call->eax, selector = call->ebx;
        // The first stack word is the number of arguments; the TypedArg records follow directly
        // after it.
        const int32_t count = static_cast<int32_t>(call->args[0]);
        const picx::TypedArg* args = reinterpret_cast<const picx::TypedArg*>(call->args + 1);
        Program& p = program();
        const auto& libraries = p.image.read.image.libraries;
        if (library >= libraries.size()) fatal_error(format_message("CallLibraryCommand: library %u is not in the image's library list", library));
        const std::string& name = libraries[library].name;
        const CommandDefinition* command = find_library_command(name, selector);
        // An unknown selector is traced as a hex number. The temporary string behind c_str() lives
        // until the whole trace expression has ended, so describe_command may read it.
        if (tracing()) {
            trace("CallLibraryCommand " + name + " " +
                  describe_command(command != nullptr ? command->name : format_message("0x%x", selector).c_str(), args, count));
        }
        // `command` is null for a selector the library does not have. That case is passed on with
        // the name and selector rather than decided here.
        const CommandResult r = run_command(name.c_str(), command, selector, args, count);
        // The return value has room for EAX and EDX only, so ECX travels back through the call
        // record.
        call->ecx = r.ecx;
        return result(r.eax, r.edx);
    });
}

extern "C" uint64_t rt_helper_CallCoreCommand(HelperCall* call) {
    return guarded("CallCoreCommand", [&]() -> uint64_t {
        const uint32_t selector = call->ebx;
        const int32_t count = static_cast<int32_t>(call->args[0]);
        const picx::TypedArg* args = reinterpret_cast<const picx::TypedArg*>(call->args + 1);
        // Same protocol as CallLibraryCommand, except that EAX is not read: the library is fixed
        // as the core.
        const CommandDefinition* command = find_core_command(selector);
        if (tracing()) {
            trace("CallCoreCommand " +
                  describe_command(command != nullptr ? command->name : format_message("0x%x", selector).c_str(), args, count));
        }
        const CommandResult r = run_command("rtlib", command, selector, args, count);
        call->ecx = r.ecx;
        return result(r.eax, r.edx);
    });
}

// A Text value comes back as a fresh copy that the image owns.
extern "C" uint64_t rt_helper_GetUnitProperty(HelperCall* call) {
    return guarded("GetUnitProperty", [&]() -> uint64_t {
        Unit* unit;
        PropertyValue& value = addressed_property("GetUnitProperty", call->args, &unit);
        const int32_t number = static_cast<int32_t>(call->args[2]);
        // Must come before `value` is read below, so that the image receives what the host has
        // just brought up to date, such as text typed into a window.
        program().host->property_reading(*unit, number);
        trace(format_message("GetUnitProperty(0x%08x, %s, %d %s, %d)", call->args[0], describe_unit(unit->id).c_str(), number,
                             property_name(unit->kind, number), static_cast<int32_t>(call->args[3])));
        if (value.is_text) return result(new_text(value.text));
        return result(static_cast<uint32_t>(value.number));
    });
}

// The runtime keeps a copy of a Text value; the image releases its own.
extern "C" uint64_t rt_helper_SetUnitProperty(HelperCall* call) {
    return guarded("SetUnitProperty", [&]() -> uint64_t {
        Unit* unit;
        PropertyValue& value = addressed_property("SetUnitProperty", call->args, &unit);
        const int32_t number = static_cast<int32_t>(call->args[2]);
        const uint32_t low = call->args[4];
        if (value.is_text) {
            // Address 0 stands for the empty text. Otherwise the bytes up to the first NUL are
            // copied, so the stored value does not depend on the image's block after this call.
            value.text = low != 0 ? std::string(text_at(low)) : std::string();
        } else {
            value.number = static_cast<int32_t>(low);
        }
        if (tracing()) {
            const std::string shown = value.is_text ? "\"" + text::utf8(text::ProgramText(value.text)) + "\"" : format_message("%d", value.number);
            trace(format_message("SetUnitProperty(0x%08x, %s, %d %s, %d, %s)", call->args[0], describe_unit(unit->id).c_str(), number,
                                 property_name(unit->kind, number), static_cast<int32_t>(call->args[3]), shown.c_str()));
        }
        // Called after the value is stored, because the host is handed the unit and the property
        // number, not the new value.
        program().host->property_written(*unit, number);
        return result(0);
    });
}

extern "C" uint64_t rt_helper_AllocBlock(HelperCall* call) {
    return guarded("AllocBlock", [&]() -> uint64_t {
        const uint32_t size = call->args[0];
        // Size 0 still yields a block of its own, which the image has to release like others.
        // Running out of memory ends the program inside alloc_block, so no null reaches the image.
        void* block = alloc_block(size);
        if (tracing()) trace(format_message("AllocBlock(%u)", size));
        return result(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)));
    });
}

extern "C" uint64_t rt_helper_FreeBlock(HelperCall* call) {
    return guarded("FreeBlock", [&]() -> uint64_t {
        const void* block = reinterpret_cast<const void*>(static_cast<uintptr_t>(call->args[0]));
        // Has to run before the release, while the pointer still refers to a block. Null and
        // constants may be passed: free_block returns for both without changing its count.
        if (tracing()) trace(is_constant(block) ? "FreeBlock(constant)" : "FreeBlock(block)");
        free_block(block);
        return result(0);
    });
}

extern "C" uint64_t rt_helper_EndProgram(HelperCall* call) {
    return guarded("EndProgram", [&]() -> uint64_t {
        trace(format_message("EndProgram(%d)", static_cast<int32_t>(call->args[0])));
        return result(0);
    });
}

extern "C" uint64_t rt_helper_RunProgram(HelperCall* call) {
    return guarded("RunProgram", [&]() -> uint64_t {
        trace(format_message("RunProgram(%d)", static_cast<int32_t>(call->args[0])));
        Program& p = program();
        // The host's event loop runs inside this call, so the image gets control back here when
        // the loop ends. With no window open there are no events to wait for and the call returns
        // at once.
        if (p.window_open) p.host->run(p.units);
        return result(0);
    });
}

// Builds the units of the window the form describes, then lets the host show
// them.
extern "C" uint64_t rt_helper_OpenStartWindow(HelperCall* call) {
    return guarded("OpenStartWindow", [&]() -> uint64_t {
        const uint32_t window_id = call->args[0];
        trace(format_message("OpenStartWindow(0x%08x)", window_id));
        Program& p = program();
        // Checked before anything is built, since there is a single set of units and a second
        // window would replace those of the first.
        if (p.window_open) fatal_error(format_message("OpenStartWindow: a start window is open already"));
        picx::Result<Units> units = build_units(p.image.form, window_id);
        if (!units) fatal_error("OpenStartWindow: " + units.error());
        p.units = units.take();
        // Set before the host is called, so that a property slot reached while the host opens the
        // window finds it open. Both it and the units stay untouched when build_units fails.
        p.window_open = true;
        p.host->open_start_window(p.units);
        return result(0);
    });
}

// The image hands over a routine of its own with a kind number; the runtime
// keeps it. Kind 3 asks nothing of this runtime; kind 4 (kRoutineExtractFile)
// is one file's extraction, which RunExtraction calls.
extern "C" uint64_t rt_helper_RegisterImageRoutine(HelperCall* call) {
    return guarded("RegisterImageRoutine", [&]() -> uint64_t {
        Program& p = program();
        // Stored by kind, so registering a kind again replaces the earlier routine. The value is a
        // code address inside the bound image and is of use only while that image stays mapped.
        p.registered_routines[call->eax] = call->args[0];
        trace(format_message("RegisterImageRoutine(%u, %s)", call->eax, describe_code_address(call->args[0]).c_str()));
        return result(0);
    });
}
