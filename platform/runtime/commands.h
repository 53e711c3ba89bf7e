// The runtime's commands: each is addressed by a selector and takes its
// arguments as TypedArg records with a count. The table of commands is built
// from the selector lists in format/value_model.h, so a selector is named in
// one place only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "format/value_model.h"

namespace rtlib {

struct Unit;

// The longest content a ByteSet can hold (and so the largest file
// ReadFileBytes reads): its length is an int32.
constexpr uint64_t kLargestByteSet = 0x7FFFFFFFu - picx::kByteSetHeader;

// EAX, and for a number whose kind is decided at run time EDX and ECX.
struct CommandResult {
    uint32_t eax = 0;
    uint32_t edx = 0;
    uint32_t ecx = 0;
};

// The arguments of one command call, with typed accessors that end the
// program with a clear message when the image passed something else. The
// checks are inline and the messages out of line: a pass reads a header
// field with a command, millions of times in a large file.
class CommandArgs {
public:
    CommandArgs(const char* command, const picx::TypedArg* args, int32_t count)
        : command_(command), args_(args), count_(count) {}

    int32_t count() const { return count_; }
    int32_t int32(int32_t index) const {
        const picx::TypedArg& a = at(index);
        if (a.tag != picx::kTagInt32) wrong(index, "an int32");
        return static_cast<int32_t>(a.low);
    }
    // A Text argument's bytes, up to its NUL.
    const char* text(int32_t index) const;
    // A ByteSet argument's bytes and length.
    const uint8_t* bytes(int32_t index, uint32_t* length) const {
        const picx::TypedArg& a = at(index);
        if (a.tag != picx::kTagByteSet || a.low == 0) wrong(index, "a ByteSet");
        const uint8_t* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(a.low));
        int32_t n;
        std::memcpy(&n, block + sizeof(int32_t), sizeof n);  // the header's length word
        if (n < 0) wrong_length(index, n);
        *length = static_cast<uint32_t>(n);
        return block + picx::kByteSetHeader;
    }
    bool omitted(int32_t index) const {
        const picx::TypedArg& a = at(index);
        return a.tag == picx::kTagOmitted && a.low == 0 && a.high == 0;
    }
    // A unit argument (window id, unit id, kind), looked up among the units.
    Unit& unit(int32_t index) const;

private:
    const picx::TypedArg& at(int32_t index) const {
        if (index < 0 || index >= count_) missing(index);
        return args_[index];
    }
    [[noreturn, gnu::cold, gnu::noinline]] void missing(int32_t index) const;
    [[noreturn, gnu::cold, gnu::noinline]] void wrong(int32_t index, const char* expected) const;
    [[noreturn, gnu::cold, gnu::noinline]] void wrong_length(int32_t index, int32_t length) const;

    const char* command_;
    const picx::TypedArg* args_;
    int32_t count_;
};

using CommandFunction = CommandResult (*)(const CommandArgs& args);

struct CommandDefinition {
    uint32_t selector;
    const char* name;
    int32_t arity;  // every parameter, omitted optional ones included
    CommandFunction run;
};

// The definition of a core command, or null.
const CommandDefinition* find_core_command(uint32_t selector);
// The definition of a command of the library named `library`, or null.
const CommandDefinition* find_library_command(const std::string& library, uint32_t selector);

// Runs a command after checking its arity; an unknown selector ends the
// program with "unknown command" (never a crash).
CommandResult run_command(const char* library, const CommandDefinition* command, uint32_t selector,
                          const picx::TypedArg* args, int32_t count);

// Results handed to the image: fresh heap blocks that it owns.
uint32_t new_text(const std::string& bytes);
uint32_t new_byte_set(const uint8_t* bytes, uint32_t length);
// Writes a ByteSet's header (one dimension of `length` bytes) at the start of
// `block`; returns where its bytes go.
uint8_t* put_byte_set_header(uint8_t* block, size_t length);
// The length that a ByteSet's header at `block` gives (as stored: a damaged
// block may give a negative one).
int32_t byte_set_length(const uint8_t* block);

// A line describing a command call, for the trace.
std::string describe_command(const char* name, const picx::TypedArg* args, int32_t count);

// The commands themselves, one function each (commands_*.cpp, platform/apix/).
#define PICX_DECLARE_COMMAND(selector, name, arity) CommandResult command_##name(const CommandArgs& args);
PICX_CORE_COMMANDS(PICX_DECLARE_COMMAND)
PICX_APIX_COMMANDS(PICX_DECLARE_COMMAND)
#undef PICX_DECLARE_COMMAND

}  // namespace rtlib
