// Small PE images with a resource section, built field by field for the
// resource reader's tests and its fuzz corpus: PE32 or PE32+, any machine,
// and the offsets of the structures a test then damages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/peres/resource_table.h"

namespace picx::peres::testing {

struct FixtureResource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    std::vector<uint8_t> bytes;
};

struct BuiltPe {
    std::vector<uint8_t> file;
    size_t optional_header_at = 0;
    size_t section_header_at = 0;
    size_t tree_at = 0;  // file offset of the root directory
    uint32_t section_rva = 0;
    // File offsets, in the order the resources were given.
    std::vector<size_t> data_entry_at;   // the 16-byte data entry
    std::vector<size_t> data_at;         // the resource's bytes
    std::vector<size_t> name_entry_at;   // the 8-byte entry naming it in its type's directory
    std::vector<size_t> type_entry_at;   // the 8-byte entry of its type in the root
    std::vector<size_t> name_dir_at;     // its type's directory of names
    std::vector<size_t> language_dir_at; // its name's directory of languages

    void put_u32(size_t at, uint32_t v);
    void put_u16(size_t at, uint16_t v);
    // The tree offset (as stored in entries) of a file offset inside the tree.
    uint32_t tree_offset(size_t file_at) const { return static_cast<uint32_t>(file_at - tree_at); }
};

struct PeShape {
    bool pe32_plus = false;
    uint16_t machine = 0x014C;
};

// Resources with the same type share a name directory, with the same type and
// name a language directory, as a linker lays them out.
BuiltPe build_pe(const std::vector<FixtureResource>& resources, PeShape shape = PeShape());

inline std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace picx::peres::testing
