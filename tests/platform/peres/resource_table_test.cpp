// The resource table reader on small PE images built field by field: sound
// tables of every header kind, then damaged ones, each of which must keep
// what is readable and name what is not. Every fixture is copied into a
// vector of its exact length, so the sanitizer build catches any read past it.
#include <gtest/gtest.h>

#include <functional>

#include "platform/peres/resource_table.h"
#include "tests/platform/peres/pe_builder.h"

namespace picx::peres {
namespace {

using testing::build_pe;
using testing::BuiltPe;
using testing::bytes_of;
using testing::FixtureResource;

std::vector<FixtureResource> three_resources() {
    return {
        {ResourceId::of(2), ResourceId::of(7), 0x0409, bytes_of("first")},
        {ResourceId::of(2), ResourceId::of(7), 0x0407, bytes_of("second!")},
        {ResourceId::of("PNG"), ResourceId::of("LOGO"), 0, bytes_of("third")},
    };
}

std::string text_of(const Resource& r) { return std::string(r.bytes.data, r.bytes.data + r.bytes.size); }

std::string all(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// PE32 and PE32+, for machines other than x86 too: the reader only needs
// the headers' layout, never the code.
TEST(ResourceTable, ReadsEveryHeaderKindAndMachine) {
    const testing::PeShape shapes[] = {{false, 0x014C}, {true, 0x8664}, {true, 0xAA64}, {false, 0x01C4}};
    for (const testing::PeShape& shape : shapes) {
        SCOPED_TRACE(format_message("PE32+ %d machine 0x%x", shape.pe32_plus, shape.machine));
        const BuiltPe pe = build_pe(three_resources(), shape);
        auto table = read_resource_table(ByteView(pe.file));
        ASSERT_TRUE(table) << table.error();
        EXPECT_EQ(all(table.value().problems), "");
        const std::vector<Resource>& r = table.value().resources;
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0].type, ResourceId::of(2));
        EXPECT_EQ(r[0].name, ResourceId::of(7));
        EXPECT_EQ(r[0].language, 0x0409);
        EXPECT_EQ(text_of(r[0]), "first");
        EXPECT_EQ(r[0].file_offset, pe.data_at[0]);
        EXPECT_EQ(r[1].language, 0x0407);
        EXPECT_EQ(text_of(r[1]), "second!");
        EXPECT_EQ(r[2].type, ResourceId::of("PNG"));
        EXPECT_EQ(r[2].name, ResourceId::of("LOGO"));
        EXPECT_EQ(text_of(r[2]), "third");
    }
}

TEST(ResourceTable, NamesAreUtf16WithSurrogatePairs) {
    BuiltPe pe = build_pe({{ResourceId::of(10), ResourceId::of("abc"), 0, bytes_of("x")}});
    // Overwrite the three units: U+00E9, then U+1F600 as a pair.
    const size_t name_at = pe.tree_at + (load_u32le(&pe.file[pe.name_entry_at[0]]) & 0x7FFFFFFF);
    pe.put_u16(name_at + 2, 0x00E9);
    pe.put_u16(name_at + 4, 0xD83D);
    pe.put_u16(name_at + 6, 0xDE00);
    auto table = read_resource_table(ByteView(pe.file));
    ASSERT_TRUE(table) << table.error();
    ASSERT_EQ(table.value().resources.size(), 1u);
    EXPECT_EQ(table.value().resources[0].name.name, "\xC3\xA9\xF0\x9F\x98\x80");
}

// A damaged tree could give every entry the same 64 Ki-unit name; names of
// more than 256 characters are taken for damage.
TEST(ResourceTable, NamesLongerThan256CharactersAreSkipped) {
    const BuiltPe pe = build_pe({{ResourceId::of(10), ResourceId::of(std::string(256, 'A')), 0, bytes_of("kept")},
                                 {ResourceId::of(10), ResourceId::of(std::string(257, 'B')), 0, bytes_of("lost")}});
    auto table = read_resource_table(ByteView(pe.file));
    ASSERT_TRUE(table) << table.error();
    ASSERT_EQ(table.value().resources.size(), 1u);
    EXPECT_EQ(text_of(table.value().resources[0]), "kept");
    EXPECT_EQ(all(table.value().problems),
              "resources of type 10: the name of entry 1 lies outside the resource section or is longer than 256 characters; skipped\n");
}

TEST(ResourceTable, RefusesWhatIsNoPeImage) {
    BuiltPe bad_magic = build_pe(three_resources());
    bad_magic.put_u16(bad_magic.optional_header_at, 0x107);
    BuiltPe too_many_sections = build_pe(three_resources());
    too_many_sections.put_u16(0x46, 0xFFFF);
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;
    } cases[] = {
        {"empty", {}, "not a PE image"},
        {"DOS header only", bytes_of(std::string("MZ") + std::string(0x3E, '\0')), "not a PE image"},
        {"PE offset past the end", [] { auto f = bytes_of(std::string("MZ") + std::string(0x3E, '\0')); store_u32le(&f[0x3C], 0xFFFFFFF0u); return f; }(), "not a PE image"},
        {"optional header magic", bad_magic.file, "neither PE32 nor PE32+"},
        {"section table past the end", too_many_sections.file, "65535 sections do not fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto table = read_resource_table(ByteView(c.file));
        ASSERT_FALSE(table);
        EXPECT_NE(table.error().find(c.message), std::string::npos) << table.error();
    }
}

TEST(ResourceTable, AnImageWithoutResourcesHasAnEmptyTable) {
    BuiltPe pe = build_pe(three_resources());
    pe.put_u32(pe.optional_header_at + 96 + 16, 0);
    pe.put_u32(pe.optional_header_at + 96 + 20, 0);
    auto table = read_resource_table(ByteView(pe.file));
    ASSERT_TRUE(table) << table.error();
    EXPECT_TRUE(table.value().resources.empty());
    EXPECT_TRUE(table.value().problems.empty());
}

// Each damage leaves the other resources readable and names, in one line,
// the resource or the directory it hit.
TEST(ResourceTable, DamagedTablesKeepWhatIsReadable) {
    const struct {
        const char* what;
        std::function<void(BuiltPe&)> damage;
        std::vector<std::string> kept;  // texts of the resources still read
        const char* problem;
        bool exact = true;  // false: more may be read from the garbage a damage exposes
    } cases[] = {
        {"data outside every section", [](BuiltPe& pe) { pe.put_u32(pe.data_entry_at[1], 0x00F00000); },
         {"first", "third"}, "bitmap 7, language 0407: its 7 bytes at RVA 0xf00000 lie outside the file's sections"},
        {"data size past the section", [](BuiltPe& pe) { pe.put_u32(pe.data_entry_at[0] + 4, 0xFFFFFFF0u); },
         {"second!", "third"}, "bitmap 7, language 0409: its 4294967280 bytes"},
        {"a directory loop", [](BuiltPe& pe) { pe.put_u32(pe.name_entry_at[2] + 4, 0x80000000u); },
         {"first", "second!"}, "reached a second time (a loop)"},
        {"two types sharing one directory", [](BuiltPe& pe) { pe.put_u32(pe.type_entry_at[2] + 4, load_u32le(&pe.file[pe.type_entry_at[0] + 4])); },
         {"first", "second!"}, "resources of type \"PNG\": its directory at 0x20 is reached a second time"},
        {"an entry count that cannot fit", [](BuiltPe& pe) { pe.put_u16(pe.language_dir_at[2] + 14, 0xFFF0); },
         {"first", "second!", "third"}, "claims 65520 entries but only", false},
        {"a subdirectory outside the section", [](BuiltPe& pe) { pe.put_u32(pe.name_entry_at[0] + 4, 0x8FFFFFF0u); },
         {"third"}, "bitmap 7: its directory at 0xffffff0 lies outside the resource section"},
        {"a name outside the section", [](BuiltPe& pe) { pe.put_u32(pe.name_entry_at[2], 0x80FFFFF0u); },
         {"first", "second!"}, "the name of entry 0 lies outside the resource section"},
        {"a name longer than the section", [](BuiltPe& pe) {
             pe.put_u16(pe.tree_at + (load_u32le(&pe.file[pe.name_entry_at[2]]) & 0x7FFFFFFF), 0xFFFF); },
         {"first", "second!"}, "the name of entry 0 lies outside"},
        {"data where a directory belongs", [](BuiltPe& pe) { pe.put_u32(pe.type_entry_at[0] + 4, pe.tree_offset(pe.data_entry_at[0])); },
         {"third"}, "bitmaps: leads to data where a directory belongs"},
        {"a directory where data belongs", [](BuiltPe& pe) { pe.put_u32(pe.language_dir_at[1] + 24 + 4, 0x80000000u | pe.tree_offset(pe.name_dir_at[0])); },
         {"first", "third"}, "bitmap 7: language 0407 leads to a directory where data belongs"},
        {"a data entry outside the section", [](BuiltPe& pe) { pe.put_u32(pe.language_dir_at[0] + 16 + 4, 0x7FFFFFF0); },
         {"second!", "third"}, "bitmap 7, language 0409: its data entry at 0x7ffffff0 lies outside"},
        {"the root outside every section", [](BuiltPe& pe) { pe.put_u32(pe.optional_header_at + 96 + 16, 0x9000); },
         {}, "resource table: its RVA 0x9000 lies outside"},
        {"section raw data past the end of the file", [](BuiltPe& pe) { pe.file.resize(pe.data_at[1] + 2); },
         {"first"}, "bitmap 7, language 0407: its 7 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuiltPe pe = build_pe(three_resources());
        c.damage(pe);
        const std::vector<uint8_t> exact(pe.file);
        auto table = read_resource_table(ByteView(exact));
        ASSERT_TRUE(table) << table.error();
        std::vector<std::string> kept;
        for (const Resource& r : table.value().resources) kept.push_back(text_of(r));
        if (!c.exact && kept.size() > c.kept.size()) kept.resize(c.kept.size());
        EXPECT_EQ(kept, c.kept);
        EXPECT_NE(all(table.value().problems).find(c.problem), std::string::npos) << all(table.value().problems);
    }
}

}  // namespace
}  // namespace picx::peres
