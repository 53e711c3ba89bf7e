// The resource table of a PE image (PE32 or PE32+, any machine), read from
// the file's bytes alone: no file access here, so the reader is a pure
// function that tests and the fuzzer call directly.
//
// The table is a tree of three directory levels (type, name, language) whose
// leaves are data entries. Every offset and size is checked against the file
// and the section that holds it; what cannot be read is left out and named in
// one problem line, and everything else is still read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "platform/pictures/picture_rules.h"

namespace picx::peres {

// A type or a name: a 16-bit number, or a text (UTF-8 here, UTF-16 in the file).
struct ResourceId {
    bool named = false;
    uint16_t number = 0;
    std::string name;

    static ResourceId of(uint16_t n) { return ResourceId{false, n, std::string()}; }
    static ResourceId of(std::string s) { return ResourceId{true, 0, std::move(s)}; }
    bool operator==(const ResourceId& o) const {
        return named == o.named && (named ? name == o.name : number == o.number);
    }
    bool operator!=(const ResourceId& o) const { return !(*this == o); }
};

// The number or the name as text, for messages and listings.
std::string id_text(const ResourceId& id);
// "bitmap", or "resource of type 10"; plural: "bitmaps", "resources of type 10".
std::string type_word(const ResourceId& type, bool plural = false);

enum ResourceType : uint16_t {
    kCursorImage = 1,
    kBitmap = 2,
    kIconImage = 3,
    kCursorGroup = 12,
    kIconGroup = 14,
};

struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint64_t file_offset = 0;  // where its bytes start in the file
    ByteView bytes;            // inside the file that was read
};

struct ResourceTable {
    std::vector<Resource> resources;  // in the tree's order
    std::vector<std::string> problems;
    uint64_t file_size = 0;
    // Bytes of alignment that may follow each resource's data inside its
    // stated size (NE sizes count in alignment units); 0 for PE.
    uint32_t padding = 0;
};

// True when the bytes start like a PE image (DOS header pointing at "PE\0\0").
bool is_pe_image(ByteView file);

// The resources of a PE image. A failure means the bytes are no PE image
// picx can read (the message says why); a PE image without resources gives an
// empty table. `work`, when given, counts one step for each directory entry
// read; once it is spent the walk stops, keeps what it read and says so in
// one problem line.
Result<ResourceTable> read_resource_table(ByteView file, pictures::WalkBound* work = nullptr);

}  // namespace picx::peres
