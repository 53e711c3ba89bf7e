// The command table and the typed access to command arguments; see commands.h.
#include "platform/runtime/commands.h"

#include <cstring>

#include "platform/runtime/heap.h"
#include "platform/system/program_text.h"
#include "platform/runtime/program.h"

namespace rtlib {

using picx::TypedArg;

namespace {

// Each row comes from one entry of the list macro: `#name` gives the text that error messages
// print, and `command_##name` the function that is run. An entry therefore needs a function of
// exactly that name, declared before this point.
constexpr CommandDefinition kCoreCommands[] = {
#define PICX_CORE_ENTRY(selector, name, arity) {selector, #name, arity, command_##name},
    PICX_CORE_COMMANDS(PICX_CORE_ENTRY)
#undef PICX_CORE_ENTRY
};

constexpr CommandDefinition kApixCommands[] = {
#define PICX_APIX_ENTRY(selector, name, arity) {selector, #name, arity, command_##name},
    PICX_APIX_COMMANDS(PICX_APIX_ENTRY)
#undef PICX_APIX_ENTRY
};

// The lists give their selectors in ascending order (checked below), so a
// command is found by halving: a pass calls commands by the million.
template <size_t N>
constexpr bool ascending(const CommandDefinition (&table)[N]) {
    // Starts at 1 because each entry is compared with the one before it. Equality fails as well,
    // so two commands of one list cannot share a selector.
    for (size_t i = 1; i < N; ++i) {
        if (table[i - 1].selector >= table[i].selector) return false;
    }
    return true;
}
static_assert(ascending(kCoreCommands) && ascending(kApixCommands), "a command list's selectors must ascend");

template <size_t N>
const CommandDefinition* find_in(const CommandDefinition (&table)[N], uint32_t selector) {
    // The answer lies in [low, high], and the loop ends at the first entry whose selector is not
    // below the one sought. With selectors 4, 8, 12 and 8 sought, middle is 1 (high becomes 1),
    // then 0 (low becomes 1), and entry 1 matches.
    size_t low = 0, high = N;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (table[middle].selector < selector) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // A selector above every entry leaves low at N, so the bound is tested before the entry is
    // read.
    return low < N && table[low].selector == selector ? &table[low] : nullptr;
}

const char* tag_name(uint32_t tag) {
    switch (tag) {
        case picx::kTagOmitted: return "omitted";
        case picx::kTagText: return "Text";
        case picx::kTagByteSet: return "ByteSet";
        case picx::kTagByte: return "byte";
        case picx::kTagInt16: return "int16";
        case picx::kTagInt32: return "int32";
        case picx::kTagInt64: return "int64";
        case picx::kTagFloat: return "float";
        case picx::kTagDouble: return "double";
        // A unit argument carries its unit's kind as its tag (see CommandArgs::unit), so a tag not
        // listed above is reported as a unit.
        default: return "unit";
    }
}

}  // namespace

// Core selectors are multiples of four a few hundred apart: one byte for each
// place between the first and the last says which command stands there.
constexpr size_t kCoreCount = sizeof kCoreCommands / sizeof kCoreCommands[0];
constexpr uint32_t kFirstCore = kCoreCommands[0].selector;
// Both ends count, hence the + 1: selectors from 0x100 to 0x110 would give 16 / 4 + 1 = 5 places.
// Taking the last entry as the highest relies on the ascending order asserted above.
constexpr size_t kCorePlaces = (kCoreCommands[kCoreCount - 1].selector - kFirstCore) / 4 + 1;
constexpr uint8_t kNoCommand = 0xFF;
struct CorePlaces {
    uint8_t command[kCorePlaces];
};
constexpr CorePlaces core_places() {
    CorePlaces places{};
    // Zero is the index of a real command, so empty places must be marked before the commands are
    // entered.
    for (size_t i = 0; i < kCorePlaces; ++i) places.command[i] = kNoCommand;
    for (size_t k = 0; k < kCoreCount; ++k) places.command[(kCoreCommands[k].selector - kFirstCore) / 4] = uint8_t(k);
    return places;
}
constexpr bool on_places() {
    for (const CommandDefinition& c : kCoreCommands) {
        // A selector off this spacing would be rounded down by the division by 4 and could land on
        // another command's place.
        if (c.selector % 4 != kFirstCore % 4) return false;
    }
    // Keeps each index within a byte and distinct from kNoCommand.
    return kCoreCount < kNoCommand;
}
static_assert(on_places(), "core selectors a multiple of four apart, fewer than 255 of them");
constexpr CorePlaces kCorePlacesTable = core_places();

const CommandDefinition* find_core_command(uint32_t selector) {
    // For a selector below the first this wraps to a large number; the comparison on the next line
    // rejects it before the offset is used as an index.
    const uint32_t offset = selector - kFirstCore;
    if (selector < kFirstCore || offset % 4 != 0 || offset / 4 >= kCorePlaces) return nullptr;
    const uint8_t k = kCorePlacesTable.command[offset / 4];
    return k == kNoCommand ? nullptr : &kCoreCommands[k];
}

const CommandDefinition* find_library_command(const std::string& library, uint32_t selector) {
    if (library == "rtlib") return find_in(kCoreCommands, selector);
    if (library == "apix") return find_in(kApixCommands, selector);
    return nullptr;
}

CommandResult run_command(const char* library, const CommandDefinition* command, uint32_t selector,
                          const TypedArg* args, int32_t count) {
    // A failed lookup may be passed in as it is: null is reported here with the selector and
    // library. What follows each check counts on fatal_error not returning.
    if (command == nullptr) {
        fatal_error(format_message("unknown command 0x%x of library %s: this runtime does not provide it", selector,
                                   library));
    }
    if (count != command->arity) {
        fatal_error(format_message("command %s takes %d argument%s, but the image passed %d", command->name,
                                   command->arity, command->arity == 1 ? "" : "s", count));
    }
    return command->run(CommandArgs(command->name, args, count));
}


void CommandArgs::missing(int32_t index) const {
    fatal_error(format_message("command %s: argument %d is missing", command_, index + 1));
}

void CommandArgs::wrong_length(int32_t index, int32_t length) const {
    fatal_error(format_message("command %s: argument %d is a ByteSet of length %d", command_, index + 1, length));
}

void CommandArgs::wrong(int32_t index, const char* expected) const {
    fatal_error(format_message("command %s: argument %d is %s %s, but %s was expected", command_, index + 1,
                               at(index).tag == picx::kTagOmitted ? "an" : "a", tag_name(at(index).tag), expected));
}

const char* CommandArgs::text(int32_t index) const {
    const TypedArg& a = at(index);
    // The text's address is in `low`, so an address of zero is refused just like a wrong tag.
    if (a.tag != picx::kTagText || a.low == 0) wrong(index, "a Text");
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(a.low));
}

