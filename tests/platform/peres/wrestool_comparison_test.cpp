// picx's icon, cursor and bitmap files against what icoutils' wrestool -x
// writes for the same resources, on Wine's own DLLs and EXEs (icon groups
// with PNG and bitmap images, named and numbered resources, cursors) and on
// the windres fixture (several languages, RC data, a custom type, a name
// that tries to leave the folder). Every file picx makes must also open with
// ImageMagick.
//
// wrestool's .ico and .cur files are ours followed by as many bytes as the
// group directory has (6 + 14 per image; their content varies from run to
// run), and in its .cur files each image's size counts the 4 hot-spot bytes
// that are not in the file and the height is the group's halved, whether
// the group counted the mask rows or not. The comparison allows exactly
// those differences and nothing else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/peres/resource_pictures.h"
#include "tests/platform/peres/collected_pictures.h"

namespace picx::peres {
namespace {

using testing::collect_pictures;
using testing::CollectedPictures;
using testing::joined;

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Standard output of a shell command, and whether it exited with 0.
bool run(const std::string& command, std::vector<uint8_t>* out) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->insert(out->end(), buffer, buffer + n);
    const int status = pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string option(const ResourceId& id) { return id.named ? quoted(id.name) : std::to_string(id.number); }

const Resource* find(const ResourceTable& table, const ResourcePicture& p) {
    for (const Resource& r : table.resources) {
        if (r.type == p.type && r.name == p.name && r.language == p.language) return &r;
    }
    return nullptr;
}

// Ours against wrestool's for one picture; empty when they agree.
std::string compare(const ResourcePicture& p, const Resource& group, const std::vector<uint8_t>& ours, std::vector<uint8_t> theirs) {
    const bool group_file = !p.type.named && (p.type.number == kIconGroup || p.type.number == kCursorGroup);
    if (group_file) {
        const size_t count = load_u32le(ours.data() + 2) >> 16;
        const size_t tail = 6 + 14 * count;
        if (theirs.size() != ours.size() + tail) {
            return format_message("wrestool wrote %zu bytes, picx %zu + %zu", theirs.size(), ours.size(), tail);
        }
        theirs.resize(ours.size());
        if (p.type.number == kCursorGroup) {
            for (size_t i = 0; i < count; ++i) {
                uint8_t* entry = theirs.data() + 6 + 16 * i;
                const uint8_t* group_entry = group.bytes.data + 6 + 14 * i;
                const uint32_t group_height = group_entry[2] | (group_entry[3] << 8);
                if (entry[1] != uint8_t(group_height / 2)) return format_message("image %zu: wrestool's height is not the group's halved", i);
                if (load_u32le(entry + 8) != load_u32le(ours.data() + 6 + 16 * i + 8) + 4) {
                    return format_message("image %zu: wrestool's size is not ours + 4", i);
                }
                entry[1] = ours[6 + 16 * i + 1];
                store_u32le(entry + 8, load_u32le(entry + 8) - 4);
            }
        }
    }
    if (theirs != ours) {
        size_t at = 0;
        while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
        return format_message("differs from byte %zu on (wrestool %zu bytes, picx %zu)", at, theirs.size(), ours.size());
    }
    return std::string();
}

void compare_with_wrestool(const std::string& path) {
    const std::vector<uint8_t> file = read_all(path);
    ASSERT_FALSE(file.empty()) << path << " cannot be read (Wine's DLLs come with wine32; `make deps` installs it)";
    auto table = read_resource_table(ByteView(file));
    ASSERT_TRUE(table) << table.error();
    EXPECT_TRUE(table.value().problems.empty());
    const CollectedPictures pictures = collect_pictures(table.value());
    EXPECT_TRUE(pictures.problems.empty());

    // Every bitmap, icon group and cursor group wrestool lists is ours too.
    std::vector<uint8_t> listing;
    ASSERT_TRUE(run(std::string(PICX_WRESTOOL) + " -l " + quoted(path), &listing));
    size_t listed = 0;
    const std::string text(listing.begin(), listing.end());
    for (const char* type : {"--type=2 ", "--type=12 ", "--type=14 "}) {
        for (size_t at = text.find(type); at != std::string::npos; at = text.find(type, at + 1)) ++listed;
    }
    size_t ours = 0;
    char folder[] = "/tmp/picx-peres-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    for (const ResourcePicture& p : pictures.pictures) {
        SCOPED_TRACE(p.file_name);
        const Resource* r = find(table.value(), p);
        ASSERT_NE(r, nullptr);
        const bool converted = !p.type.named && (p.type.number == kBitmap || p.type.number == kIconGroup || p.type.number == kCursorGroup);
        ours += converted ? 1 : 0;
        std::vector<uint8_t> theirs;
        ASSERT_TRUE(run(std::string(PICX_WRESTOOL) + " -x" + (converted ? "" : " -R") + " --type=" + option(p.type) +
                            " --name=" + option(p.name) + " --language=" + std::to_string(p.language) + " " + quoted(path) +
                            " 2>/dev/null",
                        &theirs));
        const std::vector<uint8_t> ours_bytes = joined(p);
        EXPECT_EQ(compare(p, *r, ours_bytes, theirs), "");
        std::ofstream(std::string(folder) + "/" + p.file_name, std::ios::binary)
            .write(reinterpret_cast<const char*>(ours_bytes.data()), std::streamsize(ours_bytes.size()));
    }
    EXPECT_EQ(ours, listed);
    std::vector<uint8_t> identified;
    EXPECT_TRUE(run(std::string(PICX_IDENTIFY) + " -regard-warnings " + folder + "/* >/dev/null 2>&1 && echo ok", &identified))
        << "ImageMagick cannot open every file in " << folder;
    if (!::testing::Test::HasFailure()) std::system((std::string("rm -rf ") + folder).c_str());
}

class WineFile : public ::testing::TestWithParam<const char*> {};

TEST_P(WineFile, PicturesAreWhatWrestoolExtracts) {
    compare_with_wrestool(std::string(PICX_WINE_WINDOWS_DIR) + "/" + GetParam());
}

// The dozen with the most varied pictures: PNG and bitmap icon images (shell32,
// user32, comdlg32), named groups (comdlg32), cursors whose groups do not count
// the mask rows (user32, ole32), 1- to 24-bit bitmaps (cards, comctl32).
INSTANTIATE_TEST_SUITE_P(Wine, WineFile,
                         ::testing::Values("user32.dll", "shell32.dll", "comctl32.dll", "comdlg32.dll", "ole32.dll",
                                           "riched20.dll", "cards.dll", "cryptui.dll", "msi.dll", "taskmgr.exe",
                                           "winemine.exe", "regedit.exe", "wordpad.exe", "winecfg.exe", "inetcpl.cpl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name) c = c == '.' ? '_' : c;
                             return name;
                         });

TEST(WindresFixture, PicturesAreWhatWrestoolExtracts) { compare_with_wrestool(PICX_FIXTURE_DLL); }

// What the fixture's .rc asks for, under the names the host writes.
TEST(WindresFixture, EveryPictureUnderItsName) {
    const std::vector<uint8_t> file = read_all(PICX_FIXTURE_DLL);
    auto table = read_resource_table(ByteView(file));
    ASSERT_TRUE(table) << table.error();
    std::vector<std::string> names;
    for (const ResourcePicture& p : collect_pictures(table.value()).pictures) {
        names.push_back(p.file_name + format_message(" %ux%u", p.width, p.height));
    }
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {
        "Bitmap_4.bmp 5x3", "Bitmap_5.bmp 4x2", "Bitmap_______ESCAPE.bmp 5x3", "Cursor_3.cur 32x32",
        "Icon_1.ico 256x256", "Icon_2_0407.ico 256x256", "Icon_2_0409.ico 256x256", "Icon_APP.ico 256x256",
        "Resource_10_10.ico 256x256", "Resource_10_6.png 3x3", "Resource_10_7.gif 4x4", "Resource_10_8.jpg 8x8",
        "Resource_PNG_SPLASH.png 3x3"};
    EXPECT_EQ(names, expected);
}

// The fixture with an icon group whose second entry names an image that is
// not there: the group is written with its other images, and one line says so.
TEST(WindresFixture, AGroupNamingAMissingImageKeepsTheRest) {
    std::vector<uint8_t> file = read_all(PICX_FIXTURE_DLL);
    auto table = read_resource_table(ByteView(file));
    ASSERT_TRUE(table) << table.error();
    for (const Resource& r : table.value().resources) {
        if (r.type == ResourceId::of(kIconGroup) && r.name == ResourceId::of("APP")) {
            file[r.file_offset + 6 + 14 + 12] = 0xEE;  // the second entry's image id
            file[r.file_offset + 6 + 14 + 13] = 0x0E;
        }
    }
    auto damaged = read_resource_table(ByteView(file));
    ASSERT_TRUE(damaged) << damaged.error();
    const CollectedPictures pictures = collect_pictures(damaged.value());
    ASSERT_EQ(pictures.problems.size(), 1u);
    EXPECT_EQ(pictures.problems[0], "icon images not there: icon group \"APP\", language 0000 names icon image 3822; left out");
    for (const ResourcePicture& p : pictures.pictures) {
        if (p.file_name == "Icon_APP.ico") {
            EXPECT_EQ(load_u32le(p.head.data() + 2) >> 16, 2u);
        }
    }
}

}  // namespace
}  // namespace picx::peres
