// The NE resource reader: a 16-bit library laid out byte by byte with an
// icon group of two images, a cursor group, a named bitmap and a PNG in a
// custom type, made into the same files the PE path makes and compared with
// what icoutils' wrestool -x writes from the same file; each kind of damage
// costing one line; and the bound of the walk.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/peres/ne_resource_table.h"
#include "platform/peres/resource_pictures.h"
#include "tests/platform/peres/collected_pictures.h"
#include "tests/platform/peres/ne_builder.h"

namespace picx::peres {
namespace {

using testing::build_ne;
using testing::BuiltNe;
using testing::collect_pictures;
using testing::CollectedPictures;
using testing::FixtureResource;
using testing::joined;

// A bottom-up DIB of an icon or cursor image (colour rows, then mask rows,
// so twice the height in its header), every byte after the palette `fill`.
std::vector<uint8_t> icon_dib(int32_t size, uint16_t bits, uint8_t fill) {
    ByteWriter w;
    w.u32(40);
    w.i32(size);
    w.i32(2 * size);
    w.u16(1);
    w.u16(bits);
    w.zeros(24);
    for (uint32_t i = 0; i < (1u << bits); ++i) w.u32(i * 0x00102030u);
    const size_t colour_row = ((size_t(size) * bits + 31) / 32) * 4, mask_row = ((size_t(size) + 31) / 32) * 4;
    std::vector<uint8_t> out = w.take();
    out.resize(out.size() + size_t(size) * (colour_row + mask_row), fill);
    return out;
}

// A 3x2 PNG that ImageMagick wrote (convert -size 3x2 xc:navy -strip).
const std::vector<uint8_t> kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00,
    0x00, 0x00, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0xa7, 0xba, 0xf4, 0x59, 0x00, 0x00, 0x00, 0x03, 0x50, 0x4c, 0x54, 0x45, 0x00,
    0x00, 0x80, 0x4a, 0xc2, 0xbe, 0xfa, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0x60, 0x60, 0x60, 0x00,
    0x00, 0x00, 0x04, 0x00, 0x01, 0x27, 0x34, 0x27, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

struct Fixture {
    std::vector<uint8_t> icon16 = icon_dib(16, 1, 0x5A);   // 176 bytes: fills its units
    std::vector<uint8_t> icon32 = icon_dib(32, 4, 0x33);   // 744 bytes: 8 of padding
    std::vector<uint8_t> cursor;                           // hot spot 5,7 and a 32x32 image
    std::vector<uint8_t> bitmap;
    std::vector<FixtureResource> resources;