Unit& CommandArgs::unit(int32_t index) const {
    const TypedArg& a = at(index);
    Program& p = program();
    // The argument holds the window's id in `low`, the unit's id in `high` and its kind in the
    // tag. A unit is looked up only while that same window is open, and the kind must then agree
    // too.
    Unit* u = p.window_open && a.low == p.units.window_id ? p.units.find(a.high) : nullptr;
    if (u == nullptr || u->kind != a.tag) {
        fatal_error(format_message("command %s: argument %d names no unit of the open window (window 0x%08x, unit 0x%08x, kind 0x%08x)",
                                   command_, index + 1, a.low, a.high, a.tag));
    }
    return *u;
}

uint32_t new_text(const std::string& bytes) {
    char* block = static_cast<char*>(alloc_block(bytes.size() + 1));
    std::memcpy(block, bytes.data(), bytes.size());
    block[bytes.size()] = 0;
    // Program values hold addresses in 32 bits, so the block must lie where its address survives
    // this cast.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
}

uint32_t new_byte_set(const uint8_t* bytes, uint32_t length) {
    uint8_t* block = static_cast<uint8_t*>(alloc_block(picx::kByteSetHeader + size_t(length)));
    uint8_t* content = put_byte_set_header(block, length);
    // With length 0 the source is not touched, so `bytes` may then be null.
    if (length != 0) std::memcpy(content, bytes, length);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
}

uint8_t* put_byte_set_header(uint8_t* block, size_t length) {
    const int32_t header[2] = {1, static_cast<int32_t>(length)};
    std::memcpy(block, header, sizeof header);
    return block + picx::kByteSetHeader;
}

int32_t byte_set_length(const uint8_t* block) {
    int32_t n;
    // The length is the second of the two header integers that put_byte_set_header writes.
    std::memcpy(&n, block + sizeof(int32_t), sizeof n);
    return n;
}

std::string describe_command(const char* name, const TypedArg* args, int32_t count) {
    std::string out = name;
    out += "(";
    for (int32_t i = 0; i < count; ++i) {
        const TypedArg& a = args[i];
        if (i > 0) out += ", ";
        // A null Text or ByteSet fails these tests and falls to the last branch, which prints its
        // raw values instead of reading from address zero.
        if (a.tag == picx::kTagText && a.low != 0) {
            const std::string value(reinterpret_cast<const char*>(static_cast<uintptr_t>(a.low)));
            // The cut is made in bytes, before the conversion: a text of 81 bytes shows its first
            // 80 and "...", one of 80 is shown whole.
            out += "\"" + text::utf8(text::ProgramText(value.size() > 80 ? value.substr(0, 80) + "..." : value)) + "\"";
        } else if (a.tag == picx::kTagByteSet && a.low != 0) {
            out += format_message("ByteSet[%d]", byte_set_length(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(a.low))));
        } else if (a.tag == picx::kTagInt32) {
            out += format_message("%d", static_cast<int32_t>(a.low));
        } else if (a.tag == picx::kTagOmitted) {
            out += "-";
        } else {
            out += format_message("%s 0x%08x:0x%08x", tag_name(a.tag), a.low, a.high);
        }
    }
    return out + ")";
}

}  // namespace rtlib
