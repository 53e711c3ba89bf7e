// picx.exe's resources, read back field by field from a built file.
//
// By default the tests read this build's resource object; given a path they
// read that file instead, which is how the Windows build checks the linked
// executable (see CMakeLists.txt). The expected values are written out here
// on their own, not taken from the resource builder's tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tools/resources/artwork.h"
#include "tools/resources/colour_reduction.h"
#include "tools/description/web_address.h"
#include "tools/resources/version_block.h"
#include "tests/tools/resources/resource_reader.h"

namespace {

using namespace picx::resource_check;
using picx::ByteView;
namespace res = picx::resources;

// Holds the default path until main replaces it with the command-line argument. SetUpTestSuite
// reads it, so a change must come before RUN_ALL_TESTS.
std::string g_resource_file = PICX_RESOURCES_OBJECT_PATH;

// The numbers Windows gives the resource types RT_ICON, RT_GROUP_ICON and RT_VERSION.
constexpr uint32_t kIcon = 3, kGroupIcon = 14, kVersion = 16;

struct ExpectedIcon {
    uint16_t id;
    // The colour count is a single byte in the group entry, so images of 8 bits and more store 0
    // there.
    int size, bits, colour_count;
    // Header, colour table, colour rows and mask rows, each row padded to 4 bytes. Icon 2 is 40 +
    // 16 * 4 + 48 * 24 + 48 * 8 = 1640: its mask row needs 6 bytes and takes 8.
    uint32_t bytes;
};

// Icon group 129, in its order.
constexpr ExpectedIcon kExpectedIcons[] = {
    {1, 32, 1, 2, 304},    {2, 48, 4, 16, 1640},    {3, 48, 8, 0, 3752},
    {4, 32, 8, 0, 2216},   {5, 16, 8, 0, 1384},     {6, 128, 32, 0, 67624},
    {7, 48, 32, 0, 9640},  {8, 32, 32, 0, 4264},    {9, 16, 32, 0, 1128},
};

// A file that cannot be opened gives the same empty vector as an empty file; no error is reported
// here.
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// The file is read and parsed once, and the tests share the result through static members. The
// helpers report what is missing as non-fatal failures, so they can return values, which a
// function using ASSERT cannot.
class ResourceFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::vector<uint8_t> file = read_file(g_resource_file);
        auto found = read_resources(ByteView(file));
        // The error is only kept here, with the path in front, so that SetUp can report it for
        // each test.
        load_error_ = found ? "" : g_resource_file + ": " + found.error();
        resources_ = found.take();
    }

    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test looks at
    // resources from a file that did not parse.
    void SetUp() override { ASSERT_EQ(load_error_, ""); }

    // The one resource with this type and id, or a test failure.
    static const FoundResource* find(uint32_t type, uint32_t id) {
        // The search goes on after a hit in order to notice duplicates; with two matches the later
        // one is returned. The pointer refers into resources_, which stays unchanged once the
        // suite is set up.
        const FoundResource* hit = nullptr;
        for (const FoundResource& r : resources_) {
            if (r.type == type && r.id == id) {
                if (hit != nullptr) ADD_FAILURE() << "resource type " << type << " id " << id << " occurs twice";
                hit = &r;
            }
        }
        if (hit == nullptr) ADD_FAILURE() << "no resource type " << type << " id " << id;
        return hit;
    }

    static IconImage icon(const ExpectedIcon& e) {
        const FoundResource* r = find(kIcon, e.id);
        // find has already recorded the failure. The default image lets the caller carry on, and
        // its field checks may then fail as well.
        if (r == nullptr) return {};
        auto image = read_icon_image(ByteView(r->bytes));
        if (!image) ADD_FAILURE() << "icon " << e.id << ": " << image.error();
        return image.take();
    }

    static VersionNode version() {
        const FoundResource* r = find(kVersion, 1);
        if (r == nullptr) return {};
        auto block = read_version_block(ByteView(r->bytes));
        if (!block) ADD_FAILURE() << "version block: " << block.error();
        return block.take();
    }

    // Static because SetUpTestSuite is static and GoogleTest makes a new fixture object for every
    // test; inline lets them be defined inside the class.
    static inline std::string load_error_;
    static inline std::vector<FoundResource> resources_;
};

// Nothing but the nine images, their group and the version block: no
// manifest, no other type, no second language.
TEST_F(ResourceFile, HoldsExactlyTheIconsTheirGroupAndTheVersionBlock) {
    // Comparing the full list in the order read catches a missing, extra, repeated or misplaced
    // resource at once, which find cannot do for types nobody asks about.
    std::vector<std::pair<uint32_t, uint32_t>> listed;
    for (const FoundResource& r : resources_) listed.emplace_back(r.type, r.id);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {kIcon, 1}, {kIcon, 2}, {kIcon, 3}, {kIcon, 4}, {kIcon, 5}, {kIcon, 6},
        {kIcon, 7}, {kIcon, 8}, {kIcon, 9}, {kGroupIcon, 129}, {kVersion, 1},
    };
    EXPECT_EQ(listed, expected);
}

