// write_image: the byte layout it produces, and the round trips with read_image.
#include <gtest/gtest.h>

#include "tests/format/container/fixture.h"

namespace picx::image::test {
namespace {

struct Word {
    uint32_t offset;
    uint32_t value;
    const char* what;
};

void expect_words(const std::vector<uint8_t>& bytes, const std::vector<Word>& expected) {
    for (const Word& w : expected)
        EXPECT_EQ(w.value, word_at(bytes, w.offset)) << w.what << " at 0x" << std::hex << w.offset;
}

// The small image laid out by hand: header 0x58 + 8 x 2 = 0x68, LibraryList
// 0x30 + 0x2D + 1 = 0x5E, then the records; code's head holds 3 relocations.
TEST(ContainerWriter, LaysOutTheSmallImageAtHandComputedOffsets) {
    const std::vector<uint8_t> bytes = write_image(small_image());
    ASSERT_EQ(0x28Bu, bytes.size()) << "the last fix-up list ends the image";

    EXPECT_EQ(std::vector<uint8_t>({'P', 'I', 0, 0}), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4));
    for (uint32_t at = 0x04; at < 0x24; at += 4) EXPECT_EQ(0u, word_at(bytes, at)) << "reserved word 0x" << std::hex << at;
    expect_words(bytes, {
        {0x24, 0xC6, "first record"},
        {0x28, 1, "word 0x28"},
        {0x2C, 2, "DLL command count"},
        {0x30, 0, "word 0x30"},
        {0x34, 0x00010068, "header size word"},
        {0x38, 2, "second DLL command count"},
        {0x3C, 0x1DB + 0x0C, "ImageEntry image offset"},
        {0x40, 0xC6, "const record"},
        {0x44, 0x11E, "form record"},
        {0x48, 0x15B, "help record"},
        {0x4C, 0x197, "code record"},
        {0x50, 0x1FB, "var record"},
        {0x54, 0xC6, "second const record"},
        {0x58, 0x01, "DLL command 0 library"},
        {0x5C, 0x01, "DLL command 1 library, the same text"},
        {0x60, 0x08, "DLL command 0 function"},
        {0x64, 0x14, "DLL command 1 function"},
    });

    const std::string libraries(bytes.begin() + 0x68, bytes.begin() + 0xC6);
    EXPECT_EQ(std::string("rtlib\r0123456789abcdef0123456789abcdef\r5\r0\rcore\0"
                          "apix\r0123456789ABCDEF0123456789ABCDEF\r3\r0\r\xD3\xA6\0\0",
                          0x5E),
              libraries);

    expect_words(bytes, {
        // const: head only, data right after it, next record right after the data.
        {0xC6, 0x38, "const head length"},
        {0xCA, 0x11E, "const next"},
        {0xCE, kSegmentData, "const kind"},
        {0xEA, 0x20, "const size"},
        {0xEE, 0x20, "const size again"},
        {0xF2, 0xFE, "const data offset"},
        {0xF6, 0, "const relocation count"},
        {0xFA, 0, "const word 0x34"},
        {0x122, 0x15B, "form next"},
        {0x14A, 0x156, "form data offset"},
        {0x15F, 0x197, "help next"},
        // code: the head grows by its relocations and its data starts at an odd offset.
        {0x197, 0x44, "code head length"},
        {0x19B, 0x1FB, "code next"},
        {0x19F, kSegmentCode, "code kind"},
        {0x1BB, 0x20, "code size"},
        {0x1C3, 0x1DB, "code data offset"},
        {0x1C7, 3, "code relocation count"},
        {0x1CF, make_relocation(0x04, kTargetConst), "relocation 0, in model order"},
        {0x1D3, make_relocation(0x00, kTargetHelperTable), "relocation 1"},
        {0x1D7, make_relocation(0x08, kTargetCode), "relocation 2"},
        {0x1DB, 0x24, "first code word"},
        // var: no data at all; @reloc1 follows its head directly.
        {0x1FB, 0x38, "var head length"},
        {0x1FF, 0x233, "var next"},
        {0x203, kSegmentVariables, "var kind"},
        {0x21F, 0, "var size"},
        {0x223, 0, "var size again"},
        {0x227, kNoOffset, "var data offset"},
        // @reloc1: the size fields say 4 less than the 0x20 bytes of lists.
        {0x237, kNoOffset, "@reloc1 next: end of chain"},
        {0x23B, kSegmentData, "@reloc1 kind"},
        {0x257, 0x1C, "@reloc1 size"},
        {0x25B, 0x1C, "@reloc1 size again"},
        {0x25F, 0x26B, "@reloc1 data offset"},
        {0x26B, 2, "list 0 count"},
        {0x26F, 0x10, "list 0 site 0"},
        {0x273, 0x14, "list 0 site 1"},
        {0x277, 1, "list 1 count"},
        {0x27B, 0x18, "list 1 site 0"},
        {0x27F, 0, "list 2 count: empty"},
        {0x283, 1, "list 3 count"},
        {0x287, 0x1C, "list 3 site 0, the image's last word"},
    });

