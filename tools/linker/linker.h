// The image linker: turns the ELF32 relocatable objects of the image code and
// the program's description into a ProgramImage and a routine map.
//
// The image code names everything outside itself by symbol, and the
// description says what each symbol is:
//   - a constant (ConstantDecl): every absolute reference becomes a
//     RelocationEntry of target 1, the stored value its const offset;
//   - an identifier (IdentifierDecl: unit id, unit type, DLL-command index,
//     library number): the value is written at the operand and the operand's
//     code offset goes into the matching fix-up list;
//   - a helper slot: "HelperSlot_<name>" for every slot of PICX_STUB_ORDER,
//     the twelve six-byte jump stubs that the linker appends to the code, each
//     bound by a RelocationEntry of target 0;
//   - a routine of another object: calls are resolved; an absolute reference
//     becomes a RelocationEntry of target 3.
// Anything else fails the link with one line per problem naming the object,
// the symbol and the reason.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/bytes.h"
#include "format/container.h"

namespace picx::image {

struct ConstantDecl {
    std::string symbol;          // e.g. "Const_WebAddress"
    std::vector<uint8_t> bytes;  // encoded (see const_encoding.h)
};

struct IdentifierDecl {
    std::string symbol;  // e.g. "UnitId_MainWindow"
    uint32_t value;
    FixupKind kind;
};

struct DllCommandDecl {
    std::string library_constant;   // symbol of the Text constant naming the library
    std::string function_constant;  // symbol of the Text constant naming the function
};

// The form segment as its encoder made it, with the places where an
// EventBinding's handler offset is to be written once the code is laid out.
struct FormImage {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, std::string>> handler_sites;  // byte offset, routine
};

struct ProgramDescription {
    std::vector<Library> libraries;
    std::vector<ConstantDecl> constants;      // const segment, in this order
    std::vector<DllCommandDecl> dll_commands; // DllCommandTable, in this order
    std::vector<IdentifierDecl> identifiers;
    FormImage form;
    std::vector<uint8_t> help;
    std::string entry_routine = "ImageEntry";
};

struct ObjectFile {
    std::string name;  // for messages
    std::vector<uint8_t> bytes;
};

struct RoutineAddress {
    std::string name;
    uint32_t code_offset;
    uint32_t size;
};

struct LinkedImage {
    ProgramImage image;
    std::vector<RoutineAddress> routines;  // in code order, stubs included
};

// Code is laid out section by section in object order, back to back.
Result<LinkedImage> link_image(const ProgramDescription& program, const std::vector<ObjectFile>& objects);

// "0x0000001a 0x0000002c OnLinkClicked" per line: offset, size, name.
std::string format_routine_map(const std::vector<RoutineAddress>& routines);

}  // namespace picx::image
