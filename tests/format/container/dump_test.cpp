// dump_image: the developers' text view of an image, compared whole.
#include <gtest/gtest.h>

#include "tests/format/container/fixture.h"

namespace picx::image::test {
namespace {

// The small image is written, read back and then dumped, so the text depends on the writer and the
// reader as well as the dump. A change to small_image() or to the layout shows up here too.
TEST(ContainerDump, ShowsEveryPieceOfTheSmallImage) {
    const std::vector<uint8_t> bytes = write_image(small_image());
    const ExactCopy copy(bytes);
    const Result<ReadImage> read = read_image(copy.view());
    // A failed read ends the test here, before read.value() is used.
    ASSERT_TRUE(read.ok()) << read.error();
    // The addresses follow from one another. The code record at 0x197 has a head of 0x44 bytes,
    // 0x38 plus four for each of its three relocations, so its data starts at 0x1db. Adding the
    // entry's code offset 0x0c gives ImageEntry 0x1e7. Relocations are grouped by target, but the
    // number in brackets is the position in the image's own list, so [1] comes before [0].
    const std::string expected = R"(ImageHeader
  0x00  magic                      "PI\x00\x00"
  0x04  reserved (8 words)         0
  0x24  first segment record       0x000000c6
  0x28  word 0x28                  0x00000001
  0x2c  DLL command count          2
  0x30  word 0x30                  0x00000000
  0x34  header size word           0x00010068
  0x38  second DLL command count   2
  0x3c  ImageEntry                 0x000001e7 (code offset 0x0000000c)
  0x40  const record               0x000000c6
  0x44  form record                0x0000011e
  0x48  help record                0x0000015b
  0x4c  code record                0x00000197
  0x50  var record                 0x000001fb
  0x54  second const record        0x000000c6
DllCommandTable at 0x00000058: 2 commands
  0  library 0x00000001 "user32"  function 0x00000008 "MessageBoxA"
  1  library 0x00000001 "user32"  function 0x00000014 "MessageBeep"
LibraryList at 0x00000068: 2 libraries
  0  name="rtlib" identifier="0123456789abcdef0123456789abcdef" major="5" minor="0" description="core"
  1  name="apix" identifier="0123456789ABCDEF0123456789ABCDEF" major="3" minor="0" description="\xd3\xa6"
Segments in chain order
  name        kind  record      head        next        data        size        relocations
  "const"        1  0x000000c6  0x00000038  0x0000011e  0x000000fe  0x00000020  0
  "form"         1  0x0000011e  0x00000038  0x0000015b  0x00000156  0x00000005  0
  "help"         1  0x0000015b  0x00000038  0x00000197  0x00000193  0x00000004  0
  "code"         5  0x00000197  0x00000044  0x000001fb  0x000001db  0x00000020  3
  "var"         19  0x000001fb  0x00000038  0x00000233  none        0x00000000  0
  "@reloc1"      1  0x00000233  0x00000038  end         0x0000026b  0x0000001c  0
Relocation entries of code: 3
  target 0 (HelperTable): 1
    [1] code 0x00000000  value 0x00000024  EndProgram
  target 1 (const): 1
    [0] code 0x00000004  value 0x00000001
  target 3 (code): 1
    [2] code 0x00000008  value 0x0000000c
Fix-up lists at 0x0000026b..0x0000028b
  list 0 (UnitId): 2
    code 0x00000010  value 0x52010001
    code 0x00000014  value 0x16010046
  list 1 (DLL command index): 1
    code 0x00000018  value 0x00000001
  list 2 (library number): 0
  list 3 (UnitType): 1
    code 0x0000001c  value 0x0001001f
)";
    EXPECT_EQ(expected, dump_image(read.value()));
}

// The dump also takes models nobody checked: what lies outside its data is
// named, not read.
TEST(ContainerDump, NamesValuesOutsideTheirData) {
    // Filled in by hand, without read_image, so its offsets can disagree with its data.
    ReadImage read;
    // Two bytes cannot hold a four-byte word, so the relocation and the fix-up at offset 0 both
    // count as outside the code.
    read.image.code = {0xC3, 0x00};
    read.image.const_data = {'a', 'b'};
    // Offset 1 lies inside the two const bytes, but the text starting there meets no NUL; offset 2
    // is already one past the last byte. The dump words the two cases differently.
    read.image.dll_commands = {{0x01, 0x02}};
    read.image.relocations = {make_relocation(0, kTargetHelperTable)};
    read.image.fixups[kFixupUnitId] = {0};
    const std::string dump = dump_image(read);
    EXPECT_NE(std::string::npos, dump.find("library 0x00000001 (no NUL inside the const data)")) << dump;
    EXPECT_NE(std::string::npos, dump.find("function 0x00000002 (outside the const data)")) << dump;
    // The bracketed index picks out the relocation's line. The search after it wants four spaces
    // right before "code", so the relocation's line cannot satisfy it as well.
    EXPECT_NE(std::string::npos, dump.find("[0] code 0x00000000  (outside the code)\n")) << dump;
    EXPECT_NE(std::string::npos, dump.find("    code 0x00000000  (outside the code)\n")) << dump;
}

}  // namespace
}  // namespace picx::image::test
