// The test reader of Windows resources; see resource_reader.h.
//
// The resource tree has three levels of directories (type, id, language) and
// then data entries. Offsets inside the tree are relative to its start; a data
// entry's first field locates the resource's bytes: an image-relative address
// in an executable, and in an object a section offset that a DIR32NB
// relocation turns into one at link time.
#include "tests/tools/resources/resource_reader.h"

#include <functional>

namespace picx::resource_check {
namespace {

// Turns the resource tree of a 32-bit x86 executable or object into a flat list of resources, and
// decodes icon groups, icon images, UTF-16 text and version blocks from raw bytes. read_resources
// picks the container reader, which finds the section table and the tree and hands walk_tree a
// Locate callback, because the two containers store a resource's position differently. The
// decoders further down need no container, only a view of the bytes. Reads go through a ByteReader
// that remembers failure, so code often reads several fields and then tests failed() once; values
// read before that test must not be trusted.
constexpr uint32_t kSubdirectory = 0x80000000;
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kRelocationImageRelative = 0x0007;
constexpr uint32_t kDirectoryHeader = 16, kDirectoryEntry = 8;
constexpr uint32_t kSectionHeader = 40, kRelocation = 10, kSymbol = 18;

// T has to be named at each call, since a message alone cannot tell the compiler which Result to
// build.
template <typename T>
Result<T> fail(std::string message) {
    return Result<T>::failure(std::move(message));
}

// The section header fields that the container readers need. raw_at and relocations_at are offsets
// from the start of the file, while virtual_address is compared with image-relative addresses.
struct Section {
    std::string name;
    uint32_t virtual_size, virtual_address, raw_size, raw_at, relocations_at;
    uint16_t relocation_count;
};

// Reads count headers starting at file offset at. Problems are recorded in r and not returned, so
// the caller must test r.failed() before using the list, which is empty when the table does not
// fit.
std::vector<Section> read_sections(ByteReader& r, uint32_t at, uint16_t count) {
    std::vector<Section> sections;
    if (!r.contains(at, uint64_t(count) * kSectionHeader)) {
        r.fail_at(at, "section table", format_message("%u sections do not fit", count));
        return sections;
    }
    for (uint16_t i = 0; i < count; ++i, at += kSectionHeader) {
        Section s;
        const ByteView name = r.span(at, 8, "section name");
        s.name.assign(reinterpret_cast<const char*>(name.data), name.size);
        // A name shorter than eight bytes is padded with NULs, and one of exactly eight has no
        // terminator, so the cut is made only where a NUL exists. The bytes ".rsrc" plus three
        // NULs become the five-character name that read_object compares.
        s.name.resize(s.name.find('\0') == std::string::npos ? s.name.size() : s.name.find('\0'));
        s.virtual_size = r.u32(at + 8, "section virtual size");
        s.virtual_address = r.u32(at + 12, "section address");
        s.raw_size = r.u32(at + 16, "section raw size");
        s.raw_at = r.u32(at + 20, "section raw data offset");
        s.relocations_at = r.u32(at + 24, "section relocation offset");
        s.relocation_count = r.u16(at + 32, "section relocation count");
        sections.push_back(s);
    }
    return sections;
}

// Locates a resource's bytes from its data entry; set up per container kind.
// Arguments: the data entry's offset in the tree, its first field and size.
using Locate = std::function<Result<ByteView>(uint32_t entry_at, uint32_t stored, uint32_t size)>;

// target still carries the kSubdirectory bit here; follow checks and removes it.
struct DirectoryEntry {
    uint32_t id, target;
};

// Reads the directory at tree offset at, a 16-byte header followed by 8-byte entries. Errors go
// into tree and the returned list may then be partial, so callers must test tree.failed() before
// going deeper. level only names the directory in messages.
std::vector<DirectoryEntry> read_directory(ByteReader& tree, uint32_t at, const char* level) {
    std::vector<DirectoryEntry> entries;
    const uint16_t named = tree.u16(at + 12, "directory named-entry count");
    const uint16_t ids = tree.u16(at + 14, "directory id-entry count");
    if (tree.failed()) return entries;
    if (named != 0) {
        tree.fail_at(at, level, format_message("%u named entries; resources must have numeric ids", named));
        return entries;
    }
    // The sum and product are widened to 64 bits so that a large offset cannot wrap and pass the
    // check. With at = 0x18 and 2 ids, the 16 bytes from 0x28 must lie in the tree.
    if (!tree.contains(uint64_t(at) + kDirectoryHeader, uint64_t(ids) * kDirectoryEntry)) {
        tree.fail_at(at, level, format_message("%u entries run past the end of the tree", ids));
        return entries;
    }
    for (uint32_t i = 0; i < ids; ++i) {
        const uint32_t entry_at = at + kDirectoryHeader + i * kDirectoryEntry;
        const DirectoryEntry e = {tree.u32(entry_at, "directory entry id"), tree.u32(entry_at + 4, "directory entry target")};
        if (e.id > 0xFFFF) {
            // A number above 0xFFFF includes the case of a set high bit, which marks an offset to
            // a name string and not an id.
            tree.fail_at(entry_at, level, format_message("id 0x%x is not a 16-bit number", e.id));
        } else if (!entries.empty() && e.id <= entries.back().id) {
            // The order is strict, so a repeated id is refused as well as a smaller one: 3 after 3
            // fails just as 2 after 3 does.
            tree.fail_at(entry_at, level, format_message("id %u does not follow %u in ascending order", e.id, entries.back().id));
        }
        entries.push_back(e);
    }
    return entries;
}

// Follows an entry that must lead to a directory (or, for want_directory
// false, to a data entry) and returns the target's tree offset.
uint32_t follow(ByteReader& tree, const DirectoryEntry& e, bool want_directory, const char* level) {
    // The high bit tells the two kinds of target apart: 0x80000018 leads to a directory at 0x18,
    // while 0x48 leads to a data entry at 0x48. On a mismatch an offset is still returned, so the
    // caller relies on tree.failed() to stop.
    if (((e.target & kSubdirectory) != 0) != want_directory) {
        tree.fail(format_message("%s entry %u: leads to a %s where a %s belongs", level, e.id,
                                 want_directory ? "data entry" : "directory", want_directory ? "directory" : "data entry"));
    }
    return e.target & ~kSubdirectory;
}

// Visits type, id and language directories in nested loops and emits one FoundResource per
// language entry, in tree order. Tree errors are collected in the reader and reported at the end,
// whereas a locate error returns at once with the type and id added to its message.
Result<std::vector<FoundResource>> walk_tree(ByteView tree_bytes, const Locate& locate) {
    ByteReader tree(tree_bytes);
    std::vector<FoundResource> found;
    // Directories could share subdirectories and so multiply the resources
    // found; a sound tree has at most one resource per 8-byte entry.
    const size_t most_resources = tree_bytes.size / kDirectoryEntry;
    for (const DirectoryEntry& type : read_directory(tree, 0, "type directory")) {
        const uint32_t ids_at = follow(tree, type, true, "type");
        // After a failure an empty list stands in for the directory, so an offset that follow
        // could not vouch for is not read as one.
        for (const DirectoryEntry& id : tree.failed() ? std::vector<DirectoryEntry>() : read_directory(tree, ids_at, "id directory")) {
            const uint32_t languages_at = follow(tree, id, true, "id");
            for (const DirectoryEntry& lang : tree.failed() ? std::vector<DirectoryEntry>()
                                                            : read_directory(tree, languages_at, "language directory")) {
                const uint32_t entry_at = follow(tree, lang, false, "language");
                if (found.size() == most_resources) tree.fail("resource tree: more resources than entries");
                FoundResource r;
                r.type = type.id;
                r.id = id.id;
                r.language = lang.id;
                const uint32_t stored = tree.u32(entry_at, "data entry offset");
                const uint32_t size = tree.u32(entry_at + 4, "data entry size");
                r.code_page = tree.u32(entry_at + 8, "data entry code page");
                r.reserved = tree.u32(entry_at + 12, "data entry reserved field");
                // This test must come before locate, which would otherwise be given an address and
                // size from failed reads. It also stops the walk when the resource limit above has
                // been reached.
                if (tree.failed()) break;
                auto bytes = locate(entry_at, stored, size);
                if (!bytes) return fail<std::vector<FoundResource>>(format_message(
                                    "resource type %u id %u: %s", type.id, id.id, bytes.error().c_str()));
                // The bytes are copied out of the view, so the result does not depend on the file
                // buffer staying alive.
                r.bytes.assign(bytes.value().data, bytes.value().data + bytes.value().size);
                found.push_back(std::move(r));
            }
        }
    }
    if (tree.failed()) return fail<std::vector<FoundResource>>("resource tree: " + tree.error());
    return Result<std::vector<FoundResource>>::success(std::move(found));
}

// Goes from the DOS header to the PE signature, COFF header, optional header and section table,
// each located from the one before, then maps image-relative addresses to file bytes through the
// sections.
Result<std::vector<FoundResource>> read_executable(ByteView file) {
    ByteReader r(file);
    const uint32_t pe_at = r.u32(0x3C, "DOS header's PE offset");
    const uint32_t signature = r.u32(pe_at, "PE signature");
    // failed() is tested first so that a file too short to hold a signature gets the reader's own
    // error and not this message.
    if (!r.failed() && signature != 0x00004550) return fail<std::vector<FoundResource>>("no PE signature");
    const uint32_t coff_at = pe_at + 4;
    const uint16_t machine = r.u16(coff_at, "machine");
    const uint16_t section_count = r.u16(coff_at + 2, "section count");
    const uint16_t optional_size = r.u16(coff_at + 16, "optional header size");
    const uint32_t optional_at = coff_at + 20;
    const uint16_t magic = r.u16(optional_at, "optional header magic");
    const uint32_t directory_count = r.u32(optional_at + 92, "data directory count");
    if (r.failed()) return fail<std::vector<FoundResource>>(r.error());
    // The offsets 92 and 96 used for the data directories hold only for the PE32 layout, which
    // magic 0x10B identifies. The directory count was read above but is not relied on until this
    // check has passed.
    if (machine != kMachineI386 || magic != 0x10B) return fail<std::vector<FoundResource>>("not a 32-bit x86 PE executable");
    // The resource directory is slot 2, so at least three slots must be declared and the optional
    // header must reach 96 + 24 = 120 bytes. Its address field is then at 96 + 16 = 112.
    if (directory_count < 3 || 96 + 3 * 8 > optional_size) return fail<std::vector<FoundResource>>("no resource directory slot");
    const uint32_t tree_rva = r.u32(optional_at + 96 + 2 * 8, "resource directory address");
    const uint32_t tree_size = r.u32(optional_at + 96 + 2 * 8 + 4, "resource directory size");
    // The section table starts where the optional header ends, so its position comes from the
    // declared size and not from a fixed length.
    const std::vector<Section> sections = read_sections(r, optional_at + optional_size, section_count);
    if (r.failed()) return fail<std::vector<FoundResource>>(r.error());
    if (tree_rva == 0 || tree_size == 0) return fail<std::vector<FoundResource>>("the executable has no resources");

    // The bytes of [rva, rva + size) in the file, if one section holds them whole.
    auto map = [&](uint32_t rva, uint32_t size) -> Result<ByteView> {
        for (const Section& s : sections) {
            if (rva < s.virtual_address) continue;
            const uint64_t into = uint64_t(rva) - s.virtual_address;
            // The limit is the raw size, not the virtual size, because a section's zero-filled
            // tail has no bytes in the file. For a section at 0x3000 with raw data of 0x200 bytes
            // at 0x800, address 0x3010 gives into = 0x10 and file offset 0x810.
            if (into + size > s.raw_size) continue;
            if (!r.contains(uint64_t(s.raw_at) + into, size)) return fail<ByteView>("section data runs past the end of the file");
            return Result<ByteView>::success(ByteView(file.data + s.raw_at + into, size));
        }
        return fail<ByteView>(format_message("address 0x%x + 0x%x lies in no section's data", rva, size));
    };
    auto tree = map(tree_rva, tree_size);
    if (!tree) return fail<std::vector<FoundResource>>("resource directory: " + tree.error());
    // A data entry stores an image-relative address, not a tree offset, so it goes through the
    // same map as the tree itself. The entry's own offset is not needed here.
    return walk_tree(tree.value(), [&](uint32_t, uint32_t stored, uint32_t size) { return map(stored, size); });
}

// An object starts directly with the COFF header. Its resource addresses are not final yet, so
// each one is resolved through the relocation that the linker would apply.
Result<std::vector<FoundResource>> read_object(ByteView file) {
    ByteReader r(file);
    const uint16_t machine = r.u16(0, "machine");
    const uint16_t section_count = r.u16(2, "section count");
    const uint32_t symbols_at = r.u32(8, "symbol table offset");
    const uint32_t symbol_count = r.u32(12, "symbol count");
    const uint16_t optional_size = r.u16(16, "optional header size");
    if (r.failed()) return fail<std::vector<FoundResource>>(r.error());
    if (machine != kMachineI386) return fail<std::vector<FoundResource>>("neither a PE executable nor an i386 object");
    const std::vector<Section> sections = read_sections(r, 20 + uint32_t(optional_size), section_count);
    if (r.failed()) return fail<std::vector<FoundResource>>(r.error());

    // An index equal to sections.size() means not found. The index is kept, not just the section,
    // because the symbol check below needs the section's number. If several sections have this
    // exact name, the last one is used.
    size_t rsrc = sections.size();
    for (size_t i = 0; i < sections.size(); ++i) {
        if (sections[i].name == ".rsrc") rsrc = i;
    }
    if (rsrc == sections.size()) return fail<std::vector<FoundResource>>("the object has no .rsrc section");
    const Section& s = sections[rsrc];
    const ByteView data = r.span(s.raw_at, s.raw_size, ".rsrc data");
    // Checking the whole relocation table once here lets the loop in locate read its entries
    // without testing for failure each time.
    if (!r.contains(s.relocations_at, uint64_t(s.relocation_count) * kRelocation)) {
        return fail<std::vector<FoundResource>>(".rsrc relocations run past the end of the object");
    }
    if (r.failed()) return fail<std::vector<FoundResource>>(r.error());

    // Each data entry's offset field needs an image-relative relocation
    // against a symbol of .rsrc itself; the symbol's value adds to the offset.
    auto locate = [&](uint32_t entry_at, uint32_t stored, uint32_t size) -> Result<ByteView> {
        for (uint16_t i = 0; i < s.relocation_count; ++i) {
            const uint32_t at = s.relocations_at + uint32_t(i) * kRelocation;
            // The tree begins at the start of .rsrc, so the data entry's tree offset can be
            // compared directly with the relocation's offset. The relocated field is the entry's
            // first one, which is why nothing is added.
            if (r.u32(at, "relocation offset") != entry_at) continue;
            const uint32_t symbol = r.u32(at + 4, "relocation symbol");
            const uint16_t type = r.u16(at + 8, "relocation type");
            if (type != kRelocationImageRelative) return fail<ByteView>(format_message("relocation type %u, not DIR32NB", type));
            if (symbol >= symbol_count) return fail<ByteView>(format_message("relocation symbol %u out of range", symbol));
            const uint32_t symbol_at = symbols_at + symbol * kSymbol;
            const uint32_t value = r.u32(symbol_at + 8, "symbol value");
            const uint16_t section_number = r.u16(symbol_at + 12, "symbol section");
            // The symbol table's extent was not checked beforehand, so a symbol outside the file
            // shows up only here, before its value and section are used.
            if (r.failed()) return fail<ByteView>(r.error());
            // COFF section numbers count from 1 while rsrc counts from 0: a .rsrc at index 1 must
            // be matched by section number 2.
            if (section_number != rsrc + 1) return fail<ByteView>("relocation symbol is not in .rsrc");
            // For a stored offset of 0x20 and a symbol value of 0x100 the data starts at 0x120 in
            // .rsrc. The 64-bit sum keeps large values from wrapping past the bounds check.
            const uint64_t offset = uint64_t(stored) + value;
            if (offset + size > data.size) return fail<ByteView>("data lies outside .rsrc");
            return Result<ByteView>::success(ByteView(data.data + offset, size));
        }
        return fail<ByteView>(format_message("data entry at 0x%x has no relocation", entry_at));
    };
    return walk_tree(data, locate);
}

}  // namespace

// An executable begins with the letters MZ; whatever does not, including a file under two bytes,
// goes to read_object, which tests its header reads and the machine number.
Result<std::vector<FoundResource>> read_resources(ByteView file) {
    if (file.size >= 2 && file.data[0] == 'M' && file.data[1] == 'Z') return read_executable(file);
    return read_object(file);
}

// Decodes the 6-byte header and the 14-byte entries that follow it. Reserved, type and entry
// fields are passed on unjudged, so their values are for the caller to check.
Result<IconGroup> read_icon_group(ByteView bytes) {
    ByteReader r(bytes);
    IconGroup group;
    group.reserved = r.u16(0, "group reserved field");
    group.type = r.u16(2, "group type");
    const uint16_t count = r.u16(4, "group count");
    // The size must match exactly, so trailing bytes are refused as well as missing ones. Three
    // entries need 6 + 3 * 14 = 48 bytes.
    if (!r.failed() && bytes.size != 6 + size_t(count) * 14) {
        return fail<IconGroup>(format_message("%u entries need %u bytes, the group has %zu", count, 6 + count * 14, bytes.size));
    }
    for (uint32_t i = 0, at = 6; i < count && !r.failed(); ++i, at += 14) {
        IconGroupEntry e;
        e.width = r.u8(at, "entry width");
        e.height = r.u8(at + 1, "entry height");
        e.colour_count = r.u8(at + 2, "entry colour count");
        e.reserved = r.u8(at + 3, "entry reserved field");
        e.planes = r.u16(at + 4, "entry planes");
        e.bit_count = r.u16(at + 6, "entry bit count");
        e.bytes = r.u32(at + 8, "entry byte size");
        e.id = r.u16(at + 12, "entry id");
        group.entries.push_back(e);
    }
    if (r.failed()) return fail<IconGroup>(r.error());
    return Result<IconGroup>::success(std::move(group));
}

// Decodes a bitmap icon into top-down arrays of size * size elements: palette indexes, colours and
// mask bits. The header is validated in full before the offsets are computed, since those are
// derived from its width, depth and colour count.
Result<IconImage> read_icon_image(ByteView bytes) {
    ByteReader r(bytes);
    IconImage image;
    image.header_size = r.u32(0, "header size");
    image.width = r.i32(4, "width");
    image.height = r.i32(8, "height");
    image.planes = r.u16(12, "planes");
    image.bit_count = r.u16(14, "bit count");
    image.compression = r.u32(16, "compression");
    image.size_image = r.u32(20, "image size");
    image.x_pixels_per_metre = r.i32(24, "horizontal resolution");
    image.y_pixels_per_metre = r.i32(28, "vertical resolution");
    image.colours_used = r.u32(32, "colours used");
    image.colours_important = r.u32(36, "important colours");
    if (r.failed()) return fail<IconImage>(r.error());
    // PNG data has no BITMAPINFOHEADER, so the fields read above would be meaningless. Testing for
    // it before they are judged gives a clear message.
    if (bytes.size >= 8 && bytes.data[1] == 'P' && bytes.data[2] == 'N' && bytes.data[3] == 'G') {
        return fail<IconImage>("the image is stored as PNG");
    }
    const int bits = image.bit_count;
    if (image.header_size != 40 || image.compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 32)) {
        return fail<IconImage>(format_message("not an uncompressed 1/4/8/32-bit BITMAPINFOHEADER image (header %u, "
                                              "compression %u, %d bits)", image.header_size, image.compression, bits));
    }
    // The header's height covers the colour rows and the mask rows together, so a 32 × 32 icon
    // states 64.
    if (image.width <= 0 || image.width > 256 || image.height != 2 * image.width) {
        return fail<IconImage>(format_message("%d × %d is not a square icon with its mask", image.width, image.height));
    }