    const struct {
        uint32_t at;
        const char* name;
    } names[] = {{0xD2, "const"}, {0x12A, "form"}, {0x167, "help"}, {0x1A3, "code"}, {0x207, "var"}, {0x23F, "@reloc1"}};
    for (const auto& n : names) {
        std::string padded(n.name);
        padded.resize(kSegmentNameSize, '\0');
        EXPECT_EQ(padded, std::string(bytes.begin() + n.at, bytes.begin() + n.at + kSegmentNameSize));
    }
}

// picx's own program must come out at the offsets its image is defined with:
// header 0x70, LibraryList 0x74, code head 0x114 with 55 relocations, and
// fix-up lists of 0x70 bytes whose size fields say 0x6C.
TEST(ContainerWriter, LaysOutAProgramOfPicxsSizesAtItsOffsets) {
    const std::vector<uint8_t> bytes = write_image(picx_sized_image());
    ASSERT_EQ(0x1D8Bu + 0x70, bytes.size());
    expect_words(bytes, {
        {0x24, 0xE4, "first record"},
        {0x2C, 3, "DLL command count"},
        {0x34, 0x00010070, "header size word"},
        {0x38, 3, "second DLL command count"},
        {0x3C, 0x1C9C, "ImageEntry image offset"},
        {0x40, 0xE4, "const record"},
        {0x44, 0x224, "form record"},
        {0x48, 0x7D9, "help record"},
        {0x4C, 0x845, "code record"},
        {0x50, 0x1D1B, "var record"},
        {0x54, 0xE4, "second const record"},
        {0xE4 + 0x2C, 0x11C, "const data offset"},
        {0x224 + 0x2C, 0x25C, "form data offset"},
        {0x7D9 + 0x2C, 0x811, "help data offset"},
        {0x845 + 0x00, 0x114, "code head length"},
        {0x845 + 0x2C, 0x959, "code data offset"},
        {0x845 + 0x30, 55, "code relocation count"},
        {0x1D1B + 0x04, 0x1D53, "var next"},
        {0x1D1B + 0x2C, kNoOffset, "var data offset"},
        {0x1D53 + 0x24, 0x6C, "@reloc1 size"},
        {0x1D53 + 0x2C, 0x1D8B, "@reloc1 data offset"},
    });
    EXPECT_EQ(0x396u, word_at(bytes, 0x1D8B + 0x70 - 4)) << "the last UnitType site ends the image";
}

TEST(ContainerWriter, RoundTripsThroughTheReader) {
    for (const ProgramImage& model : {small_image(), picx_sized_image()}) {
        const std::vector<uint8_t> bytes = write_image(model);
        const ExactCopy copy(bytes);
        Result<ReadImage> read = read_image(copy.view());
        ASSERT_TRUE(read.ok()) << read.error();
        expect_same_image(model, read.value().image);
        EXPECT_EQ(bytes, write_image(read.value().image)) << "read then write gives the same bytes";
    }
}

// A model with nothing in it still gives a well-formed image: every segment
// but var keeps a data offset after its head, and empty fix-up lists are still
// four counts.
TEST(ContainerWriter, EmptySegmentsAndListsStillReadBack) {
    ProgramImage model;
    model.code = {0xC3};
    const std::vector<uint8_t> bytes = write_image(model);
    const ExactCopy copy(bytes);
    Result<ReadImage> read = read_image(copy.view());
    ASSERT_TRUE(read.ok()) << read.error();
    expect_same_image(model, read.value().image);
    const SegmentPlacement& const_segment = read.value().layout.chain.at(0);
    EXPECT_EQ(const_segment.record_offset + kSegmentHeadSize, const_segment.data_offset);
    EXPECT_EQ(12u, read.value().layout.chain.at(5).data_size) << "16 bytes of counts, 4 less";
}

}  // namespace
}  // namespace picx::image::test
