// read_image: takes any byte string apart into the container model.
//
// One validating pass over bytes that someone else owns. It writes nothing but
// its result, reads every field through a ByteReader, and stops at the first
// fault with one message "<field> at offset 0x..: <what>", the offset being
// the field's image offset. The stages run in the order in which each needs
// the one before:
//
//   header            fixed words, DLL command count, the DllCommandTable's words
//   library list      entries up to the empty one
//   segment chain     every record from header 0x24 on, each checked on its own
//   named segments    the header's 0x40..0x50 and @reloc1 by name
//   relocations       the code's entries, each value inside the code
//   fix-up lists      read by their counts from @reloc1's data offset
//   references        DllCommandTable texts in const, ImageEntry in code
//
// Only then is the model filled. Counts are capped by what the remaining bytes
// could hold before anything is sized from them, and offset arithmetic is done
// in 64 bits, so no field value can make the reader overflow or over-read.
#include <cstring>
#include <set>

#include "format/container.h"

namespace picx::image {
namespace {

// ImageHeader fields, as image offsets.
constexpr size_t kHeaderMagic = 0x00;
constexpr size_t kHeaderReservedBegin = 0x04;  // eight words that must be 0
constexpr size_t kHeaderFirstRecord = 0x24;
constexpr size_t kHeaderWord28 = 0x28;
constexpr size_t kHeaderDllCount = 0x2C;
constexpr size_t kHeaderWord30 = 0x30;
constexpr size_t kHeaderSizeWord = 0x34;  // 0x00010000 | (0x58 + 8N)
constexpr size_t kHeaderDllCountAgain = 0x38;
constexpr size_t kHeaderEntry = 0x3C;
constexpr size_t kHeaderRecords = 0x40;  // const, form, help, code, var
constexpr size_t kHeaderConstRecordAgain = 0x54;

// SegmentRecord fields, as offsets from the record.
constexpr size_t kRecordHeadLength = 0x00;
constexpr size_t kRecordNext = 0x04;
constexpr size_t kRecordKind = 0x08;
constexpr size_t kRecordName = 0x0C;
constexpr size_t kRecordSize = 0x24;
constexpr size_t kRecordSizeAgain = 0x28;
constexpr size_t kRecordData = 0x2C;
constexpr size_t kRecordRelocationCount = 0x30;
constexpr size_t kRecordReserved = 0x34;
constexpr size_t kRecordRelocations = 0x38;

constexpr char kLibraryFieldSeparator = '\r';
constexpr size_t kLibraryFields = 5;

struct NamedSegment {
    const char* name;
    uint32_t kind;
};
// The segments that header words 0x40..0x50 name, in that order.
constexpr NamedSegment kHeaderSegments[] = {
    {"const", kSegmentData}, {"form", kSegmentData},        {"help", kSegmentData},
    {"code", kSegmentCode},  {"var", kSegmentVariables},
};
constexpr size_t kConst = 0, kForm = 1, kHelp = 2, kCode = 3, kVar = 4;
constexpr NamedSegment kFixupSegment = {"@reloc1", kSegmentData};

struct Context {
    explicit Context(ByteView input) : bytes(input), r(input) {}

    ByteView bytes;
    ByteReader r;

    // Header words kept for the later stages.
    uint32_t first_record = 0;
    uint32_t dll_count = 0;
    uint32_t entry = 0;
    uint32_t header_records[5] = {};
    uint32_t const_record_again = 0;
    size_t header_size = 0;  // 0x58 + 8N: where the LibraryList begins

    // Indexes into out.layout.chain, once the named segments are found.
    size_t segment[5] = {};
    size_t fixup_segment = 0;

