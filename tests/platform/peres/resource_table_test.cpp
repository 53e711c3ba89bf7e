// The resource table reader on small PE images built field by field: sound
// tables of every header kind, then damaged ones, each of which must keep
// what is readable and name what is not. Every fixture is copied into a
// vector of its exact length, so the sanitizer build catches any read past it.
#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <set>

#include "platform/peres/resource_table.h"
#include "tests/platform/peres/collected_pictures.h"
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

// A long name is kept, cut to 256 characters (a damaged tree could give
// every entry the same 64 Ki-unit name), and its file name is cut to 64
// bytes as every name is.
TEST(ResourceTable, LongNamesAreCutNotLost) {
    const std::vector<uint8_t> core_header = {12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0};  // a 1 × 1 bitmap's
    std::string long_name;
    while (long_name.size() < 300) long_name += "Long name/";
    const BuiltPe pe = build_pe({{ResourceId::of(2), ResourceId::of(std::string(256, 'A')), 0, core_header},
                                 {ResourceId::of(2), ResourceId::of(long_name), 0, core_header}});
    auto table = read_resource_table(ByteView(pe.file));
    ASSERT_TRUE(table) << table.error();
    EXPECT_EQ(all(table.value().problems), "");
    ASSERT_EQ(table.value().resources.size(), 2u);
    EXPECT_EQ(table.value().resources[0].name, ResourceId::of(std::string(256, 'A')));
    EXPECT_EQ(table.value().resources[1].name, ResourceId::of(long_name.substr(0, 256)));
    std::vector<std::string> names;
    for (const ResourcePicture& p : testing::collect_pictures(table.value()).pictures) names.push_back(p.file_name);
    const std::vector<std::string> expected = {"Bitmap_" + std::string(64, 'A') + ".bmp",
                                               "Bitmap_Long_name_Long_name_Long_name_Long_name_Long_name_Long_name_Long.bmp"};
    EXPECT_EQ(names, expected);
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
        size_t lines = 1;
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
         {"first", "second!", "third"}, "resource of type \"PNG\" \"LOGO\": its directory at 0x70 claims 65520 entries but only 1 fit before the next structure; the rest skipped\n"},
        {"the root's count raised", [](BuiltPe& pe) { pe.put_u16(pe.tree_at + 14, 0xFFFF); },
         {"first", "second!", "third"}, "resource table: its directory at 0x0 claims 65536 entries but only 2 fit before the next structure"},
        {"two bad entries in one directory", [](BuiltPe& pe) {
             pe.put_u32(pe.language_dir_at[0] + 16 + 4, 0x80000000u);
             pe.put_u32(pe.language_dir_at[0] + 24 + 4, 0x7FFFFFF0); },
         {"third"}, "bitmap 7: language 0409 leads to a directory where data belongs; skipped; 1 more entry of its directory skipped\n"},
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
         {"first"}, "bitmap 7, language 0407: its 7 bytes", 2},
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
        EXPECT_EQ(kept, c.kept);
        EXPECT_NE(all(table.value().problems).find(c.problem), std::string::npos) << all(table.value().problems);
        EXPECT_EQ(table.value().problems.size(), c.lines) << all(table.value().problems);
    }
}

// The file offsets of every directory of a sound tree, root first.
std::vector<size_t> tree_directories(const std::vector<uint8_t>& f) {
    auto u16 = [&f](size_t at) { return size_t(f[at] | (f[at + 1] << 8)); };
    const size_t coff = load_u32le(&f[0x3C]) + 4, optional = coff + 20;
    const uint32_t rva = load_u32le(&f[optional + (u16(optional) == 0x20B ? 112 : 96) + 16]);
    size_t tree = 0;
    for (size_t i = 0, s = optional + u16(coff + 16); i < u16(coff + 2); ++i, s += 40) {
        const uint32_t va = load_u32le(&f[s + 12]);
        if (rva >= va && rva - va < load_u32le(&f[s + 16])) tree = load_u32le(&f[s + 20]) + (rva - va);
    }
    std::vector<size_t> found = {tree}, level = {0};
    for (size_t i = 0; i < found.size(); ++i) {
        const size_t count = level[i] == 2 ? 0 : u16(found[i] + 12) + u16(found[i] + 14);
        for (size_t e = 0; e < count; ++e) {
            found.push_back(tree + (load_u32le(&f[found[i] + 16 + 8 * e + 4]) & 0x7FFFFFFF));
            level.push_back(level[i] + 1);
        }
    }
    return found;
}

