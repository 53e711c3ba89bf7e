// A bounded reader of the ELF32 objects that the image code compiles to:
// little-endian i386 relocatable files (ET_REL, EM_386). It takes apart what
// the image linker needs (section headers and names, the symbol table, the
// REL relocation sections, COMDAT groups) and checks every offset, size,
// count and index against the object's bytes before using it. A malformed
// object gives an error naming the object and the field; nothing outside the
// bytes is ever read.
//
// The few ELF constants picx needs are written here; the reader lays no native
// struct over the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/bytes.h"

namespace picx::image::elf {

// --- the constants picx uses -----------------------------------------------
constexpr uint16_t kTypeRelocatable = 1;  // ET_REL
constexpr uint16_t kMachine386 = 3;       // EM_386

enum SectionType : uint32_t {
    kSectionNull = 0,
    kSectionProgbits = 1,
    kSectionSymtab = 2,
    kSectionStrtab = 3,
    kSectionRela = 4,
    kSectionNote = 7,
    kSectionNobits = 8,
    kSectionRel = 9,
    kSectionGroup = 17,
    kSectionSymtabIndex = 18,
};

enum SectionFlag : uint32_t {
    kFlagWrite = 0x1,
    kFlagAlloc = 0x2,
    kFlagExec = 0x4,
};

constexpr uint32_t kGroupComdat = 1;  // GRP_COMDAT

// Special section indexes of a symbol.
constexpr uint16_t kSectionUndefined = 0;
constexpr uint16_t kSectionReserved = 0xFF00;  // SHN_LORESERVE
constexpr uint16_t kSectionAbsolute = 0xFFF1;
constexpr uint16_t kSectionCommon = 0xFFF2;

enum SymbolBinding : uint8_t {
    kBindLocal = 0,
    kBindGlobal = 1,
    kBindWeak = 2,
};

enum SymbolType : uint8_t {
    kSymbolNoType = 0,
    kSymbolObject = 1,
    kSymbolFunc = 2,
    kSymbolSection = 3,
    kSymbolFile = 4,
};

// i386 relocation types. The linker takes the first three; the others are
// named only so that a rejection can say what it met.
enum RelocationType : uint32_t {
    kRelNone = 0,
    kRel32 = 1,
    kRelPc32 = 2,
    kRelGot32 = 3,
    kRelPlt32 = 4,
    kRelGotOff = 9,
    kRelGotPc = 10,
    kRel16 = 20,
    kRelPc16 = 21,
    kRel8 = 22,
    kRelPc8 = 23,
    kRelGot32X = 43,
};

// "R_386_GOTOFF" for a known type, "relocation type 37" otherwise.
std::string relocation_type_name(uint32_t type);

// --- the object ----------------------------------------------------------------
struct Section {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    // The section's bytes inside the object; empty for SHT_NOBITS.
    ByteView contents;
};

struct Symbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t binding = 0;
    uint8_t type = 0;
    // A section index below the section count, or one of kSectionUndefined,
    // kSectionAbsolute, kSectionCommon (checked by the reader).
    uint16_t section = 0;
};

struct Relocation {
    uint32_t offset = 0;  // inside the target section
    uint32_t type = 0;
    uint32_t symbol = 0;  // index into ElfObject::symbols (checked)
};

// One SHT_REL section: the relocations of the section it applies to.
struct RelocationSection {
    uint32_t section = 0;  // index of the REL section itself
    uint32_t target = 0;   // index of the section it relocates (checked)
    std::vector<Relocation> relocations;
};

// One SHT_GROUP section.
struct Group {
    uint32_t section = 0;
    std::string signature;  // name of the signature symbol
    bool comdat = false;
    std::vector<uint32_t> members;  // section indexes (checked)
};

struct ElfObject {
    std::vector<Section> sections;  // index 0 is the null section
    std::vector<Symbol> symbols;    // index 0 is the null symbol; empty without a symbol table
    std::vector<RelocationSection> relocation_sections;  // in section order
    std::vector<Group> groups;                           // in section order
};

// Reads an object; the views in the result point into `bytes`, which must
// outlive it. An error reads "<name>: <field or table>: <what is wrong>".
Result<ElfObject> read_elf32(const std::string& name, ByteView bytes);

}  // namespace picx::image::elf