    ReadImage out;
};

bool fail(Context& c, size_t at, const std::string& field, const std::string& what) {
    c.r.fail_at(at, field.c_str(), what);
    return false;
}

std::string segment_field(const SegmentPlacement& s, const char* what) {
    return format_message("segment %s %s", quote_bytes(s.name).c_str(), what);
}

ByteView data_of(Context& c, const SegmentPlacement& s) {
    if (s.data_offset == kNoOffset) return ByteView();
    return c.r.span(s.data_offset, s.data_size, "segment data");  // in range: checked by the chain walk
}

// --- header ----------------------------------------------------------------
bool read_header(Context& c) {
    ByteReader& r = c.r;
    if (!r.contains(0, kHeaderFixedSize))
        return fail(c, 0, "ImageHeader",
                    format_message("needs 0x%x bytes but the input ends at 0x%zx", kHeaderFixedSize, r.size()));

    const ByteView magic = r.span(kHeaderMagic, 4, "magic");
    if (!(magic.data[0] == 'P' && magic.data[1] == 'I' && magic.data[2] == 0 && magic.data[3] == 0))
        return fail(c, kHeaderMagic, "magic", "is not \"PI\" followed by two NUL bytes");
    for (size_t at = kHeaderReservedBegin; at < kHeaderFirstRecord; at += 4) {
        const uint32_t word = r.u32(at, "reserved header word");
        if (word != 0) return fail(c, at, "reserved header word", format_message("is 0x%x, but must be 0", word));
    }

    c.first_record = r.u32(kHeaderFirstRecord, "first segment record offset");
    c.out.image.header_word_28 = r.u32(kHeaderWord28, "header word 0x28");
    c.out.image.header_word_30 = r.u32(kHeaderWord30, "header word 0x30");

    // Each DLL command takes two words of the DllCommandTable after the fixed
    // header, which caps the count before anything is sized from it.
    c.dll_count = r.u32(kHeaderDllCount, "DLL command count");
    const size_t table_room = r.size() - kHeaderFixedSize;
    if (c.dll_count > table_room / 8)
        return fail(c, kHeaderDllCount, "DLL command count",
                    format_message("%u commands need 0x%llx bytes of DllCommandTable but only 0x%zx follow the "
                                   "fixed header",
                                   c.dll_count, 8ull * c.dll_count, table_room));
    c.header_size = kHeaderFixedSize + 8 * size_t(c.dll_count);

    const uint32_t count_again = r.u32(kHeaderDllCountAgain, "second DLL command count");
    if (count_again != c.dll_count)
        return fail(c, kHeaderDllCountAgain, "second DLL command count",
                    format_message("is %u, but the DLL command count at 0x%zx is %u", count_again, kHeaderDllCount,
                                   c.dll_count));
    const uint32_t size_word = r.u32(kHeaderSizeWord, "header size word");
    if ((size_word & 0xFFFF) != c.header_size)
        return fail(c, kHeaderSizeWord, "header size word",
                    format_message("has low 16 bits 0x%x, but the header with %u DLL commands takes 0x%zx bytes",
                                   size_word & 0xFFFF, c.dll_count, c.header_size));
    if ((size_word >> 16) != 1)
        return fail(c, kHeaderSizeWord, "header size word",
                    format_message("has high 16 bits 0x%x, but they must be 1", size_word >> 16));

    c.entry = r.u32(kHeaderEntry, "ImageEntry offset");
    for (size_t i = 0; i < 5; ++i) {
        const std::string field = format_message("%s record offset", kHeaderSegments[i].name);
        c.header_records[i] = r.u32(kHeaderRecords + 4 * i, field.c_str());
    }
    c.const_record_again = r.u32(kHeaderConstRecordAgain, "second const record offset");

    std::vector<DllCommand>& commands = c.out.image.dll_commands;
    commands.resize(c.dll_count);
    for (size_t i = 0; i < c.dll_count; ++i) {
        commands[i].library_name = r.u32(kHeaderFixedSize + 4 * i, "DllCommandTable");
        commands[i].function_name = r.u32(kHeaderFixedSize + 4 * (c.dll_count + i), "DllCommandTable");
    }
    return !r.failed();
}

// --- LibraryList -------------------------------------------------------------
bool read_library_list(Context& c) {
    ByteReader& r = c.r;
    c.out.layout.library_list_offset = uint32_t(c.header_size);
    size_t at = c.header_size;
    for (uint32_t number = 0;; ++number) {
        const std::string field = format_message("library %u entry", number);
        size_t next = 0;
        const std::string entry = r.text(at, field.c_str(), &next);
        if (r.failed()) return false;
        if (entry.empty()) return true;  // the empty entry ends the list

        std::vector<std::string> fields(1);
        for (const char ch : entry) {
            if (ch == kLibraryFieldSeparator)
                fields.emplace_back();
            else
                fields.back() += ch;
        }
        if (fields.size() != kLibraryFields)
            return fail(c, at, field,
                        format_message("has %zu CR-separated fields, but an entry has %zu (name, identifier, major, "
                                       "minor, description)",
                                       fields.size(), kLibraryFields));
        c.out.image.libraries.push_back(Library{fields[0], fields[1], fields[2], fields[3], fields[4]});
        at = next;
    }
}

// --- segment chain -------------------------------------------------------------
// Checks one record on its own: its head, its sizes and that its data lies in
// the input. `at` leaves room for the fixed head.
bool read_segment_record(Context& c, uint32_t at, SegmentPlacement& s) {
    ByteReader& r = c.r;
    s.record_offset = at;
    const ByteView name = r.span(at + kRecordName, kSegmentNameSize, "segment name");
    const void* nul = std::memchr(name.data, 0, name.size);
    const size_t name_length = nul ? static_cast<const uint8_t*>(nul) - name.data : name.size;
    s.name.assign(reinterpret_cast<const char*>(name.data), name_length);
    for (size_t i = name_length; i < name.size; ++i) {
        if (name.data[i] != 0)
            return fail(c, at + kRecordName, segment_field(s, "name"), "is not padded with NUL bytes");
    }

    s.head_length = r.u32(at + kRecordHeadLength, "segment head length");
    s.next_record = r.u32(at + kRecordNext, "segment next record offset");
    s.kind = r.u32(at + kRecordKind, "segment kind");
    s.data_size = r.u32(at + kRecordSize, "segment data size");
    const uint32_t size_again = r.u32(at + kRecordSizeAgain, "segment second data size");
    s.data_offset = r.u32(at + kRecordData, "segment data offset");
    s.relocation_count = r.u32(at + kRecordRelocationCount, "segment relocation count");
    const uint32_t reserved = r.u32(at + kRecordReserved, "segment reserved word");

    const size_t relocation_room = r.size() - (at + size_t(kRecordRelocations));
    if (s.relocation_count > relocation_room / 4)
        return fail(c, at + kRecordRelocationCount, segment_field(s, "relocation count"),
                    format_message("%u entries need 0x%llx bytes but only 0x%zx follow the head", s.relocation_count,
                                   4ull * s.relocation_count, relocation_room));
    const uint64_t head_length = kSegmentHeadSize + 4ull * s.relocation_count;
    if (s.head_length != head_length)
        return fail(c, at + kRecordHeadLength, segment_field(s, "head length"),
                    format_message("is 0x%x, but 0x38 + 4 x %u relocations is 0x%llx", s.head_length,
                                   s.relocation_count, static_cast<unsigned long long>(head_length)));
    if (reserved != 0)
        return fail(c, at + kRecordReserved, segment_field(s, "word 0x34"),
                    format_message("is 0x%x, but must be 0", reserved));
    if (size_again != s.data_size)
        return fail(c, at + kRecordSizeAgain, segment_field(s, "second data size"),
                    format_message("is 0x%x, but the data size before it is 0x%x", size_again, s.data_size));
    if (s.data_offset == kNoOffset) {
        if (s.data_size != 0)
            return fail(c, at + kRecordSize, segment_field(s, "data size"),
                        format_message("is 0x%x, but the record has no data (data offset 0xffffffff)", s.data_size));
        return true;
    }
    const uint64_t data_follows = uint64_t(at) + s.head_length;
    if (s.data_offset != data_follows)
        return fail(c, at + kRecordData, segment_field(s, "data offset"),
                    format_message("is 0x%x, but the data must follow the head at 0x%llx", s.data_offset,
                                   static_cast<unsigned long long>(data_follows)));
    if (!r.contains(s.data_offset, s.data_size))
        return fail(c, at + kRecordSize, segment_field(s, "data size"),
                    format_message("0x%x bytes at 0x%x run past the end of the input at 0x%zx", s.data_size,
                                   s.data_offset, r.size()));
    return true;
}

// Follows the "next" fields from header 0x24 to 0xFFFFFFFF. Each record must be
// new (a record seen before means the chain loops) and lie in the input, so the
// walk ends after at most one step per distinct offset.
bool walk_segment_chain(Context& c) {
    std::vector<SegmentPlacement>& chain = c.out.layout.chain;
    std::set<uint32_t> visited;
    size_t link_at = kHeaderFirstRecord;
    std::string link_field = "first segment record offset";
    for (uint32_t at = c.first_record; at != kNoOffset;) {
        if (!visited.insert(at).second)
            return fail(c, link_at, link_field,
                        format_message("leads back to the record at 0x%x: the segment chain loops", at));
        if (!c.r.contains(at, kSegmentHeadSize))
            return fail(c, link_at, link_field,
                        format_message("is 0x%x, which leaves no room for a 0x%x-byte segment record before the "
                                       "input ends at 0x%zx",
                                       at, kSegmentHeadSize, c.r.size()));
        SegmentPlacement s;
        if (!read_segment_record(c, at, s)) return false;
        link_at = at + kRecordNext;
        link_field = segment_field(s, "next record offset");
        at = s.next_record;
        chain.push_back(std::move(s));
    }
    return true;
}

// --- the segments by name ----------------------------------------------------
bool check_kind(Context& c, const SegmentPlacement& s, const NamedSegment& want) {
    if (s.kind != want.kind)
        return fail(c, s.record_offset + kRecordKind, segment_field(s, "kind"),
                    format_message("is %u, but a %s segment has kind %u", s.kind, want.name, want.kind));
    return true;
}

bool find_segments(Context& c) {
    const std::vector<SegmentPlacement>& chain = c.out.layout.chain;
    for (size_t i = 0; i < 5; ++i) {
        const NamedSegment& want = kHeaderSegments[i];
        const size_t field_at = kHeaderRecords + 4 * i;
        const std::string field = format_message("%s record offset", want.name);
        const uint32_t offset = c.header_records[i];
        size_t found = 0;
        while (found < chain.size() && chain[found].record_offset != offset) ++found;
        if (found == chain.size())
            return fail(c, field_at, field,
                        format_message("is 0x%x, which is not a record of the segment chain", offset));
        if (chain[found].name != want.name)
            return fail(c, field_at, field,
                        format_message("is 0x%x, whose record is named %s, not \"%s\"", offset,
                                       quote_bytes(chain[found].name).c_str(), want.name));
        if (!check_kind(c, chain[found], want)) return false;
        c.segment[i] = found;
    }

    // @reloc1 has no header word: it is the one record of that name.
    size_t found = chain.size();
    for (size_t i = 0; i < chain.size(); ++i) {
        if (chain[i].name != kFixupSegment.name) continue;
        if (found != chain.size())
            return fail(c, chain[i].record_offset + kRecordName, segment_field(chain[i], "name"),
                        format_message("appears a second time (the first record is at 0x%x)",
                                       chain[found].record_offset));
        found = i;
    }
    if (found == chain.size())
        return fail(c, kHeaderFirstRecord, "segment chain",
                    format_message("from 0x%x has no record named \"%s\"", c.first_record, kFixupSegment.name));
    if (!check_kind(c, chain[found], kFixupSegment)) return false;
    c.fixup_segment = found;

    const SegmentPlacement& var = chain[c.segment[kVar]];
    if (var.data_size != 0)
        return fail(c, var.record_offset + kRecordSize, segment_field(var, "data size"),
                    format_message("is 0x%x, but the var segment holds no data", var.data_size));
    for (size_t i = 0; i < chain.size(); ++i) {
        if (i == c.segment[kCode] || chain[i].relocation_count == 0) continue;
        return fail(c, chain[i].record_offset + kRecordRelocationCount, segment_field(chain[i], "relocation count"),
                    format_message("is %u, but only the code segment carries relocation entries",
                                   chain[i].relocation_count));
    }
    return true;
}

// --- relocation entries --------------------------------------------------------
bool read_relocations(Context& c) {
    const SegmentPlacement& code = c.out.layout.chain[c.segment[kCode]];
    std::vector<uint32_t>& entries = c.out.image.relocations;
    entries.reserve(code.relocation_count);  // capped by the input in the chain walk
    for (uint32_t i = 0; i < code.relocation_count; ++i) {
        const size_t at = code.record_offset + kRecordRelocations + 4 * size_t(i);
        const std::string field = format_message("code relocation entry %u", i);
        const uint32_t entry = c.r.u32(at, field.c_str());
        const uint32_t target = relocation_target(entry);
        if (target != kTargetHelperTable && target != kTargetConst && target != kTargetCode)
            return fail(c, at, field,
                        format_message("has target %u, but only 0 (HelperTable), 1 (const) and 3 (code) are bound",
                                       target));
        const uint32_t site = relocation_offset(entry);
        if (uint64_t(site) + 4 > code.data_size)
            return fail(c, at, field,
                        format_message("names code offset 0x%x, whose 32-bit value lies outside the code (0x%x bytes)",
                                       site, code.data_size));
        entries.push_back(entry);
    }
    return !c.r.failed();
}

// --- fix-up lists ----------------------------------------------------------------
// Read by their counts from @reloc1's data offset: the record's size fields
// say 4 bytes less than the lists take, so they cannot bound the reading.
bool read_fixups(Context& c) {
    ByteReader& r = c.r;
    const SegmentPlacement& fixups = c.out.layout.chain[c.fixup_segment];
    const uint32_t code_size = c.out.layout.chain[c.segment[kCode]].data_size;
    if (fixups.data_offset == kNoOffset)
        return fail(c, fixups.record_offset + kRecordData, segment_field(fixups, "data offset"),
                    "is 0xffffffff, but the fix-up lists are this segment's data");

    size_t at = fixups.data_offset;
    for (uint32_t list = 0; list < kFixupListCount; ++list) {
        const std::string field = format_message("fix-up list %u count", list);
        const int32_t count = r.i32(at, field.c_str());
        if (r.failed()) return false;
        const size_t room = r.size() - (at + 4);
        if (count < 0 || uint32_t(count) > room / 4)
            return fail(c, at, field,
                        format_message("is %d, but only 0x%zx bytes follow it for 4-byte code offsets", count, room));
        at += 4;
        std::vector<uint32_t>& sites = c.out.image.fixups[list];
        sites.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i, at += 4) {
            const std::string entry_field = format_message("fix-up list %u entry %d", list, i);
            const uint32_t site = r.u32(at, entry_field.c_str());
            if (uint64_t(site) + 4 > code_size)
                return fail(c, at, entry_field,
                            format_message("is code offset 0x%x, whose 32-bit value lies outside the code (0x%x "
                                           "bytes)",
                                           site, code_size));
            sites.push_back(site);
        }
    }

