// The resource object: picx.exe's resources as a 32-bit COFF object file with
// one .rsrc section, which the Windows build links into the executable.
//
// The object at a glance (all integers little-endian):
//
//   file header       20 bytes: i386, one section, symbol table after the relocations
//   section header    40 bytes: ".rsrc", initialised read-only data
//   .rsrc data        the resource tree, then the resources' bytes (8-aligned):
//     root directory      one entry per type, ascending ids
//     type directories    one entry per resource id, ascending
//     language dirs       one entry each, language 0x0804
//     data entries        16 bytes: offset, size, code page 1252, 0
//     resource bytes
//   relocations       one per data entry: its offset field is relative to the
//                     section and becomes an image-relative address when linked
//   symbol table      the section symbol ".rsrc" with its auxiliary record
//   string table      empty (its 4-byte size only)
#pragma once

#include <cstdint>
#include <vector>

namespace picx::resources {

constexpr uint16_t kResourceLanguage = 0x0804;  // Chinese (PRC), on every resource
constexpr uint32_t kResourceCodePage = 1252;    // in every data entry

constexpr uint16_t kTypeIcon = 3;        // RT_ICON
constexpr uint16_t kTypeGroupIcon = 14;  // RT_GROUP_ICON
constexpr uint16_t kTypeVersion = 16;    // RT_VERSION

struct Resource {
    uint16_t type;
    uint16_t id;
    std::vector<uint8_t> data;
};

// The object for these resources; each (type, id) pair must occur once. Their
// order does not matter: the tree is sorted as the format requires.
std::vector<uint8_t> write_resource_object(std::vector<Resource> resources);

}  // namespace picx::resources
