// The ELF32 object reader; see elf32.h.
//
// Reading runs in stages, each over tables that the stage before has checked:
// the file header, the section header table, section contents and names, the
// symbol table, then the relocation and group sections. Every table is read
// through a ByteReader over exactly its own bytes, so an index or offset that
// points past its table fails there instead of reading its neighbour.
#include "tools/linker/elf32.h"

#include <cstring>

namespace picx::image::elf {

namespace {

constexpr uint32_t kFileHeaderSize = 52;     // Elf32_Ehdr
constexpr uint32_t kSectionHeaderSize = 40;  // Elf32_Shdr
constexpr uint32_t kSymbolSize = 16;         // Elf32_Sym
constexpr uint32_t kRelSize = 8;             // Elf32_Rel
constexpr uint16_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX

// Parse state: the object's bytes, the one error slot (the reader's), and the
// model filled in so far.
struct ObjectReader {
    ByteReader in;
    ElfObject out;
    // Zero can stand for "none" because section 0 is the null section. read_symbols sets this, and
    // the relocation and group readers compare sh_link with it.
    uint32_t symtab = 0;  // index of the SHT_SYMTAB section, 0 when there is none

    explicit ObjectReader(ByteView bytes) : in(bytes) {}

    // Returns false so that a stage can record the error and stop in one statement.
    bool fail(const std::string& message) {
        in.fail(message);
        return false;
    }

