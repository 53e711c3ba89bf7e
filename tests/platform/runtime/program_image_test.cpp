// The program image as built: the fixed layout of its first pieces, the 23
// constants at their offsets, and the places where the code, the form and the
// header name each other.
#include <gtest/gtest.h>

#include <vector>

#include "format/container.h"
#include "format/gbk.h"
#include "format/value_model.h"
#include "tests/platform/runtime/bound_image.h"

namespace {

namespace img = picx::image;

// The order of the members matters: they initialise from top to bottom, and read parses a view of
// bytes, so bytes has to be declared first.
struct Image {
    std::vector<uint8_t> bytes = picx_test::program_image_bytes();
    img::ReadImage read = img::read_image(picx::ByteView(bytes)).take();
    std::map<std::string, uint32_t> routines = picx_test::program_routines();

    // Offsets here count from the start of the image, while code_word counts from the start of the
    // code segment. Neither checks its range, so four bytes must exist at the offset.
    uint32_t word(size_t offset) const { return picx::load_u32le(bytes.data() + offset); }
    uint32_t code_word(uint32_t offset) const { return picx::load_u32le(read.image.code.data() + offset); }
};

// The closing zero is part of the constant, so a text takes one byte more than its characters, and
// an empty text still takes one.
std::vector<uint8_t> text(const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// Written out here rather than with the build's encoder, which made what is
// being checked.
std::vector<uint8_t> byte_set(const std::vector<uint8_t>& bytes) {
    // Eight bytes of head, then the content. The length goes into the single byte 4, so this holds
    // for fewer than 256 bytes. Sixteen bytes make 24 in all, which is why the set at 0x3D is
    // followed by a constant at 0x55.
    std::vector<uint8_t> v(8 + bytes.size(), 0);
    v[0] = 1;
    v[4] = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), v.begin() + 8);
    return v;
}

TEST(ProgramImage, HeaderAndLayoutHoldTheFixedValues) {
    Image image;
    // The const segment holds the program's first 23 constants in 0x108 bytes
    // and the ones added since after them; the records follow it.
    const uint32_t const_size = static_cast<uint32_t>(image.read.image.const_data.size());
    // The first record starts at 0xE4 and its data 0x38 bytes later. With a const_size of 0x10D
    // the form's record would stand at 0x229. The later steps are built the same way: 0x5B5 is
    // 0x38 plus the form's 0x57D bytes, and 0x6C is 0x38 plus the help's 0x34.
    const uint32_t form_record = 0xE4 + 0x38 + const_size;
    const struct {
        size_t offset;
        uint32_t value;
    } words[] = {{0x00, 0x00004950}, {0x24, 0xE4}, {0x28, 1}, {0x2C, 3}, {0x30, 0}, {0x34, 0x00010070}, {0x38, 3},
                 {0x40, 0xE4},       {0x44, form_record}, {0x48, form_record + 0x5B5}, {0x4C, form_record + 0x5B5 + 0x6C},
                 {0x54, 0xE4},       {0x58, 0xC7}, {0x5C, 0xCE}, {0x60, 0xCE}, {0x64, 0xD6}, {0x68, 0xE2}, {0x6C, 0xF4}};
    for (const auto& w : words) EXPECT_EQ(image.word(w.offset), w.value) << std::hex << "header word 0x" << w.offset;
    for (size_t offset = 0x04; offset < 0x24; offset += 4) EXPECT_EQ(image.word(offset), 0u);

    const auto& chain = image.read.layout.chain;
    // An assertion that stops the test, because the loop and the checks below index the chain up
    // to 5.
    ASSERT_EQ(chain.size(), 6u);
    const char* names[] = {"const", "form", "help", "code", "var", "@reloc1"};
    const uint32_t kinds[] = {1, 1, 1, 5, 19, 1};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(chain[i].name, names[i]);
        EXPECT_EQ(chain[i].kind, kinds[i]);
    }
    // Only a lower bound, since constants may be added after the first 0x108 bytes. The form and
    // help sizes are exact, as the header offsets above count on them.
    EXPECT_GE(chain[0].data_size, 0x108u);
    EXPECT_EQ(chain[1].data_size, 0x57Du);
    EXPECT_EQ(chain[2].data_size, 0x34u);
    // The relocation entries, four bytes each, lie between the code's record and its data: two
    // entries would put the data at 0x40 past the record.
    EXPECT_EQ(chain[3].data_offset, chain[3].record_offset + 0x38 + 4 * image.read.image.relocations.size());
    // The var segment takes no data from the image, so the next record follows directly after its
    // 0x38 bytes.
    EXPECT_EQ(chain[4].data_offset, img::kNoOffset);
    EXPECT_EQ(chain[4].data_size, 0u);
    EXPECT_EQ(chain[5].record_offset, chain[4].record_offset + 0x38);
    // The lists end the image, four bytes past what the @reloc1 size says.
    EXPECT_EQ(image.read.layout.fixups_end, image.bytes.size());
    EXPECT_EQ(chain[5].data_offset + chain[5].data_size + 4, image.bytes.size());
    EXPECT_EQ(image.read.image.help_data, std::vector<uint8_t>(0x34, 0));
}

