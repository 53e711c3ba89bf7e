// The image linker; see linker.h.
//
// link_image is a list of passes over one LinkContext, each a free function
// below, in the order they run. The code segment is the image code's
// executable sections back to back, then the twelve jump stubs; constants,
// identifiers and helper slots come from the program description, and
// everything else an object asks for fails the link. Problems are collected
// as "<object>: <symbol>: <reason>" lines and reported together at the end, so
// one run shows every routine that has to change.
#include "tools/linker/linker.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "tools/linker/elf32.h"
#include "format/value_model.h"

namespace picx::image {

namespace {

using elf::ElfObject;

constexpr const char* kDescription = "program description";

// The code offset of a RelocationEntry takes the top 29 bits of its word.
constexpr uint64_t kCodeLimit = uint64_t(1) << 29;

struct StubSlot {
    uint32_t slot;
    const char* name;
};
constexpr StubSlot kStubs[] = {
#define PICX_STUB_ENTRY(offset, name) {offset, #name},
    PICX_STUB_ORDER(PICX_STUB_ENTRY)
#undef PICX_STUB_ENTRY
};
constexpr uint32_t kStubCount = sizeof(kStubs) / sizeof(kStubs[0]);
static_assert(kStubCount == 12, "the code ends in twelve jump stubs");

// What becomes of each section of an object.
enum class SectionRole : uint8_t {
    kIgnored,   // no part of the program: names, symbols, debug info, notes, empty data
    kCode,      // laid out in the code segment
    kDropped,   // a later copy of a COMDAT group already kept
    kRejected,  // allocated data (or start-up code): fails the link
};

struct InputObject {
    const ObjectFile* file = nullptr;
    ElfObject elf;
    std::vector<SectionRole> roles;          // per section
    std::vector<uint32_t> section_offsets;   // per section: code offset of a kCode section
    std::vector<std::vector<uint32_t>> rels;  // per section: indexes into elf.relocation_sections
};

enum class SymbolKind : uint8_t {
    kCode,        // a routine, a label in code, or a jump stub
    kConstant,    // value: const offset
    kIdentifier,  // value: the identifier itself
    kRejected,    // defined in a rejected section; the section's line already says why
};

// A global name and what it stands for.
struct Definition {
    SymbolKind kind = SymbolKind::kCode;
    std::string origin;  // defining object, or kDescription
    bool weak = false;
    // kCode: the defining object and symbol (object -1 for a stub, then
    // symbol is the stub's index); kConstant: the constant's index.
    int32_t object = -1;
    uint32_t symbol = 0;
    FixupKind fixup = kFixupUnitId;  // kIdentifier only
    uint32_t value = 0;              // set by lay_out for code and constants
};

// Problems, one line each, in the order found; a line found twice is kept once.
struct ErrorList {
    std::vector<std::string> lines;
    std::set<std::string> seen;

    void add(const std::string& object, const std::string& symbol, const std::string& reason) {
        std::string line = object + ": " + symbol + ": " + reason;
        if (seen.insert(line).second) lines.push_back(std::move(line));
    }
    bool empty() const { return lines.empty(); }
    std::string joined() const {
        std::string out;
        for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
        return out;
    }
};

struct LinkContext {
    const ProgramDescription& program;
    std::vector<InputObject> objects;
    std::map<std::string, Definition> symbols;
    std::vector<uint32_t> const_offsets;  // per constant of the description
    uint32_t const_size = 0;
    uint32_t stubs_offset = 0;  // code offset of the first jump stub
    uint32_t code_size = 0;     // stubs included
    ProgramImage image;
    std::vector<RoutineAddress> routines;
    ErrorList errors;