// Each picture's name, size and pieces, the body as offsets into `file`.
std::vector<std::string> pictures_of(const std::vector<uint8_t>& file, std::vector<std::string>* problems) {
    auto table = read_resource_table(ByteView(file));
    EXPECT_TRUE(table) << table.error();
    const testing::CollectedPictures out = testing::collect_pictures(table.value());
    *problems = out.problems;
    std::vector<std::string> pictures;
    for (const ResourcePicture& p : out.pictures) {
        std::string line = p.file_name + format_message(" %ux%u ", p.width, p.height) + std::string(p.head.begin(), p.head.end());
        for (const ByteView& b : p.body) line += format_message(" %td+%zu", b.data - file.data(), b.size);
        pictures.push_back(line);
    }
    return pictures;
}

std::vector<uint8_t> le32s(std::initializer_list<uint32_t> words) {
    ByteWriter w;
    for (uint32_t v : words) w.u32(v);
    return w.take();
}
std::vector<uint8_t> joined_bytes(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Whole pictures of every format the passes know are written from resources
// of any type: animated cursors and icons (types 21 and 22) are ANI files,
// and RC data can hold a WebP, an ICNS or a JPEG XL as well as a PNG.
TEST(ResourceTable, WholePicturesOfEveryFormatAreWritten) {
    // anih: its size, frames, steps, width 2, height 3, bits, planes, rate, flags.
    const std::vector<uint8_t> ani = joined_bytes({bytes_of("RIFF"), le32s({4 + 8 + 36}), bytes_of("ACONanih"),
                                                   le32s({36, 36, 1, 1, 2, 3, 0, 0, 10, 0})});
    // VP8L: the signature byte, then 14 bits of width - 1 and of height - 1; a pad byte.
    const std::vector<uint8_t> webp = joined_bytes({bytes_of("RIFF"), le32s({4 + 8 + 5 + 1}), bytes_of("WEBPVP8L"), le32s({5}),
                                                    {0x2F}, le32s({(4u << 14) | 6u}), {0}});
    const std::vector<uint8_t> icns = joined_bytes({bytes_of("icns"), {0, 0, 0, 24}, bytes_of("ic08"), {0, 0, 0, 16}, le32s({0, 0})});
    // A JPEG XL container whose codestream's size header says 40x30.
    const std::vector<uint8_t> jxl = joined_bytes({{0, 0, 0, 12}, bytes_of("JXL \r\n\x87\n"), {0, 0, 0, 20}, bytes_of("ftypjxl "),
                                                   le32s({0}), bytes_of("jxl "), {0, 0, 0, 14}, bytes_of("jxlc"),
                                                   {0xFF, 0x0A, 0xE8, 0x00, 0x4E, 0x00}});
    const BuiltPe pe = build_pe({
        {ResourceId::of(21), ResourceId::of(1), 0, ani},
        {ResourceId::of(22), ResourceId::of("SPIN"), 0, ani},
        {ResourceId::of(10), ResourceId::of(3), 0, webp},
        {ResourceId::of(10), ResourceId::of(4), 0, icns},
        {ResourceId::of(10), ResourceId::of(5), 0, jxl},
    });
    std::vector<std::string> problems;
    const std::vector<std::string> pictures = pictures_of(pe.file, &problems);
    EXPECT_EQ(all(problems), "");
    const std::vector<std::string> expected = {
        format_message("Resource_10_3.webp 7x5  %zu+26", pe.data_at[2]),
        format_message("Resource_10_4.icns 256x256  %zu+24", pe.data_at[3]),
        format_message("Resource_10_5.jxl 40x30  %zu+46", pe.data_at[4]),
        format_message("Resource_21_1.ani 2x3  %zu+56", pe.data_at[0]),
        format_message("Resource_22_SPIN.ani 2x3  %zu+56", pe.data_at[1]),
    };
    std::vector<std::string> sorted(pictures);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected);
}

// A damaged root entry (its subdirectory moved into other structures of the
// tree, or made data) in real DLLs: whatever it costs, every directory,
// group and kind of missing image is said in one line at most, where a line
// for each image its groups named used to follow.
TEST(ResourceTable, ADamagedRootEntryCostsOneLinePerDirectory) {
    for (const std::string& path : {std::string(PICX_FIXTURE_DLL), std::string(PICX_WINE_WINDOWS_DIR) + "/user32.dll"}) {
        SCOPED_TRACE(path);
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t root = tree_directories(file).front();
        const size_t entries = size_t(file[root + 12] | file[root + 13] << 8) + size_t(file[root + 14] | file[root + 15] << 8);
        ASSERT_GT(entries, 3u);
        size_t damaged_lines = 0;
        for (size_t e = 0; e < entries; ++e) {
            for (const uint32_t target : {0x80000010u, 0x80000100u, 0x80001000u, 0x80000088u, 0x10u}) {
                SCOPED_TRACE(format_message("root entry %zu leading to 0x%x", e, target));
                std::vector<uint8_t> damaged(file);
                store_u32le(&damaged[root + 16 + 8 * e + 4], target);
                std::vector<std::string> problems;
                pictures_of(damaged, &problems);
                damaged_lines += problems.size();
                std::set<std::string> subjects;
                for (const std::string& line : problems) {
                    EXPECT_TRUE(subjects.insert(line.substr(0, line.find(": "))).second) << "a second line on the same:\n" << all(problems);
                }
            }
        }
        EXPECT_GT(damaged_lines, 0u);
    }
}

