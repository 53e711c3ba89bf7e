// Loading the real program image: it round-trips through the container, each
// relocation entry binds its own site whatever their order, and an image that
// breaks a rule of the runtime is refused with a message saying which.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "format/container.h"
#include "platform/runtime/helper_table.h"
#include "platform/runtime/loader.h"
#include "tests/platform/runtime/bound_image.h"

namespace {

namespace img = picx::image;

// Every caller gets a separately parsed model and may alter it freely. A failed read is reported
// with EXPECT, since ASSERT can't be used in a function that returns a value.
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
    // Compares whole files, so a field that the reader dropped or the writer laid out differently
    // would show up here even if the model looked right.
    EXPECT_EQ(img::write_image(read.value().image), bytes);
}

// Binds the image as given and with its relocation entries reversed: every
// relocation site then holds its target's base plus the value stored there,
// and every other byte of the code is as stored.
TEST(Binding, EachBoundWordIsItsBasePlusTheStoredValue) {
    img::ProgramImage image = program_model();
    // With no entries the site loop below would check nothing and still pass.
    ASSERT_FALSE(image.relocations.empty());
    const std::vector<uint32_t> as_stored = image.relocations;
    const std::vector<uint32_t> reversed(as_stored.rbegin(), as_stored.rend());
    // Each round writes the image out again and binds it from bytes, so the entry order passes
    // through the container as well as the loader.
    for (const std::vector<uint32_t>* order : {&as_stored, &reversed}) {
        image.relocations = *order;
        const std::vector<uint8_t> bytes = img::write_image(image);
        picx::Result<rtlib::BoundImage> bound = rtlib::bind_image(picx::ByteView(bytes), rtlib::helper_table());
        ASSERT_TRUE(bound.ok()) << bound.error();
        const rtlib::BoundImage& b = bound.value();
        ASSERT_EQ(b.code_size, image.code.size());
        // Code words hold 32 bits, so addresses are cut to their low 32 bits before they are
        // compared.
        auto address = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
        // Indexed by relocation target. The three known targets are filled in from where this
        // binding put things, so the bases are set anew in each round; for the others the base
        // stays 0.
        uint32_t bases[8] = {};
        bases[img::kTargetHelperTable] = address(rtlib::helper_table());
        bases[img::kTargetConst] = address(b.const_data);
        bases[img::kTargetCode] = address(b.code);

        std::vector<bool> is_site(image.code.size());
        for (uint32_t entry : image.relocations) {
            const uint32_t offset = img::relocation_offset(entry);
            // Read from the model, whose code binding leaves as stored, and not from the bound
            // copy. With a stored value of 0x10 and a base of 0x20000000, the bound word must be
            // 0x20000010. The sum is taken in 32 bits and wraps as the word does.
            const uint32_t stored = picx::load_u32le(image.code.data() + offset);
            EXPECT_EQ(picx::load_u32le(b.code + offset), bases[img::relocation_target(entry)] + stored)
                << "site 0x" << std::hex << offset << " of target " << img::relocation_target(entry);
            // Marks all four bytes of the site, since the loop after this one compares single
            // bytes.
            for (uint32_t k = 0; k < 4; ++k) is_site[offset + k] = true;
        }
        for (size_t i = 0; i < image.code.size(); ++i) {
            if (!is_site[i]) {
                // ASSERT rather than EXPECT, so that code shifted by a few bytes gives one message
                // and not one for each byte.
                ASSERT_EQ(b.code[i], image.code[i]) << "code offset 0x" << std::hex << i << " is no site";
            }
        }
        // Relocations patch the code alone, so the const data must come through unchanged.
        EXPECT_EQ(std::vector<uint8_t>(b.const_data, b.const_data + b.const_size), image.const_data);
        rtlib::release_image(bound.value());
    }
}