TEST_F(ResourceFile, EveryResourceIsChinesePrcWithCodePage1252) {
    for (const FoundResource& r : resources_) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << " id " << r.id);
        // A language id holds the primary language in its low 10 bits and the sublanguage above
        // them: 0x0804 is 4 (Chinese) plus 2 << 10 (simplified, PRC).
        EXPECT_EQ(r.language, 0x0804u);
        EXPECT_EQ(r.code_page, 1252u);
        EXPECT_EQ(r.reserved, 0u);
    }
}

TEST_F(ResourceFile, IconGroupListsTheNineImagesInOrder) {
    const FoundResource* r = find(kGroupIcon, 129);
    ASSERT_NE(r, nullptr);
    auto group = read_icon_group(ByteView(r->bytes));
    ASSERT_TRUE(group) << group.error();
    EXPECT_EQ(group.value().reserved, 0);
    EXPECT_EQ(group.value().type, 1);  // icons, not cursors
    // Must be fatal, since the loop below indexes the entries by the expected table's length.
    ASSERT_EQ(group.value().entries.size(), std::size(kExpectedIcons));
    for (size_t i = 0; i < std::size(kExpectedIcons); ++i) {
        const ExpectedIcon& e = kExpectedIcons[i];
        const IconGroupEntry& entry = group.value().entries[i];
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(entry.id, e.id);
        EXPECT_EQ(entry.width, e.size);
        EXPECT_EQ(entry.height, e.size);
        EXPECT_EQ(entry.colour_count, e.colour_count);
        EXPECT_EQ(entry.reserved, 0);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bit_count, e.bits);
        EXPECT_EQ(entry.bytes, e.bytes);
        // The size is stated twice, in the group entry and by the image resource itself, and both
        // must agree. A missing image needs no else branch because find reports it.
        if (const FoundResource* image = find(kIcon, e.id)) {
            EXPECT_EQ(image->bytes.size(), e.bytes);
        }
    }
}

// Each image is a plain DIB (the reader refuses PNG, compression and any byte
// count other than the header implies), with the colour table its depth needs.
TEST_F(ResourceFile, IconImagesAreUncompressedBitmapsWithTheirMasks) {
    for (const ExpectedIcon& e : kExpectedIcons) {
        SCOPED_TRACE(testing::Message() << "icon " << e.id);
        const IconImage image = icon(e);
        EXPECT_EQ(image.header_size, 40u);
        EXPECT_EQ(image.width, e.size);
        // An icon's DIB header counts the colour rows and the mask rows together, so a 32-pixel
        // icon says 64.
        EXPECT_EQ(image.height, 2 * e.size);
        EXPECT_EQ(image.planes, 1);
        EXPECT_EQ(image.bit_count, e.bits);
        EXPECT_EQ(image.compression, 0u);
        // 1, 4 and 8 bits need 2, 16 and 256 entries; 32-bit pixels carry their own colour and
        // have no table.
        EXPECT_EQ(image.colour_table.size(), e.bits == 32 ? 0u : size_t(1) << e.bits);
        // Each table entry takes 4 bytes. For icon 1 this is 304 - 40 - 8 = 256: 128 bytes of
        // colour rows and 128 of mask.
        EXPECT_EQ(image.size_image, e.bytes - 40 - 4 * image.colour_table.size());  // colour rows and mask
        EXPECT_EQ(image.x_pixels_per_metre, 0);
        EXPECT_EQ(image.y_pixels_per_metre, 0);
        EXPECT_EQ(image.colours_used, 0u);
        EXPECT_EQ(image.colours_important, 0u);
    }
}