// 65,535 resources naming one block: a PNG of 10,000 chunks cut at its end,
// which the rule walks to the cut each time it is tested. Named whole by
// every resource, the block is tested once; named as 65,535 stretches that
// all end at the cut, each a test of its own, the resource step stops at the
// run's bound (two steps a byte and 2^20 more) and says so in one line.
TEST(ResourceTable, TheResourceStepKeepsToTheBound) {
    std::vector<uint8_t> block = joined_bytes({{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, {0, 0, 0, 13}, bytes_of("IHDR"),
                                               std::vector<uint8_t>(13, 1), {0x1A, 0x17, 0xA0, 0xE2}});
    const std::vector<uint8_t> chunk = joined_bytes({{0, 0, 0, 0}, bytes_of("abCd"), {0, 0, 0, 0}});
    for (int i = 0; i < 10000; ++i) block.insert(block.end(), chunk.begin(), chunk.end());
    std::vector<FixtureResource> resources = {{ResourceId::of(10), ResourceId::of(1), 0, block}};
    for (uint16_t n = 2; n != 0; ++n) resources.push_back({ResourceId::of(10), ResourceId::of(n), 0, bytes_of("x")});
    const BuiltPe pe = build_pe(resources);
    const uint32_t block_rva = load_u32le(&pe.file[pe.data_entry_at[0]]);
    for (const bool stretches : {false, true}) {
        SCOPED_TRACE(stretches ? "stretches of the block" : "the block whole");
        BuiltPe crafted = pe;
        for (size_t r = 1; r < resources.size(); ++r) {
            crafted.put_u32(crafted.data_entry_at[r], block_rva);
            crafted.put_u32(crafted.data_entry_at[r] + 4, uint32_t(block.size() - (stretches ? r : 0)));
        }
        pictures::WalkBound work;
        work.limit = 2 * uint64_t(crafted.file.size()) + (uint64_t(1) << 20);
        auto table = read_resource_table(ByteView(crafted.file), &work);
        ASSERT_TRUE(table) << table.error();
        ASSERT_EQ(table.value().resources.size(), resources.size());
        testing::CollectedPictures out;
        make_resource_pictures(table.value(), out, &work);
        EXPECT_TRUE(out.pictures.empty());
        if (!stretches) {
            EXPECT_EQ(all(out.problems), "");
            EXPECT_LT(work.steps, crafted.file.size() / 4) << "the block's 10,000 chunks walked once";
        } else {
            ASSERT_EQ(out.problems.size(), 1u) << all(out.problems);
            EXPECT_EQ(out.problems[0].find("the resource step stopped at offset " + std::to_string(crafted.data_at[0]) +
                                           ": its resources take more walking than any real file's"),
                      0u)
                << out.problems[0];
            EXPECT_EQ(work.steps, work.limit + 1);
        }
    }
}

// One directory's count raised to 0xFFFF, in each directory of real DLLs in
// turn: reading on would take the bytes after its entries (other
// directories, data entries) for entries of its own. Clipped to what fits
// before the next structure, it costs not one picture, and one line says so.
TEST(ResourceTable, ARaisedCountCostsOneLineAndNoPicture) {
    for (const std::string& path : {std::string(PICX_FIXTURE_DLL), std::string(PICX_WINE_WINDOWS_DIR) + "/user32.dll"}) {
        SCOPED_TRACE(path);
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(file.empty());
        std::vector<std::string> problems;
        const std::vector<std::string> sound = pictures_of(file, &problems);
        ASSERT_TRUE(problems.empty()) << all(problems);
        const std::vector<size_t> directories = tree_directories(file);
        ASSERT_GT(directories.size(), 30u);
        for (const size_t at : directories) {
            SCOPED_TRACE(format_message("directory at file offset 0x%zx", at));
            std::vector<uint8_t> damaged(file);
            damaged[at + 14] = 0xFF;
            damaged[at + 15] = 0xFF;
            EXPECT_EQ(pictures_of(damaged, &problems), sound);
            ASSERT_EQ(problems.size(), 1u) << all(problems);
            EXPECT_NE(problems[0].find("entries but only"), std::string::npos) << problems[0];
        }
    }
}

}  // namespace
}  // namespace picx::peres