    Fixture() {
        ByteWriter c;
        c.u16(5);
        c.u16(7);
        cursor = c.take();
        const std::vector<uint8_t> image = icon_dib(32, 1, 0x0F);
        cursor.insert(cursor.end(), image.begin(), image.end());
        ByteWriter b;
        b.u32(40);
        b.i32(4);
        b.i32(2);
        b.u16(1);
        b.u16(24);
        b.zeros(24);
        b.zeros(24);  // two rows of four pixels
        bitmap = b.take();
        ByteWriter icons;
        for (const uint16_t v : {0, 1, 2}) icons.u16(v);
        for (const uint8_t v : {16, 16, 2, 0}) icons.u8(v);
        icons.u16(1);
        icons.u16(1);
        icons.u32(uint32_t(icon16.size()));
        icons.u16(1);
        for (const uint8_t v : {32, 32, 16, 0}) icons.u8(v);
        icons.u16(1);
        icons.u16(4);
        icons.u32(uint32_t(icon32.size()));
        icons.u16(2);
        ByteWriter cursors;
        for (const uint16_t v : {0, 2, 1, 32, 64, 1, 1}) cursors.u16(v);
        cursors.u32(uint32_t(cursor.size()));
        cursors.u16(3);
        resources = {
            {ResourceId::of(kIconImage), ResourceId::of(1), 0, icon16},
            {ResourceId::of(kIconImage), ResourceId::of(2), 0, icon32},
            {ResourceId::of(kCursorImage), ResourceId::of(3), 0, cursor},
            {ResourceId::of(kIconGroup), ResourceId::of(std::string("APPICON")), 0, icons.take()},
            {ResourceId::of(kCursorGroup), ResourceId::of(2), 0, cursors.take()},
            {ResourceId::of(kBitmap), ResourceId::of(std::string("LOGO")), 0, bitmap},
            {ResourceId::of(std::string("PICTURE")), ResourceId::of(7), 0, kPng},
        };
    }
};

std::vector<uint8_t> padded(std::vector<uint8_t> b, size_t unit = 16) {
    b.resize((b.size() + unit - 1) / unit * unit, 0);
    return b;
}

const ResourcePicture* named(const CollectedPictures& c, const std::string& name) {
    for (const ResourcePicture& p : c.pictures) {
        if (p.file_name == name) return &p;
    }
    return nullptr;
}

TEST(NeResourceTable, PicturesAreMadeAndNamedAsThePePathMakesThem) {
    const Fixture fx;
    const BuiltNe ne = build_ne(fx.resources);
    const ByteView file(ne.file);
    ASSERT_TRUE(is_ne_image(file));
    EXPECT_FALSE(is_pe_image(file));
    EXPECT_TRUE(has_resource_table(file));
    auto table = read_image_resources(file);
    ASSERT_TRUE(table) << table.error();
    EXPECT_TRUE(table.value().problems.empty());
    ASSERT_EQ(table.value().resources.size(), fx.resources.size());
    for (size_t i = 0; i < fx.resources.size(); ++i) {
        const Resource& r = table.value().resources[i];
        EXPECT_EQ(r.type, fx.resources[i].type);
        EXPECT_EQ(r.name, fx.resources[i].name);
        EXPECT_EQ(r.language, 0);
        EXPECT_EQ(r.file_offset, ne.data_at[i]);
        // Sizes count in 16-byte units: the padding is the resource's.
        EXPECT_EQ(std::vector<uint8_t>(r.bytes.data, r.bytes.data + r.bytes.size), padded(fx.resources[i].bytes));
    }

    const CollectedPictures c = collect_pictures(table.value());
    EXPECT_TRUE(c.problems.empty());
    ASSERT_EQ(c.pictures.size(), 4u);
    const ResourcePicture* icon = named(c, "Icon_APPICON.ico");
    const ResourcePicture* cursor = named(c, "Cursor_2.cur");
    const ResourcePicture* bitmap = named(c, "Bitmap_LOGO.bmp");
    const ResourcePicture* png = named(c, "Resource_PICTURE_7.png");
    ASSERT_TRUE(icon && cursor && bitmap && png);

    // The icon file: its directory, then both images as the table holds them.
    ByteWriter head;
    for (const uint16_t v : {0, 1, 2}) head.u16(v);
    for (const uint8_t v : {16, 16, 2, 0}) head.u8(v);
    head.u16(1);
    head.u16(1);
    head.u32(176);
    head.u32(6 + 32);
    for (const uint8_t v : {32, 32, 16, 0}) head.u8(v);
    head.u16(1);
    head.u16(4);
    head.u32(752);
    head.u32(6 + 32 + 176);
    std::vector<uint8_t> expected = head.take();
    for (const auto& part : {padded(fx.icon16), padded(fx.icon32)}) expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(joined(*icon), expected);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->language, 0);

    // The cursor file: the hot spot from the image's first 4 bytes.
    const std::vector<uint8_t> cur = joined(*cursor);
    ASSERT_EQ(cur.size(), 6 + 16 + padded(fx.cursor).size() - 4);
    EXPECT_EQ(load_u16le(cur.data() + 2), 2u);
    EXPECT_EQ(load_u16le(cur.data() + 10), 5u);
    EXPECT_EQ(load_u16le(cur.data() + 12), 7u);
    EXPECT_TRUE(std::equal(fx.cursor.begin() + 4, fx.cursor.end(), cur.begin() + 22));