    const size_t list_bytes = at - fixups.data_offset;
    if (uint64_t(fixups.data_size) + kFixupSizeShortfall != list_bytes)
        return fail(c, fixups.record_offset + kRecordSize, segment_field(fixups, "data size"),
                    format_message("is 0x%x, but the fix-up lists take 0x%zx bytes, so it must be 0x%zx (4 less)",
                                   fixups.data_size, list_bytes, list_bytes - kFixupSizeShortfall));
    c.out.layout.fixups_offset = fixups.data_offset;
    c.out.layout.fixups_end = uint32_t(at);
    return true;
}

// --- the header's references into the segments ----------------------------------
bool check_const_text(Context& c, size_t at, const std::string& field, uint32_t offset, ByteView const_data) {
    if (offset >= const_data.size)
        return fail(c, at, field,
                    format_message("is const offset 0x%x, outside the const data (0x%zx bytes)", offset,
                                   const_data.size));
    if (std::memchr(const_data.data + offset, 0, const_data.size - offset) == nullptr)
        return fail(c, at, field,
                    format_message("is const offset 0x%x, whose text has no NUL inside the const data", offset));
    return true;
}

bool check_header_references(Context& c) {
    const SegmentPlacement& const_segment = c.out.layout.chain[c.segment[kConst]];
    const SegmentPlacement& code = c.out.layout.chain[c.segment[kCode]];
    const ByteView const_data = data_of(c, const_segment);

    if (c.const_record_again != const_segment.record_offset)
        return fail(c, kHeaderConstRecordAgain, "second const record offset",
                    format_message("is 0x%x, but the const record is at 0x%x", c.const_record_again,
                                   const_segment.record_offset));

    const std::vector<DllCommand>& commands = c.out.image.dll_commands;
    for (size_t i = 0; i < commands.size(); ++i) {
        if (!check_const_text(c, kHeaderFixedSize + 4 * i, format_message("DLL command %zu library name", i),
                              commands[i].library_name, const_data))
            return false;
        if (!check_const_text(c, kHeaderFixedSize + 4 * (commands.size() + i),
                              format_message("DLL command %zu function name", i), commands[i].function_name,
                              const_data))
            return false;
    }

    // A code segment without data has size 0, so no entry lies inside it.
    if (c.entry < code.data_offset || c.entry - code.data_offset >= code.data_size)
        return fail(c, kHeaderEntry, "ImageEntry offset",
                    format_message("is 0x%x, outside the code data (0x%x bytes at 0x%x)", c.entry, code.data_size,
                                   code.data_offset));
    c.out.image.entry_offset = c.entry - code.data_offset;
    return true;
}

void copy_data(Context& c, size_t segment, std::vector<uint8_t>& to) {
    const ByteView data = data_of(c, c.out.layout.chain[c.segment[segment]]);
    to.assign(data.data, data.data + data.size);
}

}  // namespace

Result<ReadImage> read_image(ByteView bytes) {
    Context c(bytes);
    const bool ok = read_header(c) && read_library_list(c) && walk_segment_chain(c) && find_segments(c) &&
                    read_relocations(c) && read_fixups(c) && check_header_references(c);
    if (!ok) return Result<ReadImage>::failure(c.r.error());

    // From here on every piece is known to lie inside the input.
    copy_data(c, kConst, c.out.image.const_data);
    copy_data(c, kForm, c.out.image.form_data);
    copy_data(c, kHelp, c.out.image.help_data);
    copy_data(c, kCode, c.out.image.code);
    return Result<ReadImage>::success(std::move(c.out));
}

}  // namespace picx::image
