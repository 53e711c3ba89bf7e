// Lays out the resource tree and writes the COFF object; the layout is in
// resource_object.h. Every offset is fixed before the first byte is written.
#include "tools/resources/resource_object.h"

#include <algorithm>

#include "format/bytes.h"

namespace picx::resources {
namespace {

constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kDirectorySize = 16;  // header of one resource directory
constexpr uint32_t kDirectoryEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
constexpr uint32_t kRelocationSize = 10;
constexpr uint32_t kDataAlignment = 8;

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kFile32BitMachine = 0x0100;
constexpr uint32_t kSectionFlags = 0x00000040     // initialised data
                                   | 0x00300000   // 4-byte alignment
                                   | 0x40000000;  // readable
constexpr uint16_t kRelocationImageRelative = 0x0007;  // IMAGE_REL_I386_DIR32NB
constexpr uint32_t kSubdirectory = 0x80000000;         // entry points at a directory, not a data entry
constexpr uint8_t kStorageStatic = 3;

uint32_t align_up(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Where everything in the .rsrc section goes. The resources are sorted by
// type, then id; a type's resources are consecutive.
struct Layout {
    std::vector<uint16_t> types;          // distinct, ascending
    std::vector<size_t> first_of_type;    // index of each type's first resource, plus the end
    std::vector<uint32_t> type_directory; // per type
    std::vector<uint32_t> language_directory, data_entry, data;  // per resource
    uint32_t section_size = 0;
};

Layout lay_out(const std::vector<Resource>& resources) {
    Layout l;
    for (size_t i = 0; i < resources.size(); ++i) {
        if (i == 0 || resources[i].type != resources[i - 1].type) {
            l.types.push_back(resources[i].type);
            l.first_of_type.push_back(i);
        }
    }
    l.first_of_type.push_back(resources.size());

    uint32_t at = kDirectorySize + kDirectoryEntrySize * uint32_t(l.types.size());
    for (size_t t = 0; t < l.types.size(); ++t) {
        l.type_directory.push_back(at);
        at += kDirectorySize + kDirectoryEntrySize * uint32_t(l.first_of_type[t + 1] - l.first_of_type[t]);
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        l.language_directory.push_back(at);
        at += kDirectorySize + kDirectoryEntrySize;
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        l.data_entry.push_back(at);
        at += kDataEntrySize;
    }
    for (const Resource& r : resources) {
        at = align_up(at, kDataAlignment);
        l.data.push_back(at);
        at += uint32_t(r.data.size());
    }
    l.section_size = align_up(at, kDataAlignment);
    return l;
}

void put_directory(ByteWriter& w, uint16_t id_entries) {
    w.u32(0);  // characteristics
    w.u32(0);  // time stamp: none, so that the output depends on its input only
    w.u16(0);  // major and minor version
    w.u16(0);
    w.u16(0);  // named entries: picx uses numeric ids only
    w.u16(id_entries);
}

void put_section(ByteWriter& w, const std::vector<Resource>& resources, const Layout& l) {
    put_directory(w, uint16_t(l.types.size()));
    for (size_t t = 0; t < l.types.size(); ++t) {
        w.u32(l.types[t]);
        w.u32(kSubdirectory | l.type_directory[t]);
    }
    for (size_t t = 0; t < l.types.size(); ++t) {
        put_directory(w, uint16_t(l.first_of_type[t + 1] - l.first_of_type[t]));
        for (size_t i = l.first_of_type[t]; i < l.first_of_type[t + 1]; ++i) {
            w.u32(resources[i].id);
            w.u32(kSubdirectory | l.language_directory[i]);
        }
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        put_directory(w, 1);
        w.u32(kResourceLanguage);
        w.u32(l.data_entry[i]);
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        w.u32(l.data[i]);  // section-relative until the relocation makes it image-relative
        w.u32(uint32_t(resources[i].data.size()));
        w.u32(kResourceCodePage);
        w.u32(0);
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        w.zeros(l.data[i] - w.size());
        w.raw(resources[i].data);
    }
    w.zeros(l.section_size - w.size());
}

}  // namespace

std::vector<uint8_t> write_resource_object(std::vector<Resource> resources) {
    std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
        return a.type != b.type ? a.type < b.type : a.id < b.id;
    });
    const Layout layout = lay_out(resources);
    const uint32_t section_at = kFileHeaderSize + kSectionHeaderSize;
    const uint32_t relocations_at = section_at + layout.section_size;
    const uint16_t relocation_count = uint16_t(resources.size());
    const uint32_t symbols_at = relocations_at + kRelocationSize * relocation_count;
    // From here on the layout is fixed.

    ByteWriter w;
    w.u16(kMachineI386);
    w.u16(1);  // sections
    w.u32(0);  // time stamp
    w.u32(symbols_at);
    w.u32(2);  // symbols: the section symbol and its auxiliary record
    w.u16(0);  // optional header size: none in an object
    w.u16(kFile32BitMachine);

    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    w.raw(ByteView(reinterpret_cast<const uint8_t*>(name), sizeof name));
    w.u32(0);  // virtual size and address: set by the linker
    w.u32(0);
    w.u32(layout.section_size);
    w.u32(section_at);
    w.u32(relocations_at);
    w.u32(0);  // line numbers: none
    w.u16(relocation_count);
    w.u16(0);
    w.u32(kSectionFlags);

    ByteWriter section;
    put_section(section, resources, layout);
    w.raw(section.bytes());

    for (size_t i = 0; i < resources.size(); ++i) {
        w.u32(layout.data_entry[i]);  // the data entry's offset field
        w.u32(0);                     // symbol 0: .rsrc
        w.u16(kRelocationImageRelative);
    }

    w.raw(ByteView(reinterpret_cast<const uint8_t*>(name), sizeof name));
    w.u32(0);   // value
    w.u16(1);   // section number
    w.u16(0);   // type
    w.u8(kStorageStatic);
    w.u8(1);    // one auxiliary record follows
    w.u32(layout.section_size);  // auxiliary section record: length,
    w.u16(relocation_count);     // relocations,
    w.u16(0);                    // line numbers,
    w.u32(0);                    // checksum,
    w.u16(0);                    // COMDAT number and selection: unused
    w.u8(0);
    w.zeros(3);

    w.u32(4);  // string table: its size field only
    return w.take();
}

}  // namespace picx::resources