    // The width is now known to be 1 to 256, so the row sizes below fit easily in 32 bits.
    const uint32_t size = uint32_t(image.width);
    // Zero colours used means a full table, such as 16 entries for 4 bits. A 32-bit image is taken
    // to have no table whatever the field says.
    const uint32_t table = bits <= 8 ? (image.colours_used != 0 ? image.colours_used : 1u << bits) : 0;
    // Rows are padded to whole 4-byte units. At 32 pixels and 4 bits a colour row is (128 + 31) /
    // 32 * 4 = 16 bytes and a mask row 4, so the expected total is 40 + 64 + 32 * 20 = 744.
    const uint32_t colour_row = (size * uint32_t(bits) + 31) / 32 * 4, mask_row = (size + 31) / 32 * 4;
    const uint64_t expected = 40 + 4 * uint64_t(table) + uint64_t(size) * (colour_row + mask_row);
    // Passing this bounds the table to 256 entries and fixes the image's exact length, which is
    // what makes the 32-bit offsets below sufficient.
    if ((bits <= 8 && table > (1u << bits)) || bytes.size != expected) {
        return fail<IconImage>(format_message("%u bytes, but its header implies %llu", unsigned(bytes.size),
                                              (unsigned long long)expected));
    }
    for (uint32_t i = 0; i < table; ++i) {
        const uint32_t at = 40 + 4 * i;
        // The file stores blue, green, red, reserved, and the braces reorder them to red first.
        // The same swap is made for 32-bit pixels, whose fourth byte is alpha.
        image.colour_table.push_back({r.u8(at + 2, "red"), r.u8(at + 1, "green"), r.u8(at, "blue"), r.u8(at + 3, "reserved")});
    }
    const uint32_t rows_at = 40 + 4 * table, mask_at = rows_at + size * colour_row;
    // For 32-bit images the indexes stay 0, as those pixels hold colours directly.
    image.indexes.assign(size_t(size) * size, 0);
    image.pixels.assign(size_t(size) * size, Colour{});
    image.transparent.assign(size_t(size) * size, false);
    for (uint32_t y = 0; y < size; ++y) {
        const uint32_t stored_row = size - 1 - y;  // rows are stored bottom first
        for (uint32_t x = 0; x < size; ++x) {
            const size_t i = size_t(y) * size + x;
            const uint32_t row_at = rows_at + stored_row * colour_row;
            if (bits == 32) {
                const uint32_t at = row_at + 4 * x;
                image.pixels[i] = {r.u8(at + 2, "red"), r.u8(at + 1, "green"), r.u8(at, "blue"), r.u8(at + 3, "alpha")};
            } else {
                const uint32_t bit = x * uint32_t(bits);
                const uint8_t byte = r.u8(row_at + bit / 8, "pixel");
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12, so
                // byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is the index.
                const uint8_t index = uint8_t((byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
                image.indexes[i] = index;
                // A table may be shorter than the depth allows: with 10 colours at 4 bits, indexes
                // 10 to 15 have no entry and would read past colour_table.
                if (index >= table) return fail<IconImage>(format_message("pixel %u,%u: index %u past the colour table", x, y, index));
                image.pixels[i] = image.colour_table[index];
            }
            const uint8_t mask = r.u8(mask_at + stored_row * mask_row + x / 8, "mask");
            // A set mask bit means transparent, again highest bit first: x = 10 is tested in byte
            // 1 after a shift of 5. The mask is read for 32-bit images too, independently of their
            // alpha.
            image.transparent[i] = ((mask >> (7 - x % 8)) & 1) != 0;
        }
    }
    if (r.failed()) return fail<IconImage>(r.error());
    return Result<IconImage>::success(std::move(image));
}

// Converts little-endian UTF-16 strictly, failing on an unpaired surrogate instead of substituting
// a character. Empty input gives an empty string, and a NUL unit is kept as a NUL byte.
Result<std::string> utf16_to_utf8(ByteView bytes) {
    if (bytes.size % 2 != 0) return fail<std::string>("odd number of bytes in UTF-16 text");
    std::string out;
    for (size_t i = 0; i < bytes.size; i += 2) {
        uint32_t cp = uint32_t(bytes.data[i]) | (uint32_t(bytes.data[i + 1]) << 8);
        // A low surrogate is valid only as the second half of a pair, and the pair branch consumes
        // it, so meeting one here means that it stands alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail<std::string>("unpaired low surrogate");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 3 >= bytes.size) return fail<std::string>("unpaired high surrogate");
            const uint32_t low = uint32_t(bytes.data[i + 2]) | (uint32_t(bytes.data[i + 3]) << 8);
            if (low < 0xDC00 || low > 0xDFFF) return fail<std::string>("unpaired high surrogate");
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600, which is written below as F0 9F 98 80.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            // Skips the low half; the loop's own step then skips the high one.
            i += 2;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return Result<std::string>::success(std::move(out));
}

namespace {

// Reads the node at `at` that may take at most `room` bytes. Nodes nest only
// as deep as their lengths allow (each child is at least 6 bytes smaller than
// its parent), so the recursion ends.
Result<VersionNode> read_node(ByteView block, uint32_t at, uint32_t room) {
    ByteReader r(block);
    VersionNode node;
    node.length = r.u16(at, "node length");
    node.value_length = r.u16(at + 2, "node value length");
    node.type = r.u16(at + 4, "node type");
    if (r.failed()) return fail<VersionNode>(r.error());
    // Six bytes is the fixed header, so accepting a shorter length could leave the child loop
    // stuck in place. Callers pass a room that stays within block, so the node's end does too.
    if (node.length < 6 || node.length > room) {
        return fail<VersionNode>(format_message("node at 0x%x: length %u does not fit in %u bytes", at, node.length, room));
    }
    const uint32_t end = at + node.length;
    // The view still starts at the block's beginning, so offsets and alignment stay relative to
    // the block, but it ends with this node. A key or value therefore cannot run into a sibling.
    ByteReader inside(ByteView(block.data, end));
    uint32_t key_end = at + 6;
    while (!inside.failed() && inside.u16(key_end, "key") != 0) key_end += 2;
    if (inside.failed()) return fail<VersionNode>(format_message("node at 0x%x: key has no NUL", at));
    auto key = utf16_to_utf8(ByteView(block.data + at + 6, key_end - (at + 6)));
    if (!key) return fail<VersionNode>(format_message("node at 0x%x: key: %s", at, key.error().c_str()));
    node.key = key.take();

    // Skips the key's NUL and rounds up to a multiple of 4. A 15-character key in the root ends at
    // 6 + 30 = 36, so its value starts at (36 + 2 + 3) & ~3 = 40.
    uint32_t value_at = (key_end + 2 + 3) & ~3u;
    // Type 1 marks text, whose length is counted in 16-bit units: a value length of 5 means 10
    // bytes. Other values are counted in bytes.
    const uint32_t value_bytes = node.type == 1 ? 2u * node.value_length : node.value_length;
    if (node.type > 1) return fail<VersionNode>(format_message("node \"%s\": type %u", node.key.c_str(), node.type));
    if (value_bytes != 0) {
        const ByteView value = inside.span(value_at, value_bytes, "node value");
        if (inside.failed()) return fail<VersionNode>(format_message("node \"%s\": %s", node.key.c_str(), inside.error().c_str()));
        node.value.assign(value.data, value.data + value.size);
    }
    // Whatever follows the value up to the node's end is read as children, each starting on a
    // 4-byte boundary. If rounding moves child_at to or past end, there are no more.
    for (uint32_t child_at = (value_at + value_bytes + 3) & ~3u; child_at < end;) {
        auto child = read_node(block, child_at, end - child_at);
        if (!child) return child;
        // The stated length does not include the padding before the next sibling, so it is rounded
        // up here. It is read before take() gives the child away.
        child_at = (child_at + child.value().length + 3) & ~3u;
        node.children.push_back(child.take());
    }
    return Result<VersionNode>::success(std::move(node));
}

}  // namespace

// The root must span the whole resource, so padding or extra bytes after it are an error. Node
// lengths are 16-bit, hence the cap on room, and a block above 65535 bytes cannot pass.
Result<VersionNode> read_version_block(ByteView bytes) {
    auto root = read_node(bytes, 0, uint32_t(std::min<size_t>(bytes.size, 0xFFFF)));
    if (root && root.value().length != bytes.size) {
        return fail<VersionNode>(format_message("root length %u, resource size %zu", root.value().length, bytes.size));
    }
    return root;
}

}  // namespace picx::resource_check
