// Builds the small PE images of pe_builder.h: DOS header, PE signature, COFF
// header, optional header (PE32 or PE32+), one section ".rsrc" at RVA 0x1000
// and file offset 0x200 holding the tree, the names and the data.
#include "tests/platform/peres/pe_builder.h"

#include <cstring>
#include <map>

namespace picx::peres::testing {
namespace {

// Offsets come in three kinds here. Tree offsets count from the section's start, file offsets add
// kSectionAt, and RVAs add kSectionRva: tree offset 0x80 is file offset 0x280 and RVA 0x1080.
// Directory entries store tree offsets, data entries store RVAs.
constexpr uint32_t kSectionRva = 0x1000, kSectionAt = 0x200;

// Resources with equal type, name and language are not merged: each index gets its own language
// entry.
struct NameNode {
    ResourceId name;
    std::vector<size_t> resources;  // indexes, one per language
};
struct TypeNode {
    ResourceId type;
    std::vector<NameNode> names;
};

// Overwrites in place and never grows the buffer, so all four bytes from `at` must already exist.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { store_u32le(&b[at], v); }
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

}  // namespace

void BuiltPe::put_u32(size_t at, uint32_t v) { put32(file, at, v); }
void BuiltPe::put_u16(size_t at, uint16_t v) { put16(file, at, v); }

// Works in two passes: the first groups the resources and fixes every offset, the second allocates
// the file once and fills it. Both must walk types, names and languages in the same order, or
// entries point at the wrong structures.
BuiltPe build_pe(const std::vector<FixtureResource>& resources, PeShape shape) {
    // Found by key, so that a table of 65,535 names builds in no time.
    std::vector<TypeNode> types;
    std::map<std::string, size_t> type_index;
    std::map<std::pair<size_t, std::string>, size_t> name_index;
    // The prefix keeps the name "16" ("s16") apart from the number 16 ("n16"), which would
    // otherwise share a directory.
    const auto key_of = [](const ResourceId& id) { return id.named ? "s" + id.name : "n" + std::to_string(id.number); };
    for (size_t i = 0; i < resources.size(); ++i) {
        const FixtureResource& r = resources[i];
        const auto t = type_index.emplace(key_of(r.type), types.size());
        if (t.second) types.push_back(TypeNode{r.type, {}});
        // Taken after the push_back above, which may move the nodes.
        TypeNode& type = types[t.first->second];
        // The type's index is part of the key, so name 1 under two types stays two nodes.
        const auto n = name_index.emplace(std::make_pair(t.first->second, key_of(r.name)), type.names.size());
        if (n.second) type.names.push_back(NameNode{r.name, {}});
        type.names[n.first->second].resources.push_back(i);
    }

    // Tree offsets: root, name directories, language directories, data
    // entries, names, then the data.
    uint32_t at = 16 + 8 * uint32_t(types.size());
    // A directory is a 16-byte header and 8 bytes per entry. One type with two names of one
    // language each: the name directory is at 24, the language directories at 56 and 80, the data
    // entries at 104.
    std::vector<uint32_t> name_dirs, language_dirs;
    for (const TypeNode& t : types) {
        name_dirs.push_back(at);
        at += 16 + 8 * uint32_t(t.names.size());
    }
    for (const TypeNode& t : types) {
        for (const NameNode& n : t.names) {
            language_dirs.push_back(at);
            at += 16 + 8 * uint32_t(n.resources.size());
        }
    }
    const uint32_t data_entries_at = at;
    at += 16 * uint32_t(resources.size());
    // A stored name is a 2-byte length and two bytes per character, so "MUI" takes 8 bytes; a
    // number takes none, since it sits in the entry itself.
    auto string_size = [](const ResourceId& id) { return id.named ? 2 + 2 * uint32_t(id.name.size()) : 0; };
    for (const TypeNode& t : types) {
        at += string_size(t.type);
        for (const NameNode& n : t.names) at += string_size(n.name);
    }
    at = (at + 3) & ~3u;
    std::vector<uint32_t> data_offsets(resources.size());
    for (size_t i = 0; i < resources.size(); ++i) {
        data_offsets[i] = at;
        // Padding moves only the next resource; the data entry later stores the unpadded size.
        at += (uint32_t(resources[i].bytes.size()) + 3) & ~3u;
    }
    const uint32_t section_size = at;

    BuiltPe pe;
    // Both sizes end in 16 data directories of 8 bytes: 96 + 128 = 224 and 112 + 128 = 240.
    const uint32_t optional_size = shape.pe32_plus ? 240 : 224;
    const uint32_t directories_at = shape.pe32_plus ? 112 : 96;
    // The zero fill supplies each field not written below.
    pe.file.assign(kSectionAt + section_size, 0);
    std::vector<uint8_t>& f = pe.file;
    f[0] = 'M';
    f[1] = 'Z';
    put32(f, 0x3C, 0x40);
    std::memcpy(&f[0x40], "PE\0\0", 4);
    put16(f, 0x44, shape.machine);
    put16(f, 0x46, 1);
    put16(f, 0x54, uint16_t(optional_size));
    put16(f, 0x56, 0x2102);
    pe.optional_header_at = 0x58;
    put16(f, 0x58, shape.pe32_plus ? 0x20B : 0x10B);
    put32(f, 0x58 + directories_at - 4, 16);
    // Directory index 2, the resource table: two 8-byte entries come before it.
    put32(f, 0x58 + directories_at + 16, kSectionRva);
    put32(f, 0x58 + directories_at + 20, section_size);
    pe.section_header_at = 0x58 + optional_size;
    std::memcpy(&f[pe.section_header_at], ".rsrc", 5);
    put32(f, pe.section_header_at + 8, section_size);
    put32(f, pe.section_header_at + 12, kSectionRva);
    put32(f, pe.section_header_at + 16, section_size);
    put32(f, pe.section_header_at + 20, kSectionAt);
    pe.tree_at = kSectionAt;
    pe.section_rva = kSectionRva;

    // Sized up front because the loop below goes in tree order but stores by the caller's index.
    pe.data_entry_at.resize(resources.size());
    pe.data_at.resize(resources.size());
    pe.name_entry_at.resize(resources.size());
    pe.type_entry_at.resize(resources.size());
    pe.name_dir_at.resize(resources.size());
    pe.language_dir_at.resize(resources.size());

    uint32_t strings_at = data_entries_at + 16 * uint32_t(resources.size());
    // Has a side effect: each call with a name writes that string and advances strings_at, so it
    // must run once per entry. The high bit marks an offset to a string rather than a number.
    auto key = [&](const ResourceId& id) -> uint32_t {
        if (!id.named) return id.number;
        const uint32_t s = strings_at;
        put16(f, kSectionAt + s, uint16_t(id.name.size()));
        // The cast to uint8_t stops a byte such as 0xE5 from being sign-extended to 0xFFE5 where
        // char is signed.
        for (size_t i = 0; i < id.name.size(); ++i) put16(f, kSectionAt + s + 2 + 2 * i, uint8_t(id.name[i]));
        strings_at += 2 + 2 * uint32_t(id.name.size());
        return 0x80000000u | s;
    };
    auto directory = [&](uint32_t dir_at, const std::vector<bool>& named) {
        uint16_t n = 0;
        for (bool b : named) n = uint16_t(n + (b ? 1 : 0));
        put16(f, kSectionAt + dir_at + 12, n);
        put16(f, kSectionAt + dir_at + 14, uint16_t(named.size() - n));
    };

    std::vector<bool> type_named;
    for (const TypeNode& t : types) type_named.push_back(t.type.named);
    directory(0, type_named);
    size_t language_dir = 0;
    uint32_t next_data_entry = data_entries_at;
    for (size_t ti = 0; ti < types.size(); ++ti) {
        const TypeNode& t = types[ti];
        const uint32_t type_entry = 16 + 8 * uint32_t(ti);
        put32(f, kSectionAt + type_entry, key(t.type));
        put32(f, kSectionAt + type_entry + 4, 0x80000000u | name_dirs[ti]);
        std::vector<bool> name_named;
        for (const NameNode& n : t.names) name_named.push_back(n.name.named);
        directory(name_dirs[ti], name_named);
        for (size_t ni = 0; ni < t.names.size(); ++ni, ++language_dir) {
            const NameNode& n = t.names[ni];
            const uint32_t name_entry = name_dirs[ti] + 16 + 8 * uint32_t(ni);
            put32(f, kSectionAt + name_entry, key(n.name));
            put32(f, kSectionAt + name_entry + 4, 0x80000000u | language_dirs[language_dir]);
            directory(language_dirs[language_dir], std::vector<bool>(n.resources.size(), false));
            for (size_t li = 0; li < n.resources.size(); ++li) {
                const size_t r = n.resources[li];
                const uint32_t language_entry = language_dirs[language_dir] + 16 + 8 * uint32_t(li);
                put32(f, kSectionAt + language_entry, resources[r].language);
                // No high bit here, unlike the two levels above: this offset leads to a data
                // entry, not to another directory.
                put32(f, kSectionAt + language_entry + 4, next_data_entry);
                put32(f, kSectionAt + next_data_entry, kSectionRva + data_offsets[r]);
                put32(f, kSectionAt + next_data_entry + 4, uint32_t(resources[r].bytes.size()));
                // An empty last resource has its offset at the very end of the file, where f has
                // no element to take the address of.
                if (!resources[r].bytes.empty()) {
                    std::memcpy(&f[kSectionAt + data_offsets[r]], resources[r].bytes.data(), resources[r].bytes.size());
                }
                pe.data_entry_at[r] = kSectionAt + next_data_entry;
                pe.data_at[r] = kSectionAt + data_offsets[r];
                // Resources that share a name or type get the same offsets here, so damage at one
                // of them reaches all that share it.
                pe.name_entry_at[r] = kSectionAt + name_entry;
                pe.type_entry_at[r] = kSectionAt + type_entry;
                pe.name_dir_at[r] = kSectionAt + name_dirs[ti];
                pe.language_dir_at[r] = kSectionAt + language_dirs[language_dir];
                next_data_entry += 16;
            }
        }
    }
    return pe;
}

}  // namespace picx::peres::testing
