// The ELF reader on hostile input: a real fixture object with one field
// broken at a time, cut at every length and with every byte flipped. Each
// must give an error naming the object (and, for the targeted breaks, the
// field), never a crash or a read outside the bytes; the sanitizer build runs
// these too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "format/bytes.h"
#include "tools/linker/elf32.h"
#include "tools/linker/linker.h"

namespace picx::image::test {
namespace {

// calls_b.o has what the reader takes apart: named sections, a symbol table,
// relocation sections and a COMDAT group.
class BrokenObject : public ::testing::Test {
protected:
    void SetUp() override {
        original_ = fixture("calls_b.cpp");
        ASSERT_GE(original_.bytes.size(), 52u);
        Result<elf::ElfObject> elf = elf::read_elf32(original_.name, ByteView(original_.bytes));
        ASSERT_TRUE(elf) << elf.error();
        elf_ = elf.take();
        ASSERT_FALSE(elf_.groups.empty());
        ASSERT_FALSE(elf_.relocation_sections.empty());
    }

    uint32_t shoff() const { return load_u32le(&original_.bytes[32]); }
    uint32_t header(uint32_t section) const { return shoff() + 40 * section; }
    uint32_t index_of(uint32_t type) const {
        for (uint32_t i = 0; i < elf_.sections.size(); ++i)
            if (elf_.sections[i].type == type) return i;
        ADD_FAILURE() << "no section of type " << type;
        return 0;
    }
    uint32_t index_of(const std::string& name) const {
        for (uint32_t i = 0; i < elf_.sections.size(); ++i)
            if (elf_.sections[i].name == name) return i;
        ADD_FAILURE() << "no section " << name;
        return 0;
    }
    // Where a section's own bytes start in the object.
    uint32_t contents(uint32_t section) const { return load_u32le(&original_.bytes[header(section) + 16]); }

    Result<LinkedImage> link(const std::vector<uint8_t>& bytes) const {
        ProgramDescription p = base_description();
        p.entry_routine = "Twice";
        return link_image(p, {ObjectFile{original_.name, bytes}});
    }

    ObjectFile original_;
    elf::ElfObject elf_;
};

struct Break {
    const char* why;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* message;  // the error must contain this
};

TEST_F(BrokenObject, EachBrokenFieldIsNamed) {
    ASSERT_TRUE(link(original_.bytes)) << "the intact object must link";
    auto put16 = [](std::vector<uint8_t>& b, uint32_t at, uint16_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    const uint32_t text = index_of(".text.Twice");
    const uint32_t symtab = index_of(elf::kSectionSymtab);
    const uint32_t group = index_of(elf::kSectionGroup);
    const uint32_t rel = elf_.relocation_sections[0].section;
    const uint16_t shnum = uint16_t(elf_.sections.size());
    const Break breaks[] = {
        {"magic", [](auto& b) { b[1] = 'X'; }, "e_ident: not an ELF object"},
        {"64-bit class", [](auto& b) { b[4] = 2; }, "not an ELF32 object"},
        {"big-endian", [](auto& b) { b[5] = 2; }, "not little-endian"},
        {"executable", [&](auto& b) { put16(b, 16, 2); }, "e_type 2: not a relocatable object"},
        {"x86-64", [&](auto& b) { put16(b, 18, 62); }, "e_machine 62: not an i386 object"},
        {"section header size", [&](auto& b) { put16(b, 46, 64); }, "e_shentsize 64"},
        {"section table past the end", [&](auto& b) { store_u32le(&b[32], uint32_t(b.size()) - 40); },
         "e_shoff"},
        {"section table offset overflows", [&](auto& b) { store_u32le(&b[32], 0xFFFFFFF0u); }, "e_shoff 0xfffffff0"},
        {"name table index", [&](auto& b) { put16(b, 50, shnum); }, "e_shstrndx"},
        {"name table is not a string table", [&](auto& b) { put16(b, 50, uint16_t(text)); }, "not SHT_STRTAB"},
        {"section contents past the end", [&](auto& b) { store_u32le(&b[header(text) + 16], 0xFFFFFF00u); },
         "contents (sh_offset 0xffffff00"},
        {"section size past the end", [&](auto& b) { store_u32le(&b[header(text) + 20], 0x7FFFFFFFu); },
         "contents (sh_offset"},
        {"section name past its table", [&](auto& b) { store_u32le(&b[header(text)], 0x00FFFFFFu); }, "sh_name"},
        {"symbol table without strings", [&](auto& b) { store_u32le(&b[header(symtab) + 24], 0); },
         "sh_link 0: not a SHT_STRTAB section"},
        {"symbol table of a partial entry", [&](auto& b) { store_u32le(&b[header(symtab) + 20], 17); },
         "not a whole number of 16-byte entries"},
        {"symbol name past its table", [&](auto& b) { store_u32le(&b[contents(symtab) + 16], 0x00FFFFFFu); },
         "symbol 1 st_name"},
        {"symbol in no section", [&](auto& b) { put16(b, contents(symtab) + 16 + 14, 0x7FFF); },
         "symbol 1 st_shndx 0x7fff: no such section"},
        {"relocation of no section", [&](auto& b) { store_u32le(&b[header(rel) + 28], 0x7FFF); },
         "sh_info 32767: no such section to relocate"},
        {"relocation without the symbol table", [&](auto& b) { store_u32le(&b[header(rel) + 24], rel); },
         "not the symbol table"},
        {"relocation of a missing symbol", [&](auto& b) { store_u32le(&b[contents(rel) + 4], 0xFFFFFF02u); },
         "symbol index 16777215 past the"},
        {"group member", [&](auto& b) { store_u32le(&b[contents(group) + 4], 0x7FFF); },
         "member 32767: no such section"},
        {"group signature", [&](auto& b) { store_u32le(&b[header(group) + 28], 0x7FFF); },
         "sh_info 32767: no such signature symbol"},
        {"RELA section", [&](auto& b) { store_u32le(&b[header(rel) + 4], elf::kSectionRela); }, "SHT_RELA"},
    };
    for (const Break& br : breaks) {
        SCOPED_TRACE(br.why);
        std::vector<uint8_t> bytes = original_.bytes;
        br.apply(bytes);
        Result<LinkedImage> result = link(bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(0u, result.error().rfind("calls_b.o: ", 0)) << result.error();
        EXPECT_NE(std::string::npos, result.error().find(br.message)) << result.error();
    }
}

// The section headers come last in the object, so every cut loses some.
TEST_F(BrokenObject, EveryTruncationFails) {
    for (size_t n = 0; n < original_.bytes.size(); ++n) {
        std::vector<uint8_t> bytes(original_.bytes.begin(), original_.bytes.begin() + n);
        Result<LinkedImage> result = link(bytes);
        ASSERT_FALSE(result) << "cut at " << n;
        ASSERT_EQ(0u, result.error().rfind("calls_b.o: ", 0)) << "cut at " << n << ": " << result.error();
    }
}

// A flipped byte may leave a valid object (in code, say) or break any field;
// the link either succeeds or says why, and never reads out of bounds.
TEST_F(BrokenObject, NoFlippedByteCrashesTheLink) {
    for (size_t i = 0; i < original_.bytes.size(); ++i) {
        std::vector<uint8_t> bytes = original_.bytes;
        bytes[i] ^= 0xFF;
        Result<LinkedImage> result = link(bytes);
        if (!result) {
            ASSERT_FALSE(result.error().empty()) << "flip at " << i;
        }
    }
}

}  // namespace
}  // namespace picx::image::test