// Identifiers are compared without regard to case.
TEST(Binding, TakesIdentifiersInEitherCase) {
    img::ProgramImage image = program_model();
    for (img::Library& lib : image.libraries) {
        // Swaps the case of every letter instead of forcing one case, so the identifiers differ
        // from the stored ones whichever case those use. Digits and punctuation stay the same.
        for (char& c : lib.identifier) c = std::isupper(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : char(std::toupper(c));
    }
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

// Stores four bytes, low byte first, with no check of the offset: all four must lie inside the
// code. It changes the model only, so the image has to be written out again before the loader sees
// the new value.
void set_code_word(img::ProgramImage& image, uint32_t offset, uint32_t value) { picx::store_u32le(image.code.data() + offset, value); }

// Runs a table of single changes, each made to a fresh model that is then written and bound. Some
// expected messages depend on the program image: the DLL command case writes the table's size as
// the command number and expects 3, so the image must have three commands, and the minor version
// case expects 3.1, so library 1 must be at major version 3. Update these texts if the image
// changes.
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
             // One past the last valid offset, the closest value that is still outside.
             set_code_word(m, img::relocation_offset(m.relocations[first_of_target(m, 1)]), static_cast<uint32_t>(m.const_data.size()));
         },
         "lies outside the const data"},
        {"a routine outside the code",
         [](img::ProgramImage& m) {
             // The same boundary for the code: its size is the first offset that no routine can
             // start at.
             set_code_word(m, img::relocation_offset(m.relocations[first_of_target(m, 3)]), static_cast<uint32_t>(m.code.size()));
         },
         "lies outside the code"},
        {"two entries for one site",
         [](img::ProgramImage& m) { m.relocations.push_back(m.relocations[first_of_target(m, 1)]); }, "overlap at code offset"},
        {"overlapping sites",
         [](img::ProgramImage& m) {
             // Offsets 2 apart make two four-byte sites share two bytes, although neither offset
             // repeats the other.
             const uint32_t e = m.relocations[first_of_target(m, 1)];
             m.relocations.push_back(img::make_relocation(img::relocation_offset(e) + 2, 1));
         },
         "overlap"},
        {"a library this runtime does not have", [](img::ProgramImage& m) { m.libraries[1].name = "gfx"; }, "no library named \"gfx\""},
        {"another identifier", [](img::ProgramImage& m) { m.libraries[0].identifier[0] = '6'; }, "identifier"},
        {"a newer version", [](img::ProgramImage& m) { m.libraries[1].major = "4"; }, "version 4.0 is not provided"},
        {"a newer minor version", [](img::ProgramImage& m) { m.libraries[1].minor = "1"; }, "version 3.1 is not provided"},
        {"an older version", [](img::ProgramImage& m) { m.libraries[0].major = "4"; }, "version 4.0 is not provided"},
        {"the core library missing", [](img::ProgramImage& m) { std::swap(m.libraries[0], m.libraries[1]); }, "library 0 of the image is not the core"},
        {"a unit id the form lacks", [](img::ProgramImage& m) { set_code_word(m, m.fixups[img::kFixupUnitId][0], 0x16019999); },
         "unit id 0x16019999"},
        {"a DLL command past the table",
         [](img::ProgramImage& m) { set_code_word(m, m.fixups[img::kFixupDllCommand][0], static_cast<uint32_t>(m.dll_commands.size())); },
         "DLL command 3 at code offset"},
        {"a handler outside the code",
         [](img::ProgramImage& m) {
             // The form round-trips, so the encoder's handler sites are the stored form's.
             const picx::ui::EncodedForm form = picx::ui::encode_form(picx::ui::decode_form(picx::ByteView(m.form_data)).take());
             // An ASSERT in this lambda leaves only the lambda. The image would then stay
             // unchanged, and the loop below would go on to bind it.
             ASSERT_EQ(form.bytes, m.form_data);
             ASSERT_FALSE(form.handler_sites.empty());
             // The first member of a handler site is its offset in the form data. The word there
             // is set to the code size, the first offset outside the code.
             picx::store_u32le(m.form_data.data() + form.handler_sites[0].first, static_cast<uint32_t>(m.code.size()));
         },
         "the handler of event"},
        {"a library number past the list", [](img::ProgramImage& m) { set_code_word(m, m.fixups[img::kFixupLibrary][0], 2); },
         "library number 2"},
        {"a unit type the form lacks", [](img::ProgramImage& m) { set_code_word(m, m.fixups[img::kFixupUnitType][0], 0x00010099); },
         "unit type 0x00010099"},
    };
    // The cases are independent and may be reordered, as no image is carried from one to the next.
    for (const auto& c : cases) {
        img::ProgramImage image = program_model();
        c.change(image);
        const std::vector<uint8_t> bytes = img::write_image(image);
        picx::Result<rtlib::BoundImage> bound = rtlib::bind_image(picx::ByteView(bytes), rtlib::helper_table());
        // Refusal comes first, because error() is read right after it; the case's description
        // tells which entry was accepted by mistake.
        ASSERT_FALSE(bound.ok()) << c.what;
        EXPECT_NE(bound.error().find("the program image cannot be used: "), std::string::npos) << bound.error();
        EXPECT_NE(bound.error().find(c.message), std::string::npos) << c.what << ": " << bound.error();
    }
}

TEST(Binding, RefusesRelocationTargetsItDoesNotKnow) {
    // None of these is among the targets that the bases above are filled in for, and 7 is the last
    // index of that table.
    for (uint32_t target : {2u, 4u, 7u}) {
        img::ProgramImage image = program_model();
        // Only the target changes; the offset is taken from the old entry, so the error can't come
        // from a misplaced site.
        image.relocations[0] = img::make_relocation(img::relocation_offset(image.relocations[0]), target);
        const std::vector<uint8_t> bytes = img::write_image(image);
        picx::Result<rtlib::BoundImage> bound = rtlib::bind_image(picx::ByteView(bytes), rtlib::helper_table());
        ASSERT_FALSE(bound.ok());
        EXPECT_NE(bound.error().find("target " + std::to_string(target)), std::string::npos) << bound.error();
    }
}

}  // namespace