    // Falls back to the bare number for an unnamed section or an index past the table, so it can
    // be used in any error message.
    std::string section_label(uint32_t index) const {
        if (index < out.sections.size() && !out.sections[index].name.empty())
            return format_message("section %u (%s)", index, out.sections[index].name.c_str());
        return format_message("section %u", index);
    }
};

// A NUL-terminated name at `offset` inside a string table.
bool read_name(ObjectReader& r, ByteView table, uint32_t offset, const std::string& field, std::string* name) {
    // This reader has an error slot of its own, so a failure has to be copied into the main
    // reader, where read_elf32 looks for it.
    ByteReader strings(table);
    *name = strings.text(offset, field.c_str());
    if (strings.failed()) return r.fail("string table: " + strings.error());
    return true;
}

// Succeeds with *shnum 0 when the object has no section header table. Otherwise, on success, the
// entry size is 40 and *shstrndx is a nonzero index below *shnum, which read_section_headers
// relies on.
bool read_file_header(ObjectReader& r, uint32_t* shoff, uint16_t* shnum, uint16_t* shstrndx) {
    // The identification bytes are judged before any wider field is read, since they say whether
    // the 32-bit little-endian layout applies at all.
    ByteView ident = r.in.span(0, 16, "e_ident");
    if (r.in.failed()) return false;
    if (std::memcmp(ident.data, "\x7f" "ELF", 4) != 0) return r.fail("e_ident: not an ELF object (no 7f 'E' 'L' 'F' magic)");
    if (ident.data[4] != 1) return r.fail(format_message("e_ident class %u: not an ELF32 object", ident.data[4]));
    if (ident.data[5] != 1) return r.fail(format_message("e_ident data %u: not little-endian", ident.data[5]));
    if (ident.data[6] != 1) return r.fail(format_message("e_ident version %u: unknown ELF version", ident.data[6]));

    r.in.span(0, kFileHeaderSize, "ELF header");
    const uint16_t type = r.in.u16(16, "e_type");
    const uint16_t machine = r.in.u16(18, "e_machine");
    *shoff = r.in.u32(32, "e_shoff");
    const uint16_t shentsize = r.in.u16(46, "e_shentsize");
    *shnum = r.in.u16(48, "e_shnum");
    *shstrndx = r.in.u16(50, "e_shstrndx");
    // One check covers all the reads above, before any of their values is judged.
    if (r.in.failed()) return false;

    if (type != kTypeRelocatable) return r.fail(format_message("e_type %u: not a relocatable object (ET_REL)", type));
    if (machine != kMachine386) return r.fail(format_message("e_machine %u: not an i386 object (EM_386)", machine));
    // ELF writes a count of 0 here when the real number of sections is too large for the field and
    // is kept in section header 0.
    if (*shnum == 0 && *shoff != 0)
        return r.fail("e_shnum 0 with a section header table: extended section numbering is not supported");
    // With no table, the entry size and the name index mean nothing and are not checked.
    if (*shnum == 0) return true;
    if (shentsize != kSectionHeaderSize)
        return r.fail(format_message("e_shentsize %u: section headers of i386 objects are %u bytes", shentsize,
                                     kSectionHeaderSize));
    // The range test below would refuse this value too, as *shnum is at most 0xFFFF; testing it
    // first gives the more exact message.
    if (*shstrndx == kExtendedIndex) return r.fail("e_shstrndx SHN_XINDEX: extended section numbering is not supported");
    if (*shstrndx == 0 || *shstrndx >= *shnum)
        return r.fail(format_message("e_shstrndx %u: no section-name table among the %u sections", *shstrndx, *shnum));
    return true;
}

bool read_section_headers(ObjectReader& r, uint32_t shoff, uint16_t shnum, uint16_t shstrndx) {
    // The whole table has to fit before the vectors are sized from its count. Three headers, for
    // example, need 120 bytes from shoff on.
    if (!r.in.contains(shoff, uint64_t(shnum) * kSectionHeaderSize))
        return r.fail(format_message("e_shoff 0x%x: the table of %u section headers runs past the end of the object (0x%zx)",
                                     shoff, shnum, r.in.size()));
    // Names wait as offsets until every header is read, because the section-name table may stand
    // anywhere in the table, even last.
    std::vector<uint32_t> name_offsets(shnum);
    r.out.sections.resize(shnum);
    for (uint32_t i = 0; i < shnum; ++i) {
        const size_t at = size_t(shoff) + size_t(i) * kSectionHeaderSize;
        Section& s = r.out.sections[i];
        name_offsets[i] = r.in.u32(at + 0, "sh_name");
        s.type = r.in.u32(at + 4, "sh_type");
        s.flags = r.in.u32(at + 8, "sh_flags");
        const uint32_t offset = r.in.u32(at + 16, "sh_offset");
        s.size = r.in.u32(at + 20, "sh_size");
        s.link = r.in.u32(at + 24, "sh_link");
        s.info = r.in.u32(at + 28, "sh_info");
        // A NOBITS section such as .bss has a size but takes no bytes in the file, so its offset
        // and size must not be checked against the object. Its contents stay empty while size
        // keeps the real value.
        if (s.type != kSectionNull && s.type != kSectionNobits) {
            const std::string field = format_message("section %u contents (sh_offset 0x%x, sh_size 0x%x)", i, offset, s.size);
            s.contents = r.in.span(offset, s.size, field.c_str());
        }
        if (r.in.failed()) return false;
    }

    // The index needs no check here: read_file_header has already held it below shnum.
    const Section& names = r.out.sections[shstrndx];
    if (names.type != kSectionStrtab)
        return r.fail(format_message("e_shstrndx %u: section-name table has type %u, not SHT_STRTAB", shstrndx, names.type));
    for (uint32_t i = 0; i < shnum; ++i) {
        if (!read_name(r, names.contents, name_offsets[i], format_message("section %u sh_name", i), &r.out.sections[i].name))
            return false;
    }
    return true;
}

// The string table that a symbol or group section names by sh_link.
bool check_link(ObjectReader& r, uint32_t index, uint32_t wanted_type, const char* wanted) {
    const Section& s = r.out.sections[index];
    // Link 0 names the null section, so it counts as no link. The range test must come before the
    // type test, which indexes the sections with the link.
    if (s.link == 0 || s.link >= r.out.sections.size() || r.out.sections[s.link].type != wanted_type)
        return r.fail(format_message("%s sh_link %u: not a %s section", r.section_label(index).c_str(), s.link, wanted));
    return true;
}

bool check_entries(ObjectReader& r, uint32_t index, uint32_t entry_size) {
    const Section& s = r.out.sections[index];
    // A size of 40 with 16-byte entries leaves 8 over and fails. A size of 0 passes and gives an
    // empty table.
    if (s.size % entry_size != 0)
        return r.fail(format_message("%s sh_size 0x%x: not a whole number of %u-byte entries", r.section_label(index).c_str(),
                                     s.size, entry_size));
    return true;
}

// Finds the one symbol table and decodes it. It must run before the relocation and group readers,
// which check their symbol indexes against out.symbols and take group names from it.
bool read_symbols(ObjectReader& r) {
    for (uint32_t i = 0; i < r.out.sections.size(); ++i) {
        const uint32_t type = r.out.sections[i].type;
        if (type == kSectionSymtabIndex)
            return r.fail(r.section_label(i) + ": extended symbol section indexes are not supported");
        if (type != kSectionSymtab) continue;
        if (r.symtab != 0) return r.fail(r.section_label(i) + ": a second symbol table");
        r.symtab = i;
    }
    // An object without symbols is accepted here, but any relocation or group section in it fails
    // later, as it has no table to link to.
    if (r.symtab == 0) return true;

    const Section& table = r.out.sections[r.symtab];
    if (!check_link(r, r.symtab, kSectionStrtab, "SHT_STRTAB") || !check_entries(r, r.symtab, kSymbolSize)) return false;
    const ByteView strings = r.out.sections[table.link].contents;
    const uint32_t count = table.size / kSymbolSize;
    ByteReader in(table.contents);
    r.out.symbols.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = size_t(i) * kSymbolSize;
        Symbol& sym = r.out.symbols[i];
        const uint32_t name = in.u32(at + 0, "st_name");
        sym.value = in.u32(at + 4, "st_value");
        sym.size = in.u32(at + 8, "st_size");
        // Binding and type share this byte: 0x12 splits into binding 1 (global) and type 2
        // (function). The byte after it, st_other, is not read.
        const uint8_t info = in.u8(at + 12, "st_info");
        sym.section = in.u16(at + 14, "st_shndx");
        if (in.failed()) return r.fail("symbol table: " + in.error());
        sym.binding = uint8_t(info >> 4);
        sym.type = uint8_t(info & 0xF);

        // These three values are markers, not indexes into the section table, so they skip the
        // range test and must never be used to index the sections.
        const bool special = sym.section == kSectionUndefined || sym.section == kSectionAbsolute ||
                             sym.section == kSectionCommon;
        // The size test alone would not do: in an object with more than 0xFF00 sections, a
        // reserved value could pass for a real index.
        if (!special && (sym.section >= kSectionReserved || sym.section >= r.out.sections.size()))
            return r.fail(format_message("symbol %u st_shndx 0x%x: no such section", i, sym.section));
        // A section symbol is known by its section's name; its own is empty.
        if (sym.type == kSymbolSection && name == 0 && !special) {
            // The test on special keeps this lookup in range: by now the index is known to name a
            // section.
            sym.name = r.out.sections[sym.section].name;
        } else if (!read_name(r, strings, name, format_message("symbol %u st_name", i), &sym.name)) {
            return false;
        }
    }
    return true;
}

// Needs the names and the symbol table from the earlier stages. On success each relocation has a
// valid symbol index and the target is a section other than 0, so later code can index with both.
bool read_relocation_section(ObjectReader& r, uint32_t index) {
    const Section& s = r.out.sections[index];
    // symtab is tested for 0 first, since a link of 0 would otherwise match "no symbol table". The
    // link must name the table that was read, or the symbol indexes would refer to another one.
    if (r.symtab == 0 || s.link != r.symtab)
        return r.fail(format_message("%s sh_link %u: not the symbol table", r.section_label(index).c_str(), s.link));
    // For a relocation section sh_info is the index of the section whose bytes are to be changed.
    if (s.info == 0 || s.info >= r.out.sections.size())
        return r.fail(format_message("%s sh_info %u: no such section to relocate", r.section_label(index).c_str(), s.info));
    if (!check_entries(r, index, kRelSize)) return false;

    RelocationSection rs;
    rs.section = index;
    rs.target = s.info;
    const uint32_t count = s.size / kRelSize;
    ByteReader in(s.contents);
    rs.relocations.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        Relocation& rel = rs.relocations[i];
        rel.offset = in.u32(size_t(i) * kRelSize + 0, "r_offset");
        const uint32_t info = in.u32(size_t(i) * kRelSize + 4, "r_info");
        if (in.failed()) return r.fail(r.section_label(index) + ": " + in.error());
        // The low 8 bits are the type and the upper 24 the symbol: 0x00000502 means type 2,
        // R_386_PC32, against symbol 5.
        rel.type = info & 0xFF;
        rel.symbol = info >> 8;
        if (rel.symbol >= r.out.symbols.size())
            return r.fail(format_message("%s relocation %u: symbol index %u past the %zu symbols",
                                         r.section_label(index).c_str(), i, rel.symbol, r.out.symbols.size()));
    }
    r.out.relocation_sections.push_back(std::move(rs));
    return true;
}