TEST(ProgramImage, TheLibraryListNamesBothLibraries) {
    Image image;
    std::string expected = "rtlib\r5b8e17c2a94f4d0e8c3361f0d2a7b94e\r5\r0\r" + picx::gbk("基础核心运行库") + '\0' +
                           "apix\rC3A06D1F8E2B47A59D14B7E6F0852C31\r3\r0\r" + picx::gbk("应用程序接口库") + '\0' + '\0';
    // Starting at 0x70, 0x74 bytes reach exactly 0xE4, where the first record begins. Each
    // library's entry ends in a zero, and one more zero closes the list.
    ASSERT_EQ(expected.size(), 0x74u);
    EXPECT_EQ(std::string(image.bytes.begin() + 0x70, image.bytes.begin() + 0x70 + 0x74), expected);
}

TEST(ProgramImage, TheConstantsStandAtTheirOffsets) {
    Image image;
    const auto& data = image.read.image.const_data;
    ASSERT_GE(data.size(), 0x108u);
    std::vector<uint8_t> browse_tail(16, 0);
    browse_tail[0] = 7;
    const std::vector<uint8_t> seven = {0, 0, 0, 0, 0, 0, 0x1C, 0x40}, two = {0, 0, 0, 0, 0, 0, 0, 0x40};
    const struct {
        uint32_t offset;
        std::vector<uint8_t> bytes;
    } constants[] = {
        {0x00, text("http://cy.example.com")},
        {0x16, text(picx::gbk("保存文件"))},
        {0x1F, text("")},
        {0x20, text("\\Img")},
        {0x25, text(picx::gbk("图片资源已经提取到"))},
        {0x38, text(picx::gbk("提示"))},
        {0x3D, byte_set(browse_tail)},
        {0x55, byte_set(std::vector<uint8_t>(8, 0))},
        {0x65, byte_set({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 0x49, 0x48, 0x44, 0x52})},
        {0x7D, byte_set({0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82})},
        {0x8D, byte_set({})},
        {0x95, seven},
        {0x9D, text(".png")},
        {0xA2, text("\\Img_")},
        {0xA8, {1, 0, 0, 0, 2, 0, 0, 0}},
        {0xB0, byte_set({'B', 'M'})},
        {0xBA, two},
        {0xC2, text(".bmp")},
        {0xC7, text("user32")},
        {0xCE, text("shell32")},
        {0xD6, text("MessageBoxA")},
        {0xE2, text("SHBrowseForFolder")},
        {0xF4, text("SHGetPathFromIDList")},
    };
    // Walks the table with the end of each constant as the next one's offset, so a gap or an
    // overlap shows up. The first text has 21 characters and a zero, 22 bytes, so the second must
    // stand at 0x16.
    uint32_t expected_next = 0;
    for (const auto& c : constants) {
        EXPECT_EQ(c.offset, expected_next) << "constants lie back to back";
        EXPECT_EQ(std::vector<uint8_t>(data.begin() + c.offset, data.begin() + c.offset + c.bytes.size()), c.bytes)
            << std::hex << "constant at 0x" << c.offset;
        expected_next = c.offset + static_cast<uint32_t>(c.bytes.size());
    }
    EXPECT_EQ(expected_next, 0x108u);
    // What the run says when something went wrong comes after them.
    const std::vector<uint8_t> appended = text(picx::gbk("错误"));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 0x108, data.begin() + 0x108 + appended.size()), appended);
}