// 1 bit: black and white; 4 bits: the standard 16 colours in their order;
// 8 bits: a palette of the picture's own colours, black first.
TEST_F(ResourceFile, PaletteImagesUseTheirColourTables) {
    // The fourth number is the reserved byte of a colour table entry, which must be 0 here.
    const std::vector<Colour> black_and_white = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    const std::vector<Colour> standard_16 = {
        {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
        {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
        {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
        {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
    };
    for (const ExpectedIcon& e : kExpectedIcons) {
        SCOPED_TRACE(testing::Message() << "icon " << e.id);
        const IconImage image = icon(e);
        if (e.bits == 1) {
            EXPECT_EQ(image.colour_table, black_and_white);
        } else if (e.bits == 4) {
            EXPECT_EQ(image.colour_table, standard_16);
        } else if (e.bits == 8) {
            ASSERT_FALSE(image.colour_table.empty());
            EXPECT_EQ(image.colour_table[0], (Colour{0, 0, 0, 0}));
            // Counts the indexes the pixels really use, not the table's length, which is 256
            // whatever the picture holds.
            std::set<uint8_t> used(image.indexes.begin(), image.indexes.end());
            EXPECT_GT(used.size(), 16u) << "an 8-bit image that needs no more than 16 colours";
        }
        if (e.bits < 32) {
            // A picture reduced to one flat colour would still have a correct table. Both colours
            // must occur at 1 bit and at least five at 4 bits; the 8-bit check above is already
            // stricter.
            std::set<uint8_t> used(image.indexes.begin(), image.indexes.end());
            EXPECT_GE(used.size(), e.bits == 1 ? 2u : 5u) << "too few colours to show the picture";
        }
    }
}

// Every image is the artwork at its size: the mask is the artwork's shape,
// transparent pixels leave the screen alone (black under a set mask bit, all
// zero at 32 bits), and the colours are the artwork's, reduced to the depth.
TEST_F(ResourceFile, ImagesAreTheArtworkAtEachDepth) {
    for (const ExpectedIcon& e : kExpectedIcons) {
        SCOPED_TRACE(testing::Message() << "icon " << e.id << " (" << e.size << " px, " << e.bits << " bits)");
        const IconImage image = icon(e);
        // The artwork is drawn again at this size and serves as the reference, so this test
        // compares the file with the renderer, not with stored pixels.
        const res::Picture art = res::render_artwork(e.size);
        // Fatal because the loops below use one index for both pictures.
        ASSERT_EQ(image.transparent.size(), art.pixels.size());

        // The pixel at x, y has index y * size + x. At 16 pixels the corners use 0 and 15, and the
        // centre (8, 8) is index 136.
        const int last = e.size - 1, middle = e.size / 2;
        for (const auto& [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) {
            EXPECT_TRUE(image.transparent[size_t(y) * e.size + x]) << "corner " << x << "," << y;
        }
        EXPECT_FALSE(image.transparent[size_t(middle) * e.size + middle]) << "centre";

        // Stays empty for 32-bit images; the pixel loop must leave each of their pixels before it
        // reads an index.
        std::vector<uint8_t> expected_indexes;
        if (e.bits == 1) expected_indexes = res::map_to_black_and_white(art);
        if (e.bits == 4) expected_indexes = res::map_to_palette(art, res::standard_palette_16());
        if (e.bits == 8) expected_indexes = res::map_to_palette(art, res::adaptive_palette_256(art));

        // Mismatches are counted and reported once per image, since a check per pixel could print
        // 16384 failures for the 128-pixel icon.
        int mask_wrong = 0, colour_wrong = 0, index_wrong = 0;
        for (size_t i = 0; i < art.pixels.size(); ++i) {
            const res::Rgba& want = art.pixels[i];
            const Colour& got = image.pixels[i];
            // The mask is checked at 32 bits too, although such pixels also carry alpha. A faintly
            // covered pixel can have its mask bit set and must still keep its colour and alpha
            // there.
            if (image.transparent[i] != !res::is_opaque(want)) ++mask_wrong;
            if (e.bits == 32) {
                if (got != Colour{want.r, want.g, want.b, want.a}) ++colour_wrong;
                // Not implied by the line above: if the artwork itself left a colour under zero
                // alpha, the file would match it and still fail here. Such a pixel may be counted
                // twice, which does not matter as the total must be 0.
                if (want.a == 0 && got != Colour{}) ++colour_wrong;
                continue;
            }
            // The reduction must give the same index again, not just a similar colour. With the
            // fixed tables checked in PaletteImagesUseTheirColourTables, this also settles the
            // colours at 1 and 4 bits.
            if (image.indexes[i] != expected_indexes[i]) ++index_wrong;
            // Windows combines the colour with the screen by XOR where the mask bit is set, so
            // anything but black would tint or invert the background. At 8 bits the table comes
            // from the file, so equal indexes do not prove the colours: opaque pixels may differ
            // by up to 8 per channel, 200 passing as 192 to 208.
            if (image.transparent[i]) {
                if (got.r != 0 || got.g != 0 || got.b != 0) ++colour_wrong;
            } else if (e.bits == 8) {
                // The palette is the picture's own: every colour comes close.
                if (std::abs(got.r - want.r) > 8 || std::abs(got.g - want.g) > 8 || std::abs(got.b - want.b) > 8) ++colour_wrong;
            }
        }
        EXPECT_EQ(mask_wrong, 0) << "pixels whose mask bit disagrees with the artwork's alpha";
        EXPECT_EQ(colour_wrong, 0) << "pixels whose colour is not the artwork's";
        EXPECT_EQ(index_wrong, 0) << "pixels whose palette index is not the reduced artwork's";
    }
}

TEST_F(ResourceFile, VersionBlockFixedPart) {
    const VersionNode root = version();
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    EXPECT_EQ(root.type, 0);
    // Type 0 marks a binary value, whose length is counted in bytes: 13 words of 4 bytes. Both
    // lengths are fatal checks because the loop below reads all 52 bytes.
    ASSERT_EQ(root.value_length, 52);
    ASSERT_EQ(root.value.size(), 52u);
    // Each version takes two words with two 16-bit numbers apiece, the higher one first:
    // 0x00010000 is 1.0, so the pair reads 1.0.1.0.
    const uint32_t expected[13] = {
        0xFEEF04BD,              // signature
        0,                       // structure version
        0x00010000, 0x00010000,  // file version 1.0.1.0
        0x00010000, 0x00010000,  // product version 1.0.1.0
        0, 0,                    // flags mask, flags
        4,                       // 32-bit Windows
        1,                       // application
        0,                       // subtype
        0, 0,                    // date
    };
    for (int i = 0; i < 13; ++i) {
        const uint8_t* p = root.value.data() + 4 * i;
        // Puts the little-endian word together byte by byte, so the result depends on neither the
        // host's byte order nor the alignment of the data.
        const uint32_t got = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        EXPECT_EQ(got, expected[i]) << "fixed part word " << i;
    }
}

TEST_F(ResourceFile, VersionBlockStringsAndTranslation) {
    const VersionNode root = version();
    ASSERT_EQ(root.children.size(), 2u);
    // These references, and those taken from them below, point into root, which has to stay alive
    // to the end of the test.
    const VersionNode& strings = root.children[0];
    const VersionNode& vars = root.children[1];

    EXPECT_EQ(strings.key, "StringFileInfo");
    EXPECT_EQ(strings.type, 1);
    EXPECT_EQ(strings.value_length, 0);
    ASSERT_EQ(strings.children.size(), 1u);
    const VersionNode& table = strings.children[0];
    // Language 0x0804 followed by code page 0x04B0 (1200, UTF-16), in hexadecimal. Windows
    // programs look up the string table by the pair in Translation, so the key must match the
    // value checked at the end.
    EXPECT_EQ(table.key, "080404B0");
    EXPECT_EQ(table.value_length, 0);

    // The strings are compared by position, so their order counts too. The last one ends in the
    // host name taken from the build's web address, and therefore follows the configuration.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FileVersion", "1.0.1.0"},
        {"FileDescription", "可提取EXE\\DLL等文件里的图片资源"},
        {"ProductName", "澄屿软件图片资源提取器"},
        {"ProductVersion", "1.0.1.0"},
        {"CompanyName", "澄屿团队"},
        {"LegalCopyright", "版权所有 © 澄屿团队。保留所有权利。"},
        {"Comments", "澄屿软件制作" + picx::web_address_host(PICX_WEB_ADDRESS).value()},
    };
    ASSERT_EQ(table.children.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const VersionNode& s = table.children[i];
        SCOPED_TRACE(s.key);
        EXPECT_EQ(s.key, expected[i].first);
        EXPECT_EQ(s.type, 1);
        EXPECT_TRUE(s.children.empty());
        // The value length counts UTF-16 units with the closing NUL.
        ASSERT_GE(s.value.size(), 2u);
        // Both bytes of the last UTF-16 unit must be 0. That unit is cut off before the
        // conversion: "ab" is stored in 6 bytes, of which 4 are converted. The size check above
        // keeps the subtraction from wrapping round.
        EXPECT_EQ(s.value[s.value.size() - 2], 0);
        EXPECT_EQ(s.value[s.value.size() - 1], 0);
        auto text = utf16_to_utf8(ByteView(s.value.data(), s.value.size() - 2));
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(text.value(), expected[i].second);
    }

    EXPECT_EQ(vars.key, "VarFileInfo");
    EXPECT_EQ(vars.type, 1);
    ASSERT_EQ(vars.children.size(), 1u);
    const VersionNode& translation = vars.children[0];
    EXPECT_EQ(translation.key, "Translation");
    EXPECT_EQ(translation.type, 0);
    EXPECT_EQ(translation.value, (std::vector<uint8_t>{0x04, 0x08, 0xB0, 0x04}));  // 0x0804, 0x04B0
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has removed the options it knows from argv, so what remains is the program
    // name and at most one path. Exit code 2 keeps a wrong call apart from failed tests, for which
    // RUN_ALL_TESTS returns 1.
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [gtest options] [resource object or executable]\n", argv[0]);
        return 2;
    }
    if (argc == 2) g_resource_file = argv[1];
    return RUN_ALL_TESTS();
}