bool read_group(ObjectReader& r, uint32_t index) {
    const Section& s = r.out.sections[index];
    if (r.symtab == 0 || s.link != r.symtab)
        return r.fail(format_message("%s sh_link %u: not the symbol table", r.section_label(index).c_str(), s.link));
    // In a group section sh_info is a symbol index, not a section index, so its bound is the
    // symbol count.
    if (s.info >= r.out.symbols.size())
        return r.fail(format_message("%s sh_info %u: no such signature symbol", r.section_label(index).c_str(), s.info));
    // The whole-entry check below lets a size of 0 through, so the flag word needs its own test.
    if (s.size < 4)
        return r.fail(format_message("%s sh_size 0x%x: no room for the flag word", r.section_label(index).c_str(), s.size));
    if (!check_entries(r, index, 4)) return false;

    Group g;
    g.section = index;
    // Taken from the decoded symbol, so a signature that is an unnamed section symbol gives the
    // section's name.
    g.signature = r.out.symbols[s.info].name;
    ByteReader in(s.contents);
    g.comdat = (in.u32(0, "group flags") & kGroupComdat) != 0;
    // Members start after the flag word: a size of 12 gives two of them, at 4 and 8.
    for (uint32_t at = 4; at < s.size; at += 4) {
        const uint32_t member = in.u32(at, "group member");
        if (in.failed()) return r.fail(r.section_label(index) + ": " + in.error());
        if (member == 0 || member >= r.out.sections.size())
            return r.fail(format_message("%s member %u: no such section", r.section_label(index).c_str(), member));
        g.members.push_back(member);
    }
    r.out.groups.push_back(std::move(g));
    return true;
}

