// What makes a file a stub whose pictures are in resource files, and the
// language folders looked in, from the environment's locales.
#include <gtest/gtest.h>

#include "platform/peres/resource_files.h"
#include "tests/platform/peres/pe_builder.h"

namespace picx::peres {
namespace {

using testing::build_pe;
using testing::bytes_of;
using testing::FixtureResource;

// The table comes from a real image run through the reader, so types and names are as a parsed
// file gives them. EXPECT is used because ASSERT cannot return from a function with a result.
ResourceTable table_of(const std::vector<FixtureResource>& resources) {
    const std::vector<uint8_t> file = build_pe(resources).file;
    auto table = read_resource_table(ByteView(file.data(), file.size()));
    EXPECT_TRUE(table) << table.error();
    ResourceTable copy = table.value();
    // With the views cleared, callers can judge a table only by its types, names and languages,
    // not by content.
    for (Resource& r : copy.resources) r.bytes = ByteView();  // the file goes with this scope
    return copy;
}

TEST(StubResourceFiles, WhichTablesAreFollowed) {
    const FixtureResource mui{ResourceId::of("MUI"), ResourceId::of(1), 0x0409, bytes_of("configuration")};
    const FixtureResource mui_lower{ResourceId::of("mui"), ResourceId::of(1), 0, bytes_of("configuration")};
    const FixtureResource strings{ResourceId::of(6), ResourceId::of(1), 0x0409, bytes_of("strings")};
    const FixtureResource version{ResourceId::of(16), ResourceId::of(1), 0x0409, bytes_of("version")};
    // The type is the text "16", where `version` has the number 16; the two must not be taken for
    // each other.
    const FixtureResource named_16{ResourceId::of("16"), ResourceId::of(1), 0, bytes_of("not a number")};
    struct Case {
        const char* what;
        std::vector<FixtureResource> resources;
        bool mui, own, follows;
    };
    // A table is followed when it has a MUI resource or no pictures of its own, so even an empty
    // one is followed.
    const std::vector<Case> cases = {
        {"a stub: MUI and strings", {mui, strings}, true, false, true},
        {"MUI in lower case", {mui_lower}, true, false, true},
        {"no resources", {}, false, false, true},
        {"strings and a version only", {strings, version}, false, false, true},
        {"a type named like a number", {named_16}, false, false, true},
    };
    for (const Case& c : cases) {
        const ResourceTable table = table_of(c.resources);
        EXPECT_EQ(has_mui_configuration(table), c.mui) << c.what;
        EXPECT_EQ(has_own_pictures(table), c.own) << c.what;
        EXPECT_EQ(follows_resource_files(table), c.follows) << c.what;
    }
    // Each picture type on its own counts as the file's own pictures; with a
    // MUI resource the file is still followed.
    for (uint16_t type : {kCursorImage, kBitmap, kIconImage, kCursorGroup, kIconGroup}) {
        const FixtureResource picture{ResourceId::of(type), ResourceId::of(1), 0, bytes_of("picture")};
        EXPECT_TRUE(has_own_pictures(table_of({picture}))) << type;
        // Strings do not outweigh a picture: without a MUI resource, one picture is enough to stop
        // the search.
        EXPECT_FALSE(follows_resource_files(table_of({strings, picture}))) << type;
        EXPECT_TRUE(follows_resource_files(table_of({mui, picture}))) << type;
    }
    // The text "14" is not the number 14, so it is no icon group.
    const FixtureResource named_icon{ResourceId::of("14"), ResourceId::of(1), 0, bytes_of("x")};
    EXPECT_FALSE(has_own_pictures(table_of({named_icon})));
}

TEST(StubResourceFiles, LanguageFolderFromLocale) {
    // The encoding after "." or "@" is dropped, "_" becomes "-" and the region is put in capitals:
    // "en_us" gives "en-US". An empty result means no folder, as for a language too long
    // ("english"), a region of the wrong length ("zh_C") or a third part ("zh_CN_x").
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN.UTF-8", "zh-CN"}, {"de_DE@euro", "de-DE"}, {"pt-BR", "pt-BR"}, {"en_us", "en-US"},
        {"es_419.UTF-8", "es-419"}, {"fi", "fi"}, {"fil_PH", "fil-PH"}, {"C", ""}, {"C.UTF-8", ""},
        {"POSIX", ""}, {"", ""}, {"zh_", ""}, {"zh_CN_x", ""}, {"english", ""}, {"../x", ""},
        {"zh_C", ""}, {"de_DEUTSCH", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(language_folder(c.first), c.second) << c.first;
}

TEST(StubResourceFiles, LanguagesLookedIn) {
    // en-US is the fallback and comes last, so the user's own language wins.
    EXPECT_EQ(resource_languages("zh-CN"), (std::vector<std::string>{"zh-CN", "en-US"}));
    EXPECT_EQ(resource_languages("en-US"), (std::vector<std::string>{"en-US"}));
    // The comparison with en-US ignores case, so the folder is not listed twice, and the caller's
    // spelling is kept.
    EXPECT_EQ(resource_languages("en-us"), (std::vector<std::string>{"en-us"}));
    EXPECT_EQ(resource_languages(""), (std::vector<std::string>{"en-US"}));
}

TEST(StubResourceFiles, NamesIgnoringCase) {
    EXPECT_TRUE(same_name_ignoring_case("SystemResources", "systemRESOURCES"));
    EXPECT_TRUE(same_name_ignoring_case("STUB.DLL.MUN", "stub.dll.mun"));
    // A name that is only the start of the other does not match; lengths must agree.
    EXPECT_FALSE(same_name_ignoring_case("stub.dll.mun", "stub.dll.mu"));
    EXPECT_FALSE(same_name_ignoring_case("stub_dll", "stub.dll"));
    // Only ASCII letters fold: GBK bytes stay as they are (0xC1 vs 0xE1).
    EXPECT_FALSE(same_name_ignoring_case("\xC1\xA1", "\xE1\xA1"));
    // These two differ only in bit 0x20, just as "A" and "a" do, so folding by that bit without
    // checking for a letter would make them equal.
    EXPECT_FALSE(same_name_ignoring_case("[", "{"));
}

}  // namespace
}  // namespace picx::peres
