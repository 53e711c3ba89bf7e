// dump_image: a program image as text, for developers.
//
// Printed in image order from what read_image returned (the model and where
// each piece lay): the header words, the DllCommandTable with the names it
// points at, the LibraryList, the segment chain, the code's relocation entries
// by target with the value stored at each site, and the fix-up lists with the
// value at each site. The text depends on nothing but its input and is plain
// ASCII (texts from the image are quoted and escaped), so tests may compare it.
//
// A ReadImage built by hand may break what the reader checks: a site or const
// offset outside its data is printed as such, never read.
#include <cstring>

#include "format/container.h"
#include "format/value_model.h"

namespace picx::image {
namespace {

// Builds the text of a program image by appending to one string: dump_image calls the section
// functions in a fixed order, and each adds its own lines without changing the ReadImage. The
// model supplies the contents and the layout supplies the positions, with segments looked up by
// name in the chain. const_text and code_value check an offset before they touch the data and
// return a reason in parentheses when it does not fit, so a section prints a bad offset and
// carries on with the next row.
const char* helper_slot_name(uint32_t slot) {
// PICX_HELPER_SLOTS applies this to each slot it lists, giving a run of ifs that return the slot's
// name as text; an offset matching none falls through to nullptr.
#define PICX_SLOT_NAME(offset, name) \
    if (slot == (offset)) return #name;
    PICX_HELPER_SLOTS(PICX_SLOT_NAME)
#undef PICX_SLOT_NAME
    return nullptr;
}

const char* relocation_target_name(uint32_t target) {
    switch (target) {
        case kTargetHelperTable: return "HelperTable";
        case kTargetConst: return "const";
        case kTargetCode: return "code";
        default: return "unknown";
    }
}

const char* fixup_kind_name(uint32_t kind) {
    switch (kind) {
        case kFixupUnitId: return "UnitId";
        case kFixupDllCommand: return "DLL command index";
        case kFixupLibrary: return "library number";
        case kFixupUnitType: return "UnitType";
        default: return "unknown";
    }
}

// The caller picks the word for kNoOffset, because the same marker means "none" for a record or
// data and "end" for the last link of the chain.
std::string offset_or(uint32_t offset, const char* none) {
    return offset == kNoOffset ? std::string(none) : format_message("0x%08x", offset);
}

// The text at a const offset, quoted, or why there is none.
std::string const_text(const std::vector<uint8_t>& const_data, uint32_t offset) {
    // Must come first: it keeps the subtraction below from wrapping and leaves at least one byte
    // to search. With empty const data each offset ends here.
    if (offset >= const_data.size()) return "(outside the const data)";
    const uint8_t* begin = const_data.data() + offset;
    // The search stops at the end of the const data, so a text without its NUL is reported instead
    // of being read past the end.
    const void* nul = std::memchr(begin, 0, const_data.size() - offset);
    if (nul == nullptr) return "(no NUL inside the const data)";
    return quote_bytes(std::string(reinterpret_cast<const char*>(begin), static_cast<const uint8_t*>(nul) - begin));
}

// "value 0x........" for the 32-bit value at a code offset, or why there is none.
std::string code_value(const std::vector<uint8_t>& code, uint32_t site) {
    // Added in 64 bits because the sum can wrap in 32: site 0xFFFFFFFE would give 2 and pass. With
    // 8 bytes of code, site 4 is the last that fits.
    if (uint64_t(site) + 4 > code.size()) return "(outside the code)";
    return format_message("value 0x%08x", load_u32le(code.data() + site));
}

// The first record with the name wins. The pointer refers into layout.chain and is good only while
// that vector stays unchanged.
const SegmentPlacement* find_segment(const ImageLayout& layout, const char* name) {
    for (const SegmentPlacement& s : layout.chain)
        if (s.name == name) return &s;
    return nullptr;
}

// Turns a missing segment into kNoOffset, which offset_or then prints as "none".
uint32_t record_of(const ImageLayout& layout, const char* name) {
    const SegmentPlacement* s = find_segment(layout, name);
    return s ? s->record_offset : kNoOffset;
}

void dump_header(std::string& out, const ReadImage& read) {
    const ProgramImage& image = read.image;
    const ImageLayout& layout = read.layout;
    const uint32_t dll_count = uint32_t(image.dll_commands.size());
    const SegmentPlacement* code = find_segment(layout, "code");
    // The model holds the entry as a code offset, the header as an image offset: code data at
    // 0x200 and entry 0x10 give 0x210. Without a code segment the line shows 0xffffffff.
    const uint32_t entry = code ? code->data_offset + image.entry_offset : kNoOffset;
    auto word = [&out](uint32_t at, const char* field, const std::string& value) {
        out += format_message("  0x%02x  %-26s %s\n", at, field, value.c_str());
    };

    out += "ImageHeader\n";
    // The explicit length 4 keeps the two NULs, which a plain C string would drop. The model holds
    // neither the magic nor the reserved words, so these two lines print fixed text.
    word(0x00, "magic", quote_bytes(std::string("PI\0\0", 4)));
    word(0x04, "reserved (8 words)", "0");
    word(0x24, "first segment record", offset_or(layout.chain.empty() ? kNoOffset : layout.chain[0].record_offset, "none"));
    word(0x28, "word 0x28", format_message("0x%08x", image.header_word_28));
    word(0x2C, "DLL command count", format_message("%u", dll_count));
    word(0x30, "word 0x30", format_message("0x%08x", image.header_word_30));
    // Derived from the command count, as each command adds two 4-byte const offsets: three
    // commands give 0x58 + 24 = 0x70, printed as 0x00010070.
    word(0x34, "header size word", format_message("0x%08x", 0x00010000u | (kHeaderFixedSize + 8 * dll_count)));
    word(0x38, "second DLL command count", format_message("%u", dll_count));
    word(0x3C, "ImageEntry", format_message("0x%08x (code offset 0x%08x)", entry, image.entry_offset));
    const char* named[] = {"const", "form", "help", "code", "var"};
    for (uint32_t i = 0; i < 5; ++i) {
        const std::string field = format_message("%s record", named[i]);
        // The order of the names sets the header offsets: const is at 0x40 and var, the last, at
        // 0x50.
        word(0x40 + 4 * i, field.c_str(), offset_or(record_of(layout, named[i]), "none"));
    }
    word(0x54, "second const record", offset_or(record_of(layout, "const"), "none"));
}

void dump_dll_commands(std::string& out, const ProgramImage& image) {
    out += format_message("DllCommandTable at 0x%08x: %zu command%s\n", kHeaderFixedSize, image.dll_commands.size(),
                          image.dll_commands.size() == 1 ? "" : "s");
    for (size_t i = 0; i < image.dll_commands.size(); ++i) {
        const DllCommand& command = image.dll_commands[i];
        out += format_message("  %zu  library 0x%08x %s  function 0x%08x %s\n", i, command.library_name,
                              const_text(image.const_data, command.library_name).c_str(), command.function_name,
                              const_text(image.const_data, command.function_name).c_str());
    }
}

void dump_libraries(std::string& out, const ReadImage& read) {
    const std::vector<Library>& libraries = read.image.libraries;
    out += format_message("LibraryList at 0x%08x: %zu librar%s\n", read.layout.library_list_offset,
                          libraries.size(), libraries.size() == 1 ? "y" : "ies");
    for (size_t i = 0; i < libraries.size(); ++i) {
        const Library& l = libraries[i];
        // Even the number fields are quoted, since they are stored as text and could hold any
        // byte; a line break in one would otherwise split the row.
        out += format_message("  %zu  name=%s identifier=%s major=%s minor=%s description=%s\n", i,
                              quote_bytes(l.name).c_str(), quote_bytes(l.identifier).c_str(),
                              quote_bytes(l.major).c_str(), quote_bytes(l.minor).c_str(),
                              quote_bytes(l.description).c_str());
    }
}

void dump_segments(std::string& out, const ImageLayout& layout) {
    out += "Segments in chain order\n";
    // The column widths here match those of the row format below; change both together.
    out += format_message("  %-10s %5s  %-10s  %-10s  %-10s  %-10s  %-10s  %s\n", "name", "kind", "record", "head",
                          "next", "data", "size", "relocations");
    for (const SegmentPlacement& s : layout.chain) {
        out += format_message("  %-10s %5u  0x%08x  0x%08x  %-10s  %-10s  0x%08x  %u\n", quote_bytes(s.name).c_str(),
                              s.kind, s.record_offset, s.head_length, offset_or(s.next_record, "end").c_str(),
                              offset_or(s.data_offset, "none").c_str(), s.data_size, s.relocation_count);
    }
}

void dump_relocations(std::string& out, const ProgramImage& image) {
    out += format_message("Relocation entries of code: %zu\n", image.relocations.size());
    // The target is the low three bits of an entry, so these eight passes print each entry exactly
    // once, including targets that have no name.
    for (uint32_t target = 0; target < 8; ++target) {
        size_t count = 0;
        // The comparison adds 1 or 0; the count is needed before the rows because the group's
        // heading shows it and empty groups are left out.
        for (const uint32_t entry : image.relocations) count += relocation_target(entry) == target;
        if (count == 0) continue;
        out += format_message("  target %u (%s): %zu\n", target, relocation_target_name(target), count);
        for (size_t i = 0; i < image.relocations.size(); ++i) {
            const uint32_t entry = image.relocations[i];
            if (relocation_target(entry) != target) continue;
            const uint32_t site = relocation_offset(entry);
            // The index i is the entry's place in the whole stored list, not within its target
            // group, so the numbers in a group may skip.
            out += format_message("    [%zu] code 0x%08x  %s", i, site, code_value(image.code, site).c_str());
            // code_value returns only text, so the bound is tested again before the raw load,
            // which checks nothing itself. The value loaded is the slot's byte offset in the
            // HelperTable.
            if (target == kTargetHelperTable && uint64_t(site) + 4 <= image.code.size()) {
                const char* slot = helper_slot_name(load_u32le(image.code.data() + site));
                if (slot) out += format_message("  %s", slot);
            }
            out += "\n";
        }
    }
}

void dump_fixups(std::string& out, const ReadImage& read) {
    out += format_message("Fix-up lists at 0x%08x..0x%08x\n", read.layout.fixups_offset, read.layout.fixups_end);
    for (uint32_t list = 0; list < kFixupListCount; ++list) {
        const std::vector<uint32_t>& sites = read.image.fixups[list];
        out += format_message("  list %u (%s): %zu\n", list, fixup_kind_name(list), sites.size());
        for (const uint32_t site : sites)
            out += format_message("    code 0x%08x  %s\n", site, code_value(read.image.code, site).c_str());
    }
}

}  // namespace

std::string dump_image(const ReadImage& read) {
    std::string out;
    dump_header(out, read);
    dump_dll_commands(out, read.image);
    dump_libraries(out, read);
    dump_segments(out, read.layout);
    dump_relocations(out, read.image);
    dump_fixups(out, read);
    return out;
}

}  // namespace picx::image