// Walks the sections in table order, so the relocation sections and the groups are stored in that
// order too. The first failure ends the walk.
bool read_relocations_and_groups(ObjectReader& r) {
    for (uint32_t i = 0; i < r.out.sections.size(); ++i) {
        switch (r.out.sections[i].type) {
        case kSectionRel:
            if (!read_relocation_section(r, i)) return false;
            break;
        case kSectionRela:
            // Refused rather than skipped: skipping the section would lose its relocations without
            // a word.
            return r.fail(r.section_label(i) + ": SHT_RELA relocations; i386 objects store addends in place (SHT_REL)");
        case kSectionGroup:
            if (!read_group(r, i)) return false;
            break;
        // Sections of other types need no further decoding and stay in the model as read.
        default:
            break;
        }
    }
    return true;
}

}  // namespace

// A type without a name here still gets a text with its number, so messages can show any value.
std::string relocation_type_name(uint32_t type) {
    switch (type) {
    case kRelNone: return "R_386_NONE";
    case kRel32: return "R_386_32";
    case kRelPc32: return "R_386_PC32";
    case kRelGot32: return "R_386_GOT32";
    case kRelPlt32: return "R_386_PLT32";
    case kRelGotOff: return "R_386_GOTOFF";
    case kRelGotPc: return "R_386_GOTPC";
    case kRel16: return "R_386_16";
    case kRelPc16: return "R_386_PC16";
    case kRel8: return "R_386_8";
    case kRelPc8: return "R_386_PC8";
    case kRelGot32X: return "R_386_GOT32X";
    default: return format_message("relocation type %u", type);
    }
}

Result<ElfObject> read_elf32(const std::string& name, ByteView bytes) {
    ObjectReader r(bytes);
    uint32_t shoff = 0;
    uint16_t shnum = 0;
    uint16_t shstrndx = 0;
    // The && chain sets the order, and each stage runs only if the one before succeeded. With
    // shnum 0 the header stage is skipped, and the later ones find no sections and succeed with an
    // empty model.
    const bool ok = read_file_header(r, &shoff, &shnum, &shstrndx) && (shnum == 0 || read_section_headers(r, shoff, shnum, shstrndx)) &&
                    read_symbols(r) && read_relocations_and_groups(r);
    // The reader's own failures and those recorded through fail share one slot, so this single
    // message serves both. The object's name is put in front here, as the stages do not know it.
    if (!ok || r.in.failed()) return Result<ElfObject>::failure(name + ": " + r.in.error());
    return Result<ElfObject>::success(std::move(r.out));
}

}  // namespace picx::image::elf