    explicit LinkContext(const ProgramDescription& p) : program(p) {}
};

// --- helpers ------------------------------------------------------------------

bool is_section_family(const std::string& name, const char* family) {
    const size_t n = std::strlen(family);
    return name.compare(0, n, family) == 0 && (name.size() == n || name[n] == '.');
}

// Static constructors land in .text.startup; the image has no start-up code
// besides ImageEntry, so that section fails the link although it is code.
bool is_startup_code(const std::string& name) { return is_section_family(name, ".text.startup"); }

SectionRole classify_section(const elf::Section& s) {
    switch (s.type) {
    case elf::kSectionNull:
    case elf::kSectionSymtab:
    case elf::kSectionStrtab:
    case elf::kSectionRel:
    case elf::kSectionGroup:
    case elf::kSectionNote:
        return SectionRole::kIgnored;
    default:
        break;
    }
    if ((s.flags & elf::kFlagAlloc) == 0) return SectionRole::kIgnored;
    const bool code = s.type == elf::kSectionProgbits && (s.flags & elf::kFlagExec) != 0 && (s.flags & elf::kFlagWrite) == 0;
    if (code && !is_startup_code(s.name)) return SectionRole::kCode;  // an empty one adds no bytes
    if (s.size == 0) return SectionRole::kIgnored;  // the empty .data and .bss of every object
    return SectionRole::kRejected;
}

// Why a rejected section cannot be in the image, in the words its author
// would recognise.
std::string rejection_reason(const elf::Section& s) {
    const std::string in = " in section " + s.name;
    if (is_startup_code(s.name)) return "start-up code (a static constructor)" + in + "; the image has no static initialisation";
    if (is_section_family(s.name, ".init_array") || is_section_family(s.name, ".fini_array") ||
        is_section_family(s.name, ".preinit_array") || is_section_family(s.name, ".ctors") ||
        is_section_family(s.name, ".dtors"))
        return "static initialisation" + in + "; the image has none";
    if (is_section_family(s.name, ".eh_frame")) return "unwind tables" + in + "; image code is built without them";
    if (is_section_family(s.name, ".rodata"))
        return "a compiler-made constant (a string or floating-point literal, or a table)" + in +
               "; image code names every constant by symbol";
    if ((s.flags & elf::kFlagWrite) != 0 || s.type == elf::kSectionNobits)
        return "a static variable" + in + "; image code has no data";
    return "allocated data" + in + "; the code segment holds only routines";
}

// The name of the FUNC symbol whose bytes hold `offset` of a section, else the
// section's name: where a relocation sits, for messages.
std::string routine_at(const InputObject& obj, uint32_t section, uint32_t offset) {
    for (const elf::Symbol& sym : obj.elf.symbols) {
        if (sym.type == elf::kSymbolFunc && sym.section == section && offset >= sym.value && offset - sym.value < sym.size)
            return sym.name;
    }
    return obj.elf.sections[section].name;
}

// The symbol a rejected section's line names: the first one defined in it,
// else the first routine that refers to it, else the section itself.
std::string name_for_rejected(const InputObject& obj, uint32_t section) {
    for (const elf::Symbol& sym : obj.elf.symbols) {
        if (sym.section == section && sym.type != elf::kSymbolSection && !sym.name.empty()) return sym.name;
    }
    for (const elf::RelocationSection& rs : obj.elf.relocation_sections) {
        if (obj.roles[rs.target] != SectionRole::kCode) continue;
        for (const elf::Relocation& rel : rs.relocations) {
            if (obj.elf.symbols[rel.symbol].section == section) return routine_at(obj, rs.target, rel.offset);
        }
    }
    return obj.elf.sections[section].name;
}

// Enters a global name, keeping ELF's rule that a strong definition wins over
// a weak one and two strong ones clash.
void define(LinkContext& ctx, const std::string& name, Definition def) {
    auto it = ctx.symbols.find(name);
    if (it == ctx.symbols.end()) {
        ctx.symbols.emplace(name, std::move(def));
        return;
    }
    Definition& old = it->second;
    if (old.origin == kDescription && def.origin == kDescription) {
        ctx.errors.add(kDescription, name, "declared twice");
    } else if (old.origin == kDescription || def.origin == kDescription) {
        // The object's definition stands, so that its callers add no lines.
        const bool object_is_new = old.origin == kDescription;
        ctx.errors.add(object_is_new ? def.origin : old.origin, name,
                       "defined by the object and also declared by the program description");
        if (object_is_new) old = std::move(def);
    } else if (def.weak) {
        // the first definition stands
    } else if (old.weak) {
        old = std::move(def);
    } else {
        ctx.errors.add(def.origin, name, "already defined in " + old.origin);
    }
}

// --- passes -------------------------------------------------------------------

// Every object is taken apart before any is used: a malformed one ends the
// link here, since its symbols would only add noise to later lines.
void read_objects(LinkContext& ctx, const std::vector<ObjectFile>& objects) {
    for (const ObjectFile& file : objects) {
        Result<ElfObject> elf = elf::read_elf32(file.name, ByteView(file.bytes));
        if (!elf) {
            ctx.errors.lines.push_back(elf.error());
            continue;
        }
        InputObject obj;
        obj.file = &file;
        obj.elf = elf.take();
        ctx.objects.push_back(std::move(obj));
    }
}

// The description's constants and identifiers and the twelve stubs are names
// like any routine's, so a clash with an object's definition shows up here.
void declare_description_symbols(LinkContext& ctx) {
    for (uint32_t i = 0; i < ctx.program.constants.size(); ++i) {
        Definition def;
        def.kind = SymbolKind::kConstant;
        def.origin = kDescription;
        def.symbol = i;
        define(ctx, ctx.program.constants[i].symbol, def);
    }
    for (const IdentifierDecl& id : ctx.program.identifiers) {
        if (id.kind >= kFixupListCount) {
            ctx.errors.add(kDescription, id.symbol, format_message("identifier of unknown fix-up kind %u", id.kind));
            continue;
        }
        Definition def;
        def.kind = SymbolKind::kIdentifier;
        def.origin = kDescription;
        def.fixup = id.kind;
        def.value = id.value;
        define(ctx, id.symbol, def);
    }
    for (uint32_t i = 0; i < kStubCount; ++i) {
        Definition def;
        def.origin = kDescription;
        def.symbol = i;
        define(ctx, std::string("HelperSlot_") + kStubs[i].name, def);
    }
}

// Decides each section's role: the first copy of a COMDAT group is kept and
// later ones dropped (their symbols then resolve to the kept copy); code is
// kept; allocated data is reported, once per section.
void choose_sections(LinkContext& ctx) {
    std::set<std::string> kept_groups;
    for (InputObject& obj : ctx.objects) {
        const size_t count = obj.elf.sections.size();
        obj.roles.assign(count, SectionRole::kIgnored);
        obj.section_offsets.assign(count, 0);
        obj.rels.assign(count, {});
        for (uint32_t r = 0; r < obj.elf.relocation_sections.size(); ++r)
            obj.rels[obj.elf.relocation_sections[r].target].push_back(r);

        std::vector<bool> dropped(count, false);
        for (const elf::Group& group : obj.elf.groups) {
            if (!group.comdat || kept_groups.insert(group.signature).second) continue;
            for (uint32_t member : group.members) dropped[member] = true;
        }
        for (uint32_t i = 0; i < count; ++i)
            obj.roles[i] = dropped[i] ? SectionRole::kDropped : classify_section(obj.elf.sections[i]);
        for (uint32_t i = 0; i < count; ++i) {
            if (obj.roles[i] == SectionRole::kRejected)
                ctx.errors.add(obj.file->name, name_for_rejected(obj, i), rejection_reason(obj.elf.sections[i]));
        }
    }
}

// Enters the objects' global definitions. Locals never leave their object;
// a definition in a dropped or ignored section is not one.
void collect_symbols(LinkContext& ctx) {
    for (uint32_t o = 0; o < ctx.objects.size(); ++o) {
        const InputObject& obj = ctx.objects[o];
        for (uint32_t i = 1; i < obj.elf.symbols.size(); ++i) {
            const elf::Symbol& sym = obj.elf.symbols[i];
            if (sym.binding == elf::kBindLocal || sym.section == elf::kSectionUndefined ||
                sym.section == elf::kSectionAbsolute)
                continue;
            Definition def;
            def.origin = obj.file->name;
            def.weak = sym.binding == elf::kBindWeak;
            def.object = int32_t(o);
            def.symbol = i;
            if (sym.section == elf::kSectionCommon) {
                ctx.errors.add(obj.file->name, sym.name, "a static variable (a common symbol); image code has no data");
                def.kind = SymbolKind::kRejected;
            } else if (obj.roles[sym.section] == SectionRole::kCode) {
                def.kind = SymbolKind::kCode;
            } else if (obj.roles[sym.section] == SectionRole::kRejected) {
                def.kind = SymbolKind::kRejected;
            } else {
                continue;
            }
            define(ctx, sym.name, std::move(def));
        }
    }
}

// Fixes every size and offset: the kept code sections back to back in object
// and section order, with no alignment padding (x86 code needs none), then
// the stubs; the constants back to back in description order.
void lay_out(LinkContext& ctx) {
    uint64_t offset = 0;
    for (InputObject& obj : ctx.objects) {
        for (uint32_t i = 0; i < obj.elf.sections.size(); ++i) {
            if (obj.roles[i] != SectionRole::kCode) continue;
            obj.section_offsets[i] = uint32_t(offset);
            offset += obj.elf.sections[i].size;
        }
    }
    ctx.stubs_offset = uint32_t(offset);
    offset += uint64_t(kStubCount) * kJumpStubSize;
    if (offset > kCodeLimit) {
        ctx.errors.add("image code", "code segment",
                       format_message("0x%llx bytes, more than a relocation entry can address",
                                      static_cast<unsigned long long>(offset)));
        offset = 0;
    }
    ctx.code_size = uint32_t(offset);

    uint32_t const_offset = 0;
    for (const ConstantDecl& c : ctx.program.constants) {
        ctx.const_offsets.push_back(const_offset);
        const_offset += uint32_t(c.bytes.size());
    }
    ctx.const_size = const_offset;

    for (auto& [name, def] : ctx.symbols) {
        if (def.kind == SymbolKind::kConstant) {
            def.value = ctx.const_offsets[def.symbol];
        } else if (def.kind == SymbolKind::kCode && def.object < 0) {
            def.value = ctx.stubs_offset + def.symbol * kJumpStubSize;
        } else if (def.kind == SymbolKind::kCode) {
            const InputObject& obj = ctx.objects[def.object];
            const elf::Symbol& sym = obj.elf.symbols[def.symbol];
            def.value = obj.section_offsets[sym.section] + sym.value;
        }
    }
}

// From here on the layout is fixed: every code offset and const offset is known.

// The bytes of the code segment: the sections as the compiler left them
// (relocation sites still hold their addends), then the stubs.
void write_code(LinkContext& ctx) {
    ctx.image.code.assign(ctx.code_size, 0);
    if (ctx.code_size == 0) return;
    for (const InputObject& obj : ctx.objects) {
        for (uint32_t i = 0; i < obj.elf.sections.size(); ++i) {
            const elf::Section& s = obj.elf.sections[i];
            if (obj.roles[i] == SectionRole::kCode && s.size != 0)
                std::copy(s.contents.data, s.contents.data + s.size, ctx.image.code.begin() + obj.section_offsets[i]);
        }
    }
}

// Each stub is `jmp *slot`: FF 25 and the slot's byte offset, which a
// RelocationEntry of target 0 turns into the slot's address at load time. The
// stub entries are the last relocation entries, so they are added after all
// others (see apply_relocations).
void build_stubs(LinkContext& ctx, std::vector<uint32_t>* stub_relocations) {
    if (ctx.code_size == 0) return;
    for (uint32_t i = 0; i < kStubCount; ++i) {
        const uint32_t at = ctx.stubs_offset + i * kJumpStubSize;
        ctx.image.code[at] = 0xFF;
        ctx.image.code[at + 1] = 0x25;
        store_u32le(&ctx.image.code[at + 2], kStubs[i].slot);
        stub_relocations->push_back(make_relocation(at + 2, kTargetHelperTable));
    }
}

// What a relocation's symbol resolves to.
struct Target {
    SymbolKind kind;
    uint32_t value;
    FixupKind fixup;
};

// Resolves symbol `index` of an object, or reports why it cannot be; returns
// false also for a symbol in a rejected section, whose line is already there.
bool resolve(LinkContext& ctx, const InputObject& obj, uint32_t index, const std::string& site, Target* out) {
    const std::string& object = obj.file->name;
    const elf::Symbol& sym = obj.elf.symbols[index];
    const std::string in = " (in " + site + ")";
    if (index == 0) {
        ctx.errors.add(object, "(no symbol)", "relocation without a symbol" + in);
        return false;
    }
    if (sym.section == elf::kSectionAbsolute) {
        ctx.errors.add(object, sym.name, "an absolute symbol; identifiers come from the program description" + in);
        return false;
    }
    if (sym.binding != elf::kBindLocal) {
        auto it = ctx.symbols.find(sym.name);
        if (it != ctx.symbols.end()) {
            const Definition& def = it->second;
            *out = Target{def.kind, def.value, def.fixup};
            return def.kind != SymbolKind::kRejected;
        }
        if (sym.section == elf::kSectionUndefined) {
            ctx.errors.add(object, sym.name, "undefined symbol" + in);
            return false;
        }
        // A global defined in a dropped or ignored section of its own object
        // and nowhere else: fall through to the section's verdict.
    } else if (sym.section == elf::kSectionUndefined) {
        ctx.errors.add(object, sym.name, "undefined local symbol" + in);
        return false;
    }
    switch (obj.roles[sym.section]) {
    case SectionRole::kCode:
        *out = Target{SymbolKind::kCode, obj.section_offsets[sym.section] + sym.value, kFixupUnitId};
        return true;
    case SectionRole::kRejected:
        return false;
    case SectionRole::kDropped:
        ctx.errors.add(object, sym.name, "refers into a dropped copy of a COMDAT group" + in);
        return false;
    case SectionRole::kIgnored:
        break;
    }
    ctx.errors.add(object, sym.name, "refers to section " + obj.elf.sections[sym.section].name + ", which is not code" + in);
    return false;
}

const char* kind_name(SymbolKind kind) { return kind == SymbolKind::kConstant ? "a constant" : "an identifier"; }

// Patches every relocation site of the kept code, in code order, and records
// what binding needs: a RelocationEntry per absolute address, a fix-up site
// per identifier. S is the symbol's code or const offset (or the identifier),
// A the addend stored at the site, P the site's code offset.
void apply_relocations(LinkContext& ctx) {
    if (ctx.code_size == 0) return;
    std::vector<uint8_t>& code = ctx.image.code;
    for (const InputObject& obj : ctx.objects) {
        const std::string& object = obj.file->name;
        for (uint32_t section = 0; section < obj.elf.sections.size(); ++section) {
            if (obj.roles[section] != SectionRole::kCode) continue;
            const uint32_t size = obj.elf.sections[section].size;
            for (uint32_t r : obj.rels[section]) {
                for (const elf::Relocation& rel : obj.elf.relocation_sections[r].relocations) {
                    if (rel.type == elf::kRelNone) continue;
                    const std::string site = routine_at(obj, section, rel.offset);
                    if (rel.type != elf::kRel32 && rel.type != elf::kRelPc32 && rel.type != elf::kRelPlt32) {
                        ctx.errors.add(object, obj.elf.symbols[rel.symbol].name,
                                       "unsupported relocation " + elf::relocation_type_name(rel.type) + " (in " + site + ")");
                        continue;
                    }
                    if (rel.offset > size || size - rel.offset < 4) {
                        ctx.errors.add(object, site,
                                       format_message("relocation at 0x%x runs past the end of section %s (0x%x bytes)",
                                                      rel.offset, obj.elf.sections[section].name.c_str(), size));
                        continue;
                    }
                    Target t{SymbolKind::kCode, 0, kFixupUnitId};
                    if (!resolve(ctx, obj, rel.symbol, site, &t)) continue;

                    const std::string& name = obj.elf.symbols[rel.symbol].name;
                    const uint32_t P = obj.section_offsets[section] + rel.offset;
                    const uint32_t A = load_u32le(&code[P]);
                    const uint32_t S = t.value;
                    switch (rel.type) {
                    case elf::kRelPc32:
                    case elf::kRelPlt32:
                        if (t.kind != SymbolKind::kCode) {
                            ctx.errors.add(object, name, std::string("PC-relative reference to ") + kind_name(t.kind) +
                                                             " (in " + site + ")");
                            break;
                        }
                        store_u32le(&code[P], S + A - P);
                        break;
                    case elf::kRel32:
                        if (t.kind == SymbolKind::kCode) {
                            store_u32le(&code[P], S + A);
                            ctx.image.relocations.push_back(make_relocation(P, kTargetCode));
                        } else if (t.kind == SymbolKind::kConstant) {
                            store_u32le(&code[P], S + A);
                            ctx.image.relocations.push_back(make_relocation(P, kTargetConst));
                        } else if (A != 0) {
                            ctx.errors.add(object, name,
                                           format_message("arithmetic on identifier: addend %d (in %s)", int32_t(A),
                                                          site.c_str()));
                        } else {
                            store_u32le(&code[P], S);
                            ctx.image.fixups[t.fixup].push_back(P);
                        }
                        break;
                    default:  // excluded above
                        break;
                    }
                }
            }
        }
    }
    for (auto& list : ctx.image.fixups) std::sort(list.begin(), list.end());
}

// The const segment: the description's constants back to back.
void build_const_data(LinkContext& ctx) {
    ctx.image.const_data.reserve(ctx.const_size);
    for (const ConstantDecl& c : ctx.program.constants)
        ctx.image.const_data.insert(ctx.image.const_data.end(), c.bytes.begin(), c.bytes.end());
}

bool const_offset_of(LinkContext& ctx, const std::string& symbol, uint32_t command, uint32_t* offset) {
    auto it = ctx.symbols.find(symbol);
    if (it == ctx.symbols.end() || it->second.kind != SymbolKind::kConstant) {
        ctx.errors.add(kDescription, symbol, format_message("DLL command %u names a constant that is not declared", command));
        return false;
    }
    *offset = it->second.value;
    return true;
}

// The DllCommandTable: for each command the const offsets of its two names.
void build_dll_command_table(LinkContext& ctx) {
    for (uint32_t i = 0; i < ctx.program.dll_commands.size(); ++i) {
        const DllCommandDecl& decl = ctx.program.dll_commands[i];
        DllCommand command{0, 0};
        const_offset_of(ctx, decl.library_constant, i, &command.library_name);
        const_offset_of(ctx, decl.function_constant, i, &command.function_name);
        ctx.image.dll_commands.push_back(command);
    }
}

uint32_t code_offset_of(LinkContext& ctx, const std::string& routine, const std::string& what) {
    auto it = ctx.symbols.find(routine);
    if (it == ctx.symbols.end() || it->second.kind != SymbolKind::kCode) {
        ctx.errors.add(kDescription, routine, what + " is not a routine of the image code");
        return 0;
    }
    return it->second.value;
}

// The form segment as encoded, with each EventBinding's handler offset
// written in now that the code is laid out.
void patch_form(LinkContext& ctx) {
    ctx.image.form_data = ctx.program.form.bytes;
    std::vector<uint8_t>& form = ctx.image.form_data;
    for (const auto& [at, routine] : ctx.program.form.handler_sites) {
        const uint32_t offset = code_offset_of(ctx, routine, "form event handler");
        if (at > form.size() || form.size() - at < 4) {
            ctx.errors.add(kDescription, routine,
                           format_message("handler site 0x%x lies past the end of the form (0x%zx bytes)", at, form.size()));
            continue;
        }
        store_u32le(&form[at], offset);
    }
}

// The rest of the image: libraries, help, the entry routine.
void fill_image(LinkContext& ctx) {
    ctx.image.libraries = ctx.program.libraries;
    ctx.image.help_data = ctx.program.help;
    ctx.image.entry_offset = code_offset_of(ctx, ctx.program.entry_routine, "the entry routine");
}

// The routine map: every FUNC symbol of the kept code, then the stubs, in
// code order.
void list_routines(LinkContext& ctx) {
    for (const InputObject& obj : ctx.objects) {
        for (const elf::Symbol& sym : obj.elf.symbols) {
            if (sym.type != elf::kSymbolFunc || sym.section == elf::kSectionUndefined || sym.section >= elf::kSectionReserved ||
                obj.roles[sym.section] != SectionRole::kCode)
                continue;
            ctx.routines.push_back(RoutineAddress{sym.name, obj.section_offsets[sym.section] + sym.value, sym.size});
        }
    }
    std::stable_sort(ctx.routines.begin(), ctx.routines.end(),
                     [](const RoutineAddress& a, const RoutineAddress& b) { return a.code_offset < b.code_offset; });
    for (uint32_t i = 0; i < kStubCount; ++i)
        ctx.routines.push_back(
            RoutineAddress{std::string("HelperSlot_") + kStubs[i].name, ctx.stubs_offset + i * kJumpStubSize, kJumpStubSize});
}

}  // namespace

Result<LinkedImage> link_image(const ProgramDescription& program, const std::vector<ObjectFile>& objects) {
    LinkContext ctx(program);

    // Parse every object; a malformed one stops the link before its symbols mislead.
    read_objects(ctx, objects);
    if (!ctx.errors.empty()) return Result<LinkedImage>::failure(ctx.errors.joined());

    // Name what the description provides: constants, identifiers, helper slots.
    declare_description_symbols(ctx);
    // Keep code, drop repeated COMDAT copies, report allocated data.
    choose_sections(ctx);
    // Enter the objects' global routines.
    collect_symbols(ctx);
    // Fix every code and const offset before a byte is written.
    lay_out(ctx);

    // Copy the code, append the stubs, then bind every relocation site.
    std::vector<uint32_t> stub_relocations;
    write_code(ctx);
    build_stubs(ctx, &stub_relocations);
    apply_relocations(ctx);
    ctx.image.relocations.insert(ctx.image.relocations.end(), stub_relocations.begin(), stub_relocations.end());

    // The segments the description contributes, tied to the code by name.
    build_const_data(ctx);
    build_dll_command_table(ctx);
    patch_form(ctx);
    fill_image(ctx);
    list_routines(ctx);

    // Report every problem at once.
    if (!ctx.errors.empty()) return Result<LinkedImage>::failure(ctx.errors.joined());
    LinkedImage linked;
    linked.image = std::move(ctx.image);
    linked.routines = std::move(ctx.routines);
    return Result<LinkedImage>::success(std::move(linked));
}

std::string format_routine_map(const std::vector<RoutineAddress>& routines) {
    std::string out;
    for (const RoutineAddress& r : routines) out += format_message("0x%08x 0x%08x %s\n", r.code_offset, r.size, r.name.c_str());
    return out;
}

}  // namespace picx::image
