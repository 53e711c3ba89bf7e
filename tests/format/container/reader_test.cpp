// read_image on hostile input: every fault gives an error naming the field and
// its image offset, and nothing the input says makes the reader read outside it.
// The offsets patched here are those of the small image, pinned in writer_test.cpp.
#include <string>

#include <gtest/gtest.h>

#include "tests/format/container/fixture.h"

namespace picx::image::test {
namespace {

struct Patch {
    uint32_t offset;
    uint32_t value;
    bool byte = false;  // patch one byte instead of a word
};
Patch byte_at(uint32_t offset, uint8_t value) { return Patch{offset, value, true}; }

std::vector<uint8_t> patched(const std::vector<uint8_t>& valid, const std::vector<Patch>& patches) {
    std::vector<uint8_t> bytes = valid;
    for (const Patch& p : patches) {
        if (p.byte)
            bytes.at(p.offset) = uint8_t(p.value);
        else
            store_u32le(&bytes.at(p.offset + 3) - 3, p.value);
    }
    return bytes;
}

// Reads from a heap block of exactly the input's length.
Result<ReadImage> read_exact(const std::vector<uint8_t>& bytes) {
    const ExactCopy copy(bytes);
    return read_image(copy.view());
}

void expect_error(const std::vector<uint8_t>& bytes, const std::string& error) {
    const Result<ReadImage> read = read_exact(bytes);
    ASSERT_FALSE(read.ok()) << "expected: " << error;
    EXPECT_NE(std::string::npos, read.error().find(error)) << "got: " << read.error() << "\nexpected: " << error;
}

struct MalformedCase {
    const char* what;
    std::vector<Patch> patches;
    const char* error;  // a part of the message: the field and its offset, often more
};

TEST(ContainerReader, NamesTheFieldOfEachMalformedPiece) {
    const std::vector<uint8_t> valid = write_image(small_image());
    const MalformedCase cases[] = {
        // Header.
        {"magic", {byte_at(0x01, 'X')}, "magic at offset 0x0:"},
        {"reserved word", {{0x10, 1}}, "reserved header word at offset 0x10: is 0x1"},
        {"DLL command count beyond the bytes", {{0x2C, 0x20000000}}, "DLL command count at offset 0x2c:"},
        {"DLL command counts differ", {{0x38, 1}}, "second DLL command count at offset 0x38: is 1"},
        {"header size word, low half", {{0x34, 0x00010070}}, "header size word at offset 0x34: has low 16 bits 0x70"},
        {"header size word, high half", {{0x34, 0x00020068}}, "header size word at offset 0x34: has high 16 bits 0x2"},
        {"const offset names the form record", {{0x40, 0x11E}}, "const record offset at offset 0x40: is 0x11e, whose record is named \"form\""},
        {"code offset names no record", {{0x4C, 0x198}}, "code record offset at offset 0x4c: is 0x198, which is not a record"},
        {"var offset names @reloc1", {{0x50, 0x233}}, "var record offset at offset 0x50:"},
        {"second const offset", {{0x54, 0x11E}}, "second const record offset at offset 0x54: is 0x11e, but the const record is at 0xc6"},
        {"ImageEntry just past the code", {{0x3C, 0x1FB}}, "ImageEntry offset at offset 0x3c: is 0x1fb"},
        {"ImageEntry just before the code", {{0x3C, 0x1DA}}, "ImageEntry offset at offset 0x3c: is 0x1da"},
        // DllCommandTable.
        {"library name past the const data", {{0x58, 0x20}}, "DLL command 0 library name at offset 0x58: is const offset 0x20, outside"},
        // The const data's last NUL replaced: a NUL still follows in the next record,
        // but the text must end inside the const data.
        {"function name without NUL in const", {byte_at(0x11D, 'x')}, "DLL command 1 function name at offset 0x64: is const offset 0x14, whose text has no NUL"},
        // LibraryList.
        {"library entry with four fields", {byte_at(0x6D, 'x')}, "library 0 entry at offset 0x68: has 4 CR-separated fields"},
        {"library entry with six fields", {byte_at(0xC2, '\r')}, "library 1 entry at offset 0x98: has 6 CR-separated fields"},
        // Segment chain.
        {"first record past the end", {{0x24, 0x260}}, "first segment record offset at offset 0x24: is 0x260, which leaves no room"},
        {"record leads to itself", {{0xCA, 0xC6}}, "segment \"const\" next record offset at offset 0xca: leads back to the record at 0xc6"},
        {"chain loops back", {{0x1FF, 0x11E}}, "segment \"var\" next record offset at offset 0x1ff: leads back to the record at 0x11e"},
        {"next record past the end", {{0x19B, 0x10000}}, "segment \"code\" next record offset at offset 0x19b: is 0x10000"},
        {"data offset not right after the head", {{0xF2, 0xFF}}, "segment \"const\" data offset at offset 0xf2: is 0xff, but the data must follow the head at 0xfe"},
        {"no data but a size", {{0x14A, kNoOffset}}, "segment \"form\" data size at offset 0x142: is 0x5, but the record has no data"},
        {"size fields differ", {{0x146, 4}}, "segment \"form\" second data size at offset 0x146: is 0x4"},
        {"data past the end", {{0xEA, 0x1000}, {0xEE, 0x1000}}, "segment \"const\" data size at offset 0xea: 0x1000 bytes at 0xfe run past"},
        {"head length not 0x38 + 4n", {{0x15B, 0x3C}}, "segment \"help\" head length at offset 0x15b: is 0x3c"},
        {"relocation count not what the head holds", {{0x1C7, 2}}, "segment \"code\" head length at offset 0x197: is 0x44, but 0x38 + 4 x 2 relocations is 0x40"},
        {"relocation count beyond the bytes", {{0x1C7, 0x40000000}}, "segment \"code\" relocation count at offset 0x1c7:"},
        {"word 0x34 not zero", {{0x18F, 1}}, "segment \"help\" word 0x34 at offset 0x18f"},
        {"name not NUL-padded", {byte_at(0x16C, 'x')}, "segment \"help\" name at offset 0x167: is not padded"},
        {"code of the data kind", {{0x19F, kSegmentData}}, "segment \"code\" kind at offset 0x19f: is 1, but a code segment has kind 5"},
        {"const renamed", {byte_at(0xD2, 'k')}, "const record offset at offset 0x40: is 0xc6, whose record is named \"konst\""},
        {"@reloc1 missing", {{0x1FF, kNoOffset}}, "segment chain at offset 0x24: from 0xc6 has no record named \"@reloc1\""},
        {"var with data", {{0x21F, 4}, {0x223, 4}, {0x227, 0x233}}, "segment \"var\" data size at offset 0x21f: is 0x4, but the var segment holds no data"},
        // var's head grows over the next record's first word; only code carries relocations.
        {"relocations on var", {{0x1FB, 0x3C}, {0x22B, 1}}, "segment \"var\" relocation count at offset 0x22b: is 1, but only the code segment"},
        // Relocation entries.
        {"relocation value past the code", {{0x1CF, make_relocation(0x1D, kTargetConst)}}, "code relocation entry 0 at offset 0x1cf: names code offset 0x1d"},
        {"relocation offset far outside", {{0x1D3, 0xFFFFFFF8}}, "code relocation entry 1 at offset 0x1d3: names code offset 0x1fffffff"},
        {"relocation target 2", {{0x1D7, make_relocation(0x08, 2)}}, "code relocation entry 2 at offset 0x1d7: has target 2"},
        // Fix-up lists.
        {"fix-up count beyond the bytes", {{0x26B, 0x100}}, "fix-up list 0 count at offset 0x26b: is 256"},
        {"negative fix-up count", {{0x26B, 0xFFFFFFFF}}, "fix-up list 0 count at offset 0x26b: is -1"},
        {"last list runs past the end", {{0x283, 2}}, "fix-up list 3 count at offset 0x283: is 2"},
        {"fix-up value past the code", {{0x273, 0x1D}}, "fix-up list 0 entry 1 at offset 0x273: is code offset 0x1d"},
        {"@reloc1 size equal to the lists", {{0x257, 0x20}, {0x25B, 0x20}}, "segment \"@reloc1\" data size at offset 0x257: is 0x20, but the fix-up lists take 0x20 bytes, so it must be 0x1c"},
        {"@reloc1 without data", {{0x257, 0}, {0x25B, 0}, {0x25F, kNoOffset}}, "segment \"@reloc1\" data offset at offset 0x25f"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        expect_error(patched(valid, c.patches), c.error);
    }
}

// @reloc1 is found by name, so a second record of that name is ambiguous.
TEST(ContainerReader, RejectsASecondFixupSegment) {
    std::vector<uint8_t> bytes = write_image(small_image());
    const uint32_t copy_at = uint32_t(bytes.size());
    const std::vector<uint8_t> reloc1(bytes.begin() + 0x233, bytes.end());
    bytes.insert(bytes.end(), reloc1.begin(), reloc1.end());
    bytes = patched(bytes, {{0x237, copy_at}, {copy_at + 0x2C, copy_at + 0x38}});
    expect_error(bytes, "segment \"@reloc1\" name at offset 0x297: appears a second time (the first record is at 0x233)");
}

// Cutting the image anywhere fails, and the message names the piece that was
// cut. Each cut lies in a heap block of exactly its length.
TEST(ContainerReader, RejectsAnImageCutShort) {
    const std::vector<uint8_t> valid = write_image(small_image());
    const struct {
        size_t length;
        const char* error;
    } cuts[] = {
        {0, "ImageHeader at offset 0x0: needs 0x58 bytes but the input ends at 0x0"},
        {0x57, "ImageHeader at offset 0x0: needs 0x58 bytes"},
        {0x60, "DLL command count at offset 0x2c: 2 commands need 0x10 bytes of DllCommandTable but only 0x8 follow"},
        {0x80, "library 0 entry at offset 0x68: text has no terminating NUL"},
        {0xC5, "library 2 entry at offset 0xc5: needs 1 byte"},
        {0xF0, "first segment record offset at offset 0x24: is 0xc6, which leaves no room"},
        {0x110, "segment \"const\" data size at offset 0xea: 0x20 bytes at 0xfe run past the end of the input at 0x110"},
        {0x1D0, "segment \"code\" relocation count at offset 0x1c7: 3 entries need 0xc bytes but only 0x1 follow"},
        {0x1E0, "segment \"code\" data size at offset 0x1bb"},
        {0x210, "segment \"code\" next record offset at offset 0x19b: is 0x1fb, which leaves no room"},
        {0x26B, "segment \"@reloc1\" data size at offset 0x257: 0x1c bytes at 0x26b run past"},
        // The stated size fits, the lists (4 bytes longer) do not.
        {0x287, "fix-up list 3 count at offset 0x283: is 1, but only 0x0 bytes follow"},
        {0x28A, "fix-up list 3 count at offset 0x283: is 1, but only 0x3 bytes follow"},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.length);
        expect_error(std::vector<uint8_t>(valid.begin(), valid.begin() + cut.length), cut.error);
    }
    // The fix-up lists end the image, so no shorter prefix is an image.
    for (size_t length = 0; length < valid.size(); ++length)
        EXPECT_FALSE(read_exact(std::vector<uint8_t>(valid.begin(), valid.begin() + length)).ok()) << length;
}

// The runtime hands the reader an upper bound of the image's size: what
// follows the last fix-up list is not part of the image.
TEST(ContainerReader, IgnoresBytesAfterTheLastFixupList) {
    const std::vector<uint8_t> valid = write_image(small_image());
    std::vector<uint8_t> padded = valid;
    padded.insert(padded.end(), 16, 0xAA);
    const Result<ReadImage> read = read_exact(padded);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(valid.size(), read.value().layout.fixups_end);
    EXPECT_EQ(valid, write_image(read.value().image));
}

// Values at the very edge of what they may name are still inside.
TEST(ContainerReader, AcceptsValuesAtTheEdges) {
    const std::vector<uint8_t> valid = write_image(small_image());
    const MalformedCase edges[] = {
        {"ImageEntry on the code's last byte", {{0x3C, 0x1FA}}, nullptr},
        {"relocation value ending with the code", {{0x1CF, make_relocation(0x1C, kTargetConst)}}, nullptr},
        {"DLL command naming the empty text at const offset 0", {{0x58, 0}}, nullptr},
        {"a segment with no data of a data kind", {{0x15B + 0x24, 0}, {0x15B + 0x28, 0}, {0x15B + 0x2C, kNoOffset}}, nullptr},
    };
    for (const MalformedCase& c : edges) {
        SCOPED_TRACE(c.what);
        const Result<ReadImage> read = read_exact(patched(valid, c.patches));
        EXPECT_TRUE(read.ok()) << read.error();
    }
}

TEST(ContainerReader, FillsTheLayout) {
    const Result<ReadImage> read = read_exact(write_image(small_image()));
    ASSERT_TRUE(read.ok()) << read.error();
    const ImageLayout& layout = read.value().layout;
    EXPECT_EQ(0x68u, layout.library_list_offset);
    EXPECT_EQ(0x26Bu, layout.fixups_offset);
    EXPECT_EQ(0x28Bu, layout.fixups_end);
    const char* names[] = {"const", "form", "help", "code", "var", "@reloc1"};
    const uint32_t records[] = {0xC6, 0x11E, 0x15B, 0x197, 0x1FB, 0x233};
    ASSERT_EQ(6u, layout.chain.size());
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(names[i], layout.chain[i].name);
        EXPECT_EQ(records[i], layout.chain[i].record_offset) << names[i];
    }
    EXPECT_EQ(3u, layout.chain[3].relocation_count);
    EXPECT_EQ(kNoOffset, layout.chain[4].data_offset);
    EXPECT_EQ(0x1Cu, layout.chain[5].data_size);
}

// Flips bits in every byte of a valid image. Whatever the reader accepts must
// write back to an image that reads as the same model; under the sanitizer
// build this also shows that no mutation makes it read outside the input.
TEST(ContainerReader, SurvivesEveryByteMutated) {
    const std::vector<uint8_t> valid = write_image(small_image());
    for (size_t at = 0; at < valid.size(); ++at) {
        for (const uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::vector<uint8_t> bytes = valid;
            bytes[at] ^= flip;
            const Result<ReadImage> read = read_exact(bytes);
            if (!read.ok()) continue;
            const Result<ReadImage> again = read_exact(write_image(read.value().image));
            ASSERT_TRUE(again.ok()) << "byte 0x" << std::hex << at << ": " << again.error();
            expect_same_image(read.value().image, again.value().image);
        }
    }
}

}  // namespace
}  // namespace picx::image::test
