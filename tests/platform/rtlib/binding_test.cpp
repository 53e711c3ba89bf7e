// Loading the real program image: it round-trips through the container, its
// relocation entries bind the same in any order, and an image that breaks a
// rule of the runtime is refused with a message saying which.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "format/container.h"
#include "platform/rtlib/helper_table.h"
#include "platform/rtlib/loader.h"
#include "tests/platform/rtlib/bound_image.h"

namespace {

namespace img = picx::image;

// Parses the image anew on each call, so a test may change its model without touching another's.
// The check is EXPECT because gtest's ASSERT macros return without a value and so can't stand in a
// function that returns one.
img::ProgramImage program_model() {
    const std::vector<uint8_t> bytes = picx_test::program_image_bytes();
    picx::Result<img::ReadImage> read = img::read_image(picx::ByteView(bytes));
    EXPECT_TRUE(read.ok()) << read.error();
    return read.take().image;
}

TEST(Binding, TheProgramImageRoundTrips) {
    const std::vector<uint8_t> bytes = picx_test::program_image_bytes();
    picx::Result<img::ReadImage> read = img::read_image(picx::ByteView(bytes));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(img::write_image(read.value().image), bytes);
}

TEST(Binding, RelocationOrderDoesNotMatter) {
    img::ProgramImage image = program_model();
    std::vector<uint32_t> sorted = image.relocations;
    // An entry packs its target together with its offset, so the entries are compared by the
    // offset taken out of them, not as whole numbers.
    std::sort(sorted.begin(), sorted.end(), [](uint32_t a, uint32_t b) { return img::relocation_offset(a) < img::relocation_offset(b); });
    std::vector<uint32_t> reversed(sorted.rbegin(), sorted.rend());
    // If the reversed list equalled the stored one, binding it below would show nothing new about
    // order.
    ASSERT_NE(reversed, image.relocations);

    // Invented bases, indexed by relocation target: 0 is the helper table, 1 the const data and 3
    // the code. Index 2 and those after 3 stay 0. The three differ, so mixing up two targets would
    // change the patched words.
    const uint32_t bases[8] = {0x10000000, 0x20000000, 0, 0x30000000};
    std::vector<uint8_t> code_sorted = image.code, code_reversed = image.code;
    rtlib::apply_relocations(code_sorted.data(), sorted, bases);
    rtlib::apply_relocations(code_reversed.data(), reversed, bases);
    EXPECT_EQ(code_sorted, code_reversed);
    // Two untouched copies would also be equal, so this makes sure that the relocations changed
    // something.
    EXPECT_NE(code_sorted, image.code);

    // And the loader takes the reordered image as it is.
    image.relocations = reversed;
    const std::vector<uint8_t> bytes = img::write_image(image);
    picx::Result<rtlib::BoundImage> bound = rtlib::bind_image(picx::ByteView(bytes), rtlib::helper_table());
    ASSERT_TRUE(bound.ok()) << bound.error();
    rtlib::release_image(bound.value());
}

// Finds the first relocation entry of a target.
size_t first_of_target(const img::ProgramImage& image, uint32_t target) {
    for (size_t i = 0; i < image.relocations.size(); ++i) {
        if (img::relocation_target(image.relocations[i]) == target) return i;
    }
    ADD_FAILURE() << "no relocation of target " << target;
    return 0;
}

// Writes four bytes, low byte first, straight into the model's code. The offset isn't checked
// here, so offset + 4 must not exceed the code size. Relocation and fixup offsets from the model
// are what the cases pass.
void set_code_word(img::ProgramImage& image, uint32_t offset, uint32_t value) { picx::store_u32le(image.code.data() + offset, value); }

// Each case breaks one thing in a fresh model, writes it out and expects bind_image to fail with
// that case's text in the error. Cases for units and libraries overwrite the first code word
// listed under the matching fixup kind; those for helpers, constants and routines overwrite the
// word at the first relocation site of targets 0, 1 and 3.
TEST(Binding, RefusesWhatItCannotBind) {
    const struct {
        const char* what;
        std::function<void(img::ProgramImage&)> change;
        const char* message;
    } cases[] = {
        {"a helper slot the runtime does not provide",
         [](img::ProgramImage& m) { set_code_word(m, img::relocation_offset(m.relocations[first_of_target(m, 0)]), 0x1C); },
         "helper slot 0x1c is not provided"},
        {"a constant outside the const data",
         [](img::ProgramImage& m) {
             // The size is the first offset past the end, so this is the smallest value that must
             // be refused.
             set_code_word(m, img::relocation_offset(m.relocations[first_of_target(m, 1)]), static_cast<uint32_t>(m.const_data.size()));
         },
         "lies outside the const data"},
        {"a routine outside the code",
         [](img::ProgramImage& m) {
             // Again the first offset past the end, this time of the code.
             set_code_word(m, img::relocation_offset(m.relocations[first_of_target(m, 3)]), static_cast<uint32_t>(m.code.size()));
         },
         "lies outside the code"},
        {"two entries for one site",
         [](img::ProgramImage& m) { m.relocations.push_back(m.relocations[first_of_target(m, 1)]); }, "overlap at code offset"},
        {"overlapping sites",
         [](img::ProgramImage& m) {
             // A site is four bytes wide, so one that starts 2 bytes after another shares its last
             // two bytes. Unlike the case before, the two offsets differ, so a check for equal
             // offsets alone would miss it.
             const uint32_t e = m.relocations[first_of_target(m, 1)];
             m.relocations.push_back(img::make_relocation(img::relocation_offset(e) + 2, 1));
         },
         "overlap"},
        {"a library this runtime does not have", [](img::ProgramImage& m) { m.libraries[1].name = "gfx"; }, "no library named \"gfx\""},
        {"another identifier", [](img::ProgramImage& m) { m.libraries[0].identifier[0] = '6'; }, "identifier"},
        {"a newer version", [](img::ProgramImage& m) { m.libraries[1].major = "4"; }, "version 4.0 is not provided"},
        {"the core library missing", [](img::ProgramImage& m) { std::swap(m.libraries[0], m.libraries[1]); }, "library 0 of the image is not the core"},
        {"a unit id the form lacks", [](img::ProgramImage& m) { set_code_word(m, m.fixups[img::kFixupUnitId][0], 0x16019999); },
         "unit id 0x16019999"},
        {"a library number past the list", [](img::ProgramImage& m) { set_code_word(m, m.fixups[img::kFixupLibrary][0], 2); },
         "library number 2"},
        {"a unit type the form lacks", [](img::ProgramImage& m) { set_code_word(m, m.fixups[img::kFixupUnitType][0], 0x00010099); },
         "unit type 0x00010099"},
    };
    for (const auto& c : cases) {
        img::ProgramImage image = program_model();
        c.change(image);
        const std::vector<uint8_t> bytes = img::write_image(image);
        picx::Result<rtlib::BoundImage> bound = rtlib::bind_image(picx::ByteView(bytes), rtlib::helper_table());
        ASSERT_FALSE(bound.ok()) << c.what;
        EXPECT_NE(bound.error().find("the program image cannot be used: "), std::string::npos) << bound.error();
        // Looks for a fragment, so the rest of the message, such as the code offset, may vary.
        EXPECT_NE(bound.error().find(c.message), std::string::npos) << c.what << ": " << bound.error();
    }
}

TEST(Binding, RefusesRelocationTargetsItDoesNotKnow) {
    // The numbers lie around the targets the other cases use, 0, 1 and 3: one between them, the
    // next one up, and 7, the last index of an eight-entry base table.
    for (uint32_t target : {2u, 4u, 7u}) {
        img::ProgramImage image = program_model();
        // Keeps the entry's offset and replaces only its target, so the site itself remains a
        // valid one.
        image.relocations[0] = img::make_relocation(img::relocation_offset(image.relocations[0]), target);
        const std::vector<uint8_t> bytes = img::write_image(image);
        picx::Result<rtlib::BoundImage> bound = rtlib::bind_image(picx::ByteView(bytes), rtlib::helper_table());
        ASSERT_FALSE(bound.ok());
        EXPECT_NE(bound.error().find("target " + std::to_string(target)), std::string::npos) << bound.error();
    }
}

}  // namespace
