// write_image: lays the container model out as bytes, the mirror of reader.cpp.
//
// The model holds no offsets, sizes or counts: the writer derives all of them,
// and fixes every one before it writes the first byte. The output is
//
//   ImageHeader + DllCommandTable   0x58 + 8N bytes
//   LibraryList                     the entries and the empty one
//   const, form, help, code, var, @reloc1 records, each head then its data
//
// with no gaps and no alignment. Only var has no data (data offset 0xFFFFFFFF,
// sizes 0); every other segment, even an empty one, has its data offset at the
// end of its head. The same model always gives the same bytes.
//
// NOTE: the model is taken as given. A library field holding a CR or a NUL,
// a relocation or fix-up site outside the code, or an entry offset past it
// gives an image that read_image rejects; the writer does not check for them.
#include <array>

#include "format/container.h"

namespace picx::image {
namespace {

constexpr uint32_t kHeaderSizeWordHigh = 0x00010000;
constexpr size_t kHeaderReservedBytes = 0x20;  // header 0x04..0x23

struct SegmentOut {
    const char* name;
    uint32_t kind;
    ByteView data;
    bool has_data;
    const std::vector<uint32_t>* relocations;  // null: none

    // Derived by lay_out_chain.
    uint32_t record_offset = 0;
    uint32_t head_length = 0;
    uint32_t data_offset = 0;
    uint32_t size_field = 0;
    uint32_t next_record = 0;
};
constexpr size_t kConst = 0, kCode = 3, kFixups = 5;

std::vector<uint8_t> encode_library_list(const std::vector<Library>& libraries) {
    ByteWriter w;
    for (const Library& library : libraries) {
        w.text(library.name + '\r' + library.identifier + '\r' + library.major + '\r' + library.minor + '\r' +
               library.description);
    }
    w.u8(0);  // the empty entry
    return w.take();
}

std::vector<uint8_t> encode_fixup_lists(const std::array<std::vector<uint32_t>, kFixupListCount>& lists) {
    ByteWriter w;
    for (const std::vector<uint32_t>& sites : lists) {
        w.i32(int32_t(sites.size()));
        for (const uint32_t site : sites) w.u32(site);
    }
    return w.take();
}

// Places the records one after the other from `at`.
void lay_out_chain(std::array<SegmentOut, 6>& chain, uint32_t at) {
    for (SegmentOut& s : chain) {
        const uint32_t relocation_count = s.relocations ? uint32_t(s.relocations->size()) : 0;
        s.record_offset = at;
        s.head_length = kSegmentHeadSize + 4 * relocation_count;
        s.data_offset = s.has_data ? at + s.head_length : kNoOffset;
        s.size_field = uint32_t(s.data.size);
        at += s.head_length + uint32_t(s.data.size);
    }
    for (size_t i = 0; i + 1 < chain.size(); ++i) chain[i].next_record = chain[i + 1].record_offset;
    chain.back().next_record = kNoOffset;
    // @reloc1's size fields say 4 bytes less than its lists take.
    chain[kFixups].size_field -= kFixupSizeShortfall;
}

void write_header(ByteWriter& w, const ProgramImage& image, const std::array<SegmentOut, 6>& chain) {
    const uint32_t dll_count = uint32_t(image.dll_commands.size());
    const uint32_t header_size = kHeaderFixedSize + 8 * dll_count;
    w.u8('P');
    w.u8('I');
    w.u8(0);
    w.u8(0);
    w.zeros(kHeaderReservedBytes);
    w.u32(chain[0].record_offset);  // 0x24 the chain begins with const
    w.u32(image.header_word_28);
    w.u32(dll_count);  // 0x2C
    w.u32(image.header_word_30);
    w.u32(kHeaderSizeWordHigh | header_size);  // 0x34
    w.u32(dll_count);                          // 0x38
    w.u32(chain[kCode].data_offset + image.entry_offset);
    for (size_t i = 0; i < 5; ++i) w.u32(chain[i].record_offset);  // 0x40..0x50
    w.u32(chain[kConst].record_offset);                             // 0x54
    for (const DllCommand& command : image.dll_commands) w.u32(command.library_name);
    for (const DllCommand& command : image.dll_commands) w.u32(command.function_name);
}

void write_segment(ByteWriter& w, const SegmentOut& s) {
    w.u32(s.head_length);
    w.u32(s.next_record);
    w.u32(s.kind);
    std::array<uint8_t, kSegmentNameSize> name{};
    for (size_t i = 0; i < name.size() && s.name[i] != 0; ++i) name[i] = uint8_t(s.name[i]);
    w.raw(ByteView(name.data(), name.size()));
    w.u32(s.size_field);
    w.u32(s.size_field);
    w.u32(s.data_offset);
    w.u32(s.relocations ? uint32_t(s.relocations->size()) : 0);
    w.u32(0);  // 0x34
    if (s.relocations)
        for (const uint32_t entry : *s.relocations) w.u32(entry);
    w.raw(s.data);
}

}  // namespace

std::vector<uint8_t> write_image(const ProgramImage& image) {
    const std::vector<uint8_t> library_list = encode_library_list(image.libraries);
    const std::vector<uint8_t> fixups = encode_fixup_lists(image.fixups);
    std::array<SegmentOut, 6> chain = {{
        {"const", kSegmentData, ByteView(image.const_data), true, nullptr},
        {"form", kSegmentData, ByteView(image.form_data), true, nullptr},
        {"help", kSegmentData, ByteView(image.help_data), true, nullptr},
        {"code", kSegmentCode, ByteView(image.code), true, &image.relocations},
        {"var", kSegmentVariables, ByteView(), false, nullptr},
        {"@reloc1", kSegmentData, ByteView(fixups), true, nullptr},
    }};
    const uint32_t header_size = kHeaderFixedSize + 8 * uint32_t(image.dll_commands.size());
    lay_out_chain(chain, header_size + uint32_t(library_list.size()));
    // From here on every offset is fixed; the bytes follow in layout order.

    ByteWriter w;
    write_header(w, image, chain);
    w.raw(library_list);
    for (const SegmentOut& s : chain) write_segment(w, s);
    return w.take();
}

}  // namespace picx::image