TEST(ProgramImage, StubsEndTheCodeInSlotOrder) {
    Image image;
    const auto& code = image.read.image.code;
    // The macro keeps just the offset of each pair in PICX_STUB_ORDER, so the slots come in the
    // same order as the stubs.
    const uint32_t slots[] = {
#define PICX_STUB_SLOT(offset, name) offset,
        PICX_STUB_ORDER(PICX_STUB_SLOT)
#undef PICX_STUB_SLOT
    };
    const size_t first_stub = code.size() - 12 * picx::kJumpStubSize;
    std::vector<uint32_t> stub_sites;
    // Picks the helper-table entries without sorting them, so the comparison below also tests
    // their order in the list.
    for (uint32_t entry : image.read.image.relocations) {
        if (img::relocation_target(entry) == img::kTargetHelperTable) stub_sites.push_back(img::relocation_offset(entry));
    }
    ASSERT_EQ(stub_sites.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        const size_t stub = first_stub + i * picx::kJumpStubSize;
        // FF 25 is the x86 indirect jump through a memory address. Its operand starts at the
        // stub's third byte, hence the relocation at stub + 2, and in the image it holds the
        // slot's offset.
        EXPECT_EQ(code[stub], 0xFF);
        EXPECT_EQ(code[stub + 1], 0x25);
        EXPECT_EQ(stub_sites[i], stub + 2) << "the stub entries come last, in stub order";
        EXPECT_EQ(image.code_word(static_cast<uint32_t>(stub + 2)), slots[i]);
    }
    EXPECT_EQ(img::relocation_offset(image.read.image.relocations.back()), first_stub + 11 * picx::kJumpStubSize + 2);
}

TEST(ProgramImage, EntryHandlersAndIdentifiersNameTheRightPlaces) {
    Image image;
    const img::ProgramImage& m = image.read.image;
    EXPECT_EQ(m.entry_offset, image.routines.at("ImageEntry"));
    // The header gives the entry as an offset in the image, so the start of the code's data is
    // added to the offset within the code.
    EXPECT_EQ(image.word(0x3C), image.read.layout.chain[3].data_offset + m.entry_offset);

    // The two code relocations hand the runtime the second empty routine and
    // one file's extraction, in that order.
    std::vector<uint32_t> routines;
    for (uint32_t entry : m.relocations) {
        if (img::relocation_target(entry) == img::kTargetCode) routines.push_back(image.code_word(img::relocation_offset(entry)));
    }
    EXPECT_EQ(routines, (std::vector<uint32_t>{image.routines.at("EmptyRoutine2"), image.routines.at("ExtractFile")}));

    // The last unit-id site is ImageEntry's start window.
    const uint32_t last_unit_site = m.fixups[img::kFixupUnitId].back();
    EXPECT_GT(last_unit_site, image.routines.at("ImageEntry"));
    EXPECT_EQ(image.code_word(last_unit_site), 0x52010001u);
    ASSERT_EQ(m.fixups[img::kFixupLibrary].size(), 1u);
    // Libraries are numbered from 0, so 1 is the second name in the library list.
    EXPECT_EQ(image.code_word(m.fixups[img::kFixupLibrary][0]), 1u) << "the link handler calls apix";
    for (const auto& list : m.fixups) EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));

    // The form's bindings hold the handlers' code offsets.
    picx_test::BoundProgram bound;
    const rtlib::BoundImage& b = rtlib::program().image;
    // Keyed by unit id: a unit with several events keeps the handler of its last one, and a unit
    // without events gets no entry, which makes at() throw.
    std::map<int32_t, uint32_t> handlers;
    for (const auto& unit : b.form.units) {
        for (const auto& e : unit.events) handlers[static_cast<int32_t>(unit.unit_id)] = e.handler_offset;
    }
    EXPECT_EQ(handlers.at(0x06010000), image.routines.at("OnWindowEvent"));
    EXPECT_EQ(handlers.at(0x16010048), image.routines.at("OnChooseFileClicked"));
    EXPECT_EQ(handlers.at(0x16010069), image.routines.at("OnLinkClicked"));
}

}  // namespace