    // The bitmap gets its file header; the PNG is its own bytes without the
    // table's padding.
    const std::vector<uint8_t> bmp = joined(*bitmap);
    ASSERT_EQ(bmp.size(), 14 + fx.bitmap.size());
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(load_u32le(bmp.data() + 10), 54u);
    EXPECT_EQ(joined(*png), kPng);
    EXPECT_EQ(png->width, 3u);
    EXPECT_EQ(png->height, 2u);
}

TEST(NeResourceTable, AlignmentShiftScalesOffsetsAndLengths) {
    const Fixture fx;
    for (const uint16_t shift : {0, 1, 9}) {
        SCOPED_TRACE(shift);
        const BuiltNe ne = build_ne(fx.resources, shift);
        auto table = read_ne_resource_table(ByteView(ne.file));
        ASSERT_TRUE(table);
        ASSERT_EQ(table.value().resources.size(), fx.resources.size());
        EXPECT_EQ(table.value().resources[6].file_offset, ne.data_at[6]);
        EXPECT_EQ(table.value().resources[6].bytes.size, padded(kPng, size_t(1) << shift).size());
        const CollectedPictures c = collect_pictures(table.value());
        EXPECT_TRUE(c.problems.empty());
        ASSERT_NE(named(c, "Resource_PICTURE_7.png"), nullptr);
        EXPECT_EQ(joined(*named(c, "Resource_PICTURE_7.png")), kPng);
    }
}

TEST(NeResourceTable, NoTableAndNoNeImage) {
    BuiltNe ne = build_ne({});
    // The resource table's offset equal to the resident names': none.
    ne.put_u16(ne.ne_at + 0x24, load_u16le(ne.file.data() + ne.ne_at + 0x26));
    auto table = read_ne_resource_table(ByteView(ne.file));
    ASSERT_TRUE(table);
    EXPECT_TRUE(table.value().resources.empty());
    EXPECT_TRUE(table.value().problems.empty());
    ne.file[ne.ne_at + 1] = 'X';
    EXPECT_FALSE(has_resource_table(ByteView(ne.file)));
    EXPECT_FALSE(read_ne_resource_table(ByteView(ne.file)));
    const std::vector<uint8_t> cut(ne.file.begin(), ne.file.begin() + 0x41);
    EXPECT_FALSE(is_ne_image(ByteView(cut)));
}

// Each kind of damage costs one line and what it damages; the rest is read.
TEST(NeResourceTable, DamageCostsOneLineEach) {
    const Fixture fx;
    struct Case {
        const char* what;
        void (*damage)(BuiltNe&);
        size_t resources;  // read after the damage
        const char* line;
    };
    const Case cases[] = {
        {"shift count past 16", [](BuiltNe& ne) { ne.put_u16(ne.table_at, 17); }, 0,
         "resource table: its alignment shift count 17 is more than 16; no resource read"},
        {"table offset outside the file", [](BuiltNe& ne) { ne.put_u16(ne.ne_at + 0x24, 0xFFF0); }, 0,
         "resource table: its offset 65584 lies outside the file"},
        {"one resource's bytes outside the file", [](BuiltNe& ne) { ne.put_u16(ne.record_at[5], 0xFFFF); }, 6,
         "bitmap \"LOGO\": its 64 bytes at offset 1048560 lie outside the file; skipped"},
        {"both icon images' lengths outside the file",
         [](BuiltNe& ne) {
             ne.put_u16(ne.record_at[0] + 2, 0xFFFF);
             ne.put_u16(ne.record_at[1] + 2, 0xFFFF);
         },
         5, "icon image 1: its 1048560 bytes at offset 304 lie outside the file; skipped; 1 more entry of its type skipped"},
        {"a name outside the table", [](BuiltNe& ne) { ne.put_u16(ne.record_at[3] + 6, 0x7000); }, 6,
         "icon groups: the name of entry 0 lies outside the resource table; skipped"},
        {"a type's name outside the table", [](BuiltNe& ne) { ne.put_u16(ne.type_record_at[6], 0x7000); }, 6,
         "resource table: the name of type 5 lies outside the resource table; its 1 resources skipped"},
        {"the last type's count too large",
         [](BuiltNe& ne) { ne.put_u16(ne.type_record_at[6] + 2, 0x7FFF); }, 7,
         // What lies past the last record is read as records, and cannot be
         // resources: the line says the first of those too.
         "resources of type \"PICTURE\": claims 32767 resources but only 3 fit in the resource table; the rest skipped; "
         "resources of type \"PICTURE\": the name of entry 1 lies outside the resource table; skipped; "
         "1 more entry of its type skipped"},
        {"the type list cut before its closing 0",
         [](BuiltNe& ne) {
             // Numbered resources only, so that no name is cut off with it.
             ne = build_ne({{ResourceId::of(kIconImage), ResourceId::of(1), 0, {1, 2, 3}},
                            {ResourceId::of(kIconImage), ResourceId::of(2), 0, {4, 5}},
                            {ResourceId::of(kCursorImage), ResourceId::of(3), 0, {6}}});
             ne.put_u16(ne.ne_at + 0x26, uint16_t(ne.names_at - 2 - ne.ne_at));
         },
         3, "resource table: its list of types runs past the table's end at offset 182; the rest skipped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuiltNe ne = build_ne(fx.resources);
        c.damage(ne);
        auto table = read_ne_resource_table(ByteView(ne.file));
        ASSERT_TRUE(table);
        EXPECT_EQ(table.value().resources.size(), c.resources);
        ASSERT_EQ(table.value().problems.size(), 1u);
        EXPECT_EQ(table.value().problems[0], c.line);
    }
}

TEST(NeResourceTable, TheWalkCountsOnTheBound) {
    const Fixture fx;
    const BuiltNe ne = build_ne(fx.resources);
    pictures::WalkBound work;
    work.limit = 4;  // the first type, its two records, the second type
    auto table = read_ne_resource_table(ByteView(ne.file), &work);
    ASSERT_TRUE(table);
    EXPECT_EQ(table.value().resources.size(), 2u);
    ASSERT_EQ(table.value().problems.size(), 1u);
    EXPECT_EQ(table.value().problems[0], format_message("the resource step stopped at offset %zu: its table takes more walking "
                                                        "than any real file's",
                                                        ne.record_at[2]));
}

// wrestool reads NE files too. Its icon and cursor files are ours followed
// by the group resource's bytes (alignment padding included), and each
// image's size in its directory is the group's count, where ours is the
// bytes written, the image as the table holds it (with its padding; a
// cursor's without its hot spot). Bitmaps are the same bytes.
std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(NeResourceTable, AgreesWithWrestool) {
    const Fixture fx;
    const BuiltNe ne = build_ne(fx.resources);
    char folder[] = "/tmp/picx-ne-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/pictures.dll";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(ne.file.data()), std::streamsize(ne.file.size()));
    }
    auto table = read_ne_resource_table(ByteView(ne.file));
    ASSERT_TRUE(table);
    const CollectedPictures c = collect_pictures(table.value());
    struct Pick {
        const char* ours;
        const char* options;
    };
    for (const Pick& pick : {Pick{"Icon_APPICON.ico", "-t14 -n APPICON"}, Pick{"Cursor_2.cur", "-t12 -n 2"},
                             Pick{"Bitmap_LOGO.bmp", "-t2 -n LOGO"}}) {
        SCOPED_TRACE(pick.ours);
        const std::string theirs_path = std::string(folder) + "/" + pick.ours + ".theirs";
        ASSERT_TRUE(run(std::string(PICX_WRESTOOL) + " -x " + pick.options + " -o " + theirs_path + " " + path + " 2>/dev/null"));
        std::vector<uint8_t> theirs = read_all(theirs_path);
        const ResourcePicture* p = named(c, pick.ours);
        ASSERT_NE(p, nullptr);
        const std::vector<uint8_t> ours = joined(*p);
        if (p->format != "bmp") {
            const Resource* group = nullptr;
            for (const Resource& r : table.value().resources) {
                if (r.type == p->type && r.name == p->name) group = &r;
            }
            ASSERT_NE(group, nullptr);
            ASSERT_EQ(theirs.size(), ours.size() + group->bytes.size);
            theirs.resize(ours.size());
            const size_t count = load_u16le(ours.data() + 4);
            for (size_t i = 0; i < count; ++i) {
                uint8_t* size = theirs.data() + 6 + 16 * i + 8;
                EXPECT_EQ(load_u32le(size), load_u32le(group->bytes.data + 6 + 14 * i + 8)) << "image " << i;
                store_u32le(size, load_u32le(ours.data() + 6 + 16 * i + 8));
            }
        }
        EXPECT_EQ(theirs, ours);
    }
    if (!HasFailure()) run("rm -rf " + std::string(folder));
}

}  // namespace
}  // namespace picx::peres
