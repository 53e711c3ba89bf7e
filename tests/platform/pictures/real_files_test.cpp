// The picture rules on files that real encoders made: each file alone, at the
// start and at the end of larger bytes, every proper prefix of it, near misses
// of its marks, pictures inside pictures, and the sizes identify reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "format/bytes.h"
#include "tests/platform/pictures/picture_bytes.h"

namespace picx::pictures::testing {
namespace {

struct RealFile {
    const char* name;
    Format format;
};

// cursors.ani is made here, from the two cursors icotool made: no common
// encoder writes animated cursors; camera.mpo too, from three JPEGs
// ImageMagick and exiftool made (exiftool reads it as an MPO of three images).
const RealFile kRealFiles[] = {
    {"pic.png", Format::kPng},          {"pic.bmp", Format::kBmp},         {"core.bmp", Format::kBmp},
    {"pic.gif", Format::kGif},          {"pic87.gif", Format::kGif},       {"anim.gif", Format::kGif},
    {"baseline.jpg", Format::kJpeg},    {"progressive.jpg", Format::kJpeg}, {"exif.jpg", Format::kJpeg},
    {"magick.ico", Format::kIco},       {"icotool.ico", Format::kIco},     {"png.cur", Format::kCur},    
    {"icotool.cur", Format::kCur},      {"lossy.webp", Format::kWebp},     {"lossless.webp", Format::kWebp},
    {"alpha.webp", Format::kWebp},      {"anim.webp", Format::kWebp},      {"cursors.ani", Format::kAni},
    {"icon.icns", Format::kIcns},       {"pic.jp2", Format::kJp2},         {"opj.jp2", Format::kJp2},
    {"pic.j2k", Format::kJ2k},          {"tiles.j2k", Format::kJ2k},       {"pic.heic", Format::kHeic},
    {"enc.heic", Format::kHeic},        {"pic.avif", Format::kAvif},       {"enc.avif", Format::kAvif},
    {"pic.jxl", Format::kJxl},          {"parts.jxl", Format::kJxl},       {"plain.tif", Format::kTiff},
    {"lzw.tif", Format::kTiff},         {"zip.tif", Format::kTiff},        {"jpeg.tif", Format::kTiff},
    {"jpeg_tiles.tif", Format::kTiff},  {"msb.tif", Format::kTiff},        {"big.tif", Format::kTiff},
    {"pages.tif", Format::kTiff},       {"exif.tif", Format::kTiff},       {"camera.mpo", Format::kMpo},
    {"pic.psd", Format::kPsd},          {"rle.psd", Format::kPsd},         {"layers.psd", Format::kPsd},
    {"pic.psb", Format::kPsd},          {"shapes.emf", Format::kEmf},      {"bitmap.emf", Format::kEmf},
    {"placed.wmf", Format::kWmf},       {"counted.wmf", Format::kWmf},     {"shapes.wmf", Format::kWmf},
    {"adwaita.svg", Format::kSvg},      {"wine.svg", Format::kSvg},
};

// The GDI writes a WMF without the placeable header (shapes.wmf) that the
// programs that save .wmf files put before it; of those, some count its 11
// words in the standard header's file size (counted.wmf) and some do not
// (placed.wmf).
Bytes placed_wmf(bool counted) {
    Bytes standard = fixture("shapes.wmf");
    if (counted) standard = with(standard, 6, le({uint32_t(standard.size() / 2 + 11)}, 4));
    return cat({wmf_placeable(0, 0, 300, 200, 1440), standard});
}

// The boxes of a JPEG XL container: the signature box, ftyp, then the rest.
Bytes jxl_boxes(const Bytes& file, size_t* first_box) {
    *first_box = 12 + load_u32be(file.data() + 12);
    return Bytes(file.begin(), file.begin() + long(*first_box));
}

// parts.jxl is cjxl's file with its codestream box split in three "jxlp"
// parts, as a writer that streams the codestream stores it.
Bytes jxl_in_parts(const Bytes& file) {
    size_t at = 0;
    const Bytes head = jxl_boxes(file, &at);
    const size_t size = load_u32be(file.data() + at);
    const Bytes codestream(file.begin() + long(at + 8), file.begin() + long(at + size));
    const size_t third = codestream.size() / 3;
    Bytes parts = head;
    for (uint32_t n = 0; n < 3; ++n) {
        const Bytes part(codestream.begin() + long(n * third), n == 2 ? codestream.end() : codestream.begin() + long((n + 1) * third));
        parts = cat({parts, be({uint32_t(12 + part.size())}, 4), text("jxlp"), be({n == 2 ? (n | 0x80000000u) : n}, 4), part});
    }
    return cat({parts, Bytes(file.begin() + long(at + size), file.end())});
}

Bytes real_file(const std::string& name) {
    if (name == "cursors.ani") return animated_cursor({fixture("icotool.cur"), fixture("png.cur")});
    if (name == "parts.jxl") return jxl_in_parts(fixture("pic.jxl"));
    if (name == "camera.mpo") return mpo_file({fixture("exif.jpg"), fixture("thumb.jpg"), fixture("progressive.jpg")});
    if (name == "placed.wmf" || name == "counted.wmf") return placed_wmf(name == "counted.wmf");
    return fixture(name);
}

size_t find(const Bytes& haystack, const Bytes& needle, size_t from = 0) {
    const auto at = std::search(haystack.begin() + long(from), haystack.end(), needle.begin(), needle.end());
    return at == haystack.end() ? std::string::npos : size_t(at - haystack.begin());
}

void PrintTo(const RealFile& file, std::ostream* out) { *out << file.name; }

class RealFiles : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealFiles, AloneIsOnePictureOfTheWholeFile) {
    const Bytes file = real_file(GetParam().name);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(picture_length(GetParam().format, file.data(), file.size(), 0), file.size());
    const auto found = pictures_found(GetParam().format, file);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0], std::make_pair(size_t(0), file.size()));
}

// Bytes after the picture are none of its own, and the limit, not the end of
// the bytes, bounds it.
TEST_P(RealFiles, FoundAtTheStartAndAtTheEndOfLargerBytes) {
    const Format format = GetParam().format;
    const Bytes file = real_file(GetParam().name);
    // An SVG is text: it starts and ends only beside bytes that cannot be.
    const Bytes filler(300, format == Format::kSvg ? 0 : 'Z');
    const Bytes first = cat({file, filler}), last = cat({filler, file});
    EXPECT_EQ(picture_length(format, first.data(), first.size(), 0), file.size());
    EXPECT_EQ(picture_length(format, last.data(), last.size(), filler.size()), file.size());
    if (format != Format::kSvg) {
        EXPECT_EQ(picture_length(format, first.data(), file.size() - 1, 0), 0u);  // (its last line ending)
    }
    EXPECT_EQ(picture_length(format, last.data(), last.size(), last.size()), 0u);
}

// Each prefix lies in bytes of exactly its length, so that the sanitizers
// catch a read past the limit; picture_size must stay inside it too.
TEST_P(RealFiles, EveryProperPrefixIsNoPicture) {
    const Format format = GetParam().format;
    const Bytes file = real_file(GetParam().name);
    // An SVG's last line ending is its own, but the document is whole
    // without it: that prefix is the picture less it.
    size_t whole_without = file.size();
    if (format == Format::kSvg && !file.empty() && file.back() == '\n') whole_without -= file.size() > 1 && file[file.size() - 2] == '\r' ? 2 : 1;
    size_t taken = 0, first_taken = 0;
    for (size_t n = 0; n < file.size(); ++n) {
        const Bytes prefix(file.begin(), file.begin() + long(n));
        const size_t length = picture_length(format, prefix.data(), n, 0);
        if (n == whole_without) {
            EXPECT_EQ(length, n) << "the document without its last line ending";
            continue;
        }
        if (length != 0 && taken++ == 0) first_taken = n;
        picture_size(format, prefix.data(), n);
    }
    EXPECT_EQ(taken, 0u) << "the first prefix taken is " << first_taken << " of " << file.size() << " bytes";
}

std::string test_name(const ::testing::TestParamInfo<RealFile>& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}
INSTANTIATE_TEST_SUITE_P(Encoders, RealFiles, ::testing::ValuesIn(kRealFiles), test_name);

TEST(RealFileSizes, AreWhatIdentifyReads) {
    const auto sizes = fixture_sizes();
    const auto listed = [&sizes](const std::string& name) {
        return std::find_if(sizes.begin(), sizes.end(), [&](const auto& s) { return s.first == name; });
    };
    std::vector<RealFile> files(std::begin(kRealFiles), std::end(kRealFiles));
    files.push_back({"thumb.jpg", Format::kJpeg});
    for (const RealFile& f : files) {
        SCOPED_TRACE(f.name);
        // An animated cursor's anih gives no size when its frames are icons:
        // its size is its first frame's largest image's.
        // An MPO's is its first image's.
        const std::string name = f.format == Format::kAni   ? "icotool.cur"
                                 : f.format == Format::kJxl ? "pic.jxl"
                                 : f.format == Format::kMpo ? "exif.jpg"
                                                            : f.name;
        ASSERT_NE(listed(name), sizes.end()) << "not in sizes.txt";
        const PictureSize expected = listed(name)->second;
        const Bytes file = real_file(f.name);
        const PictureSize size = picture_size(f.format, file.data(), file.size());
        EXPECT_EQ(size.width, expected.width);
        EXPECT_EQ(size.height, expected.height);
    }
}

// Before each real file, marks that are one byte off and marks whose
// structure fails at once; the cut at the format's marks finds the one
// picture, at its place.
TEST(NearMisses, LeaveOnlyTheRealPicture) {
    const Bytes png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const struct {
        Format format;
        const char* file;
        std::vector<Bytes> misses;
    } cases[] = {
        {Format::kPng, "pic.png",
         {cat({png_signature, be({14}, 4), text("IHDR")}), cat({png_signature, be({13}, 4), text("IHDr")}),
          cat({Bytes(png_signature.begin(), png_signature.end() - 1), text("\r"), be({13}, 4), text("IHDR")}),
          cat({png_signature, be({13}, 4), text("IHDR"), Bytes(17, 0), be({1u << 22}, 4), text("IDAT")})}},
        {Format::kBmp, "pic.bmp", {text("BN"), text("bm"), cat({text("BM"), le({78, 0, 54, 20}, 4)})}},
        {Format::kGif, "pic.gif",
         {text("GIF88a"), text("GIF89b"), text("gif89a"), cat({text("GIF89a"), le({0, 3}, 2), {0, 0, 0, 0x3B}})}},
        {Format::kJpeg, "baseline.jpg",
         {{0xFF, 0xD8, 0xFE}, {0xFF, 0xD9, 0xFF}, {0xFF, 0xD8, 0xFF, 0xD9}, {0xFF, 0xD8, 0xFF, 0xE0, 0, 1}}},
        {Format::kIco, "icotool.ico", {{0, 0, 1, 1}, {0, 1, 1, 0}, {0, 0, 2, 0, 1, 0}, {0, 0, 1, 0, 0, 0}}},
        {Format::kCur, "icotool.cur", {{0, 0, 2, 1}, {0, 0, 1, 0, 1, 0}, {0, 0, 2, 0, 0, 0}}},
        {Format::kWebp, "lossy.webp",
         {text("RIFX"), cat({text("RIFF"), le({40}, 4), text("WAVE")}), cat({text("RIFF"), le({4}, 4), text("WEBP")}),
          cat({text("RIFF"), le({12}, 4), text("WEBPVP8Z"), le({0}, 4)})}},
        {Format::kAni, "cursors.ani",
         {text("RIFX"), cat({text("RIFF"), le({4}, 4), text("ACON")}),
          cat({text("RIFF"), le({12}, 4), text("WEBPVP8L"), le({0}, 4)})}},
        {Format::kIcns, "icon.icns",
         {text("icnS"), cat({text("icns"), be({7}, 4)}), cat({text("icns"), be({8}, 4)}),
          cat({text("icns"), be({16}, 4), text("is32"), be({7}, 4)})}},
        {Format::kJp2, "pic.jp2",
         {cat({be({12}, 4), text("jP  \r\n\x87\n")}), cat({be({13}, 4), text("jP  \r\n\x87\n"), be({20}, 4), text("ftypjp2 ")}),
          cat({be({12}, 4), text("jP  \r\n\x87\n"), be({20}, 4), text("ftypjpx "), be({0}, 4), text("jpx ")})}},
        {Format::kJ2k, "pic.j2k", {{0xFF, 0x4F, 0xFF, 0x51, 0, 40}, cat({{0xFF, 0x4F, 0xFF, 0x51}, be({41}, 2), Bytes(39, 0)})}},
        {Format::kHeic, "pic.heic",
         {cat({be({20}, 4), text("ftypisom"), be({0}, 4), text("mp41")}), cat({be({17}, 4), text("ftypheic"), be({0}, 4), text("x")}),
          cat({be({16}, 4), text("ftypheic"), be({0}, 4), be({8}, 4), text("free")})}},
        {Format::kAvif, "pic.avif",
         {cat({be({20}, 4), text("ftypheic"), be({0}, 4), text("mif1")}), cat({be({16}, 4), text("ftypavif"), be({0}, 4), be({8}, 4), text("mdat")})}},
        {Format::kJxl, "pic.jxl",
         {cat({be({12}, 4), text("JXL \r\n\x87\n"), be({20}, 4), text("ftypjxl "), be({0}, 4), text("jxl "), be({10}, 4), text("jxlc"), {0xFF, 0x0B}}),
          cat({be({12}, 4), text("JXL \r\n\x87\n"), be({20}, 4), text("ftypjxl "), be({0}, 4), text("jxl "), be({14}, 4), text("jxlp"), be({1u << 31 | 1}, 4), {0xFF, 0x0A}})}},
        // A camera JPEG's EXIF block: a TIFF header and an IFD of no image.
        {Format::kTiff, "lzw.tif",
         {text("II*"), cat({text("MM"), {0, 42}, be({4}, 4)}), cat({text("II"), {43, 0}, le({4, 0}, 2)}),
          cat({text("II*"), {0}, le({8}, 4), le({1, 0x112, 3}, 2), le({1, 1, 0}, 4), Bytes(60, 0)})}},
        {Format::kMpo, "camera.mpo", {{0xFF, 0xD8, 0xFF, 0xE2, 0, 6, 'M', 'P', 'F', 0}}},
        {Format::kPsd, "rle.psd",
         {cat({text("8BPS"), be({3}, 2), Bytes(6, 0)}), cat({text("8BPS"), be({1}, 2), Bytes(5, 0), {1}}),
          cat({text("8BPS"), be({1}, 2), Bytes(6, 0), be({3}, 2), be({30, 40}, 4), be({8, 3}, 2), be({0, 0, 0}, 4), be({2}, 2)})}},
        {Format::kEmf, "shapes.emf",
         {cat({le({1, 88}, 4), Bytes(32, 0), text(" EMf")}), cat({le({2, 88}, 4), Bytes(32, 0), text(" EMF"), le({0x10000, 96, 2}, 4)}),
          cat({le({1, 88}, 4), Bytes(32, 0), text(" EMF"), le({0x10000, 96, 3}, 4), Bytes(32, 0), le({14, 8}, 4)})}},
        {Format::kWmf, "placed.wmf",
         {{0xD7, 0xCD, 0xC6, 0x9B}, with(wmf_placeable(0, 0, 30, 20, 96), 20, {0, 0}),
          cat({wmf_placeable(0, 0, 30, 20, 96), le({1, 9, 0x0300, 13, 0, 0, 3, 0, 0}, 2), le({3}, 4), le({0}, 2)})}},
        // Sizes that reach no end record, a record larger than the largest,
        // a file size behind the end record, parameters.
        {Format::kWmf, "shapes.wmf",
         {le({1, 9, 0x0300}, 2), cat({le({1, 9, 0x0300, 12, 0, 0, 3, 0, 0}, 2), le({4}, 4), le({0x0102, 1}, 2)}),
          cat({le({2, 9, 0x0300, 16, 0, 0, 3, 0, 0}, 2), le({4}, 4), le({0x0102, 1}, 2), le({3}, 4), le({0}, 2)}),
          cat({le({1, 9, 0x0100, 13, 0, 0, 3, 0, 0}, 2), le({3}, 4), le({0}, 2), le({0}, 2)}),
          cat({le({1, 9, 0x0300, 12, 0, 0, 3, 0, 1}, 2), le({3}, 4), le({0}, 2)})}},
        {Format::kSvg, "wine.svg",
         {text("\0<svgx></svgx>"), text("\0<?xml version=\"1.0\"?><html></html>"), text("\0<!-- c --><svg>"),
          text("\0<!DOCTYPE html><svg></svg>"), text("\0\xEF\xBB\xBF<svg></svg> x")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = real_file(c.file);
        Bytes bytes;
        // An SVG stands only beside bytes that cannot be text.
        const Bytes gap = c.format == Format::kSvg ? Bytes(2, 0) : text("--");
        for (const Bytes& miss : c.misses) bytes = cat({bytes, miss, gap});
        const size_t at = bytes.size();
        bytes = cat({bytes, file, gap});
        const auto found = pictures_found(c.format, bytes);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0], std::make_pair(at, file.size()));
    }
}

// A photo's EXIF thumbnail is a JPEG inside the photo's APP1 segment: the
// photo is one picture up to its own EOI, the thumbnail another on its own.
TEST(NestedPictures, ExifThumbnailInsideItsPhoto) {
    const Bytes photo = fixture("exif.jpg"), thumbnail = fixture("thumb.jpg");
    const size_t at = find(photo, thumbnail);
    ASSERT_NE(at, std::string::npos);
    ASSERT_GT(at, 0u);
    const std::vector<std::pair<size_t, size_t>> expected = {{0, photo.size()}, {at, thumbnail.size()}};
    EXPECT_EQ(pictures_found(Format::kJpeg, photo), expected);
}

// A TIFF's JPEG strips and tiles keep their tables in the TIFF: none is a
// JPEG of its own.
TEST(NestedPictures, NoJpegInsideTiffStripsOrTiles) {
    for (const char* name : {"jpeg.tif", "jpeg_tiles.tif"}) {
        const Bytes tiff = fixture(name);
        EXPECT_EQ(pictures_found(Format::kJpeg, tiff), (std::vector<std::pair<size_t, size_t>>{})) << name;
    }
}

// icotool stores a PNG image as the PNG file it was given.
TEST(NestedPictures, PngImageInsideAnIcon) {
    const Bytes icon = fixture("icotool.ico"), png = fixture("src64.png");
    const size_t at = find(icon, png);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(picture_length(Format::kIco, icon.data(), icon.size(), 0), icon.size());
    EXPECT_EQ(picture_length(Format::kPng, icon.data(), icon.size(), at), png.size());
}

TEST(NestedPictures, CursorsInsideAnAnimatedCursor) {
    const Bytes cursor = fixture("icotool.cur");
    const Bytes ani = animated_cursor({cursor, cursor});
    const size_t first = find(ani, cursor), second = find(ani, cursor, first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(picture_length(Format::kAni, ani.data(), ani.size(), 0), ani.size());
    const std::vector<std::pair<size_t, size_t>> expected = {{first, cursor.size()}, {second, cursor.size()}};
    EXPECT_EQ(pictures_found(Format::kCur, ani), expected);
}

// A JP2's codestream is a J2K by the J2K rule, ending with the JP2's last
// box here; the JP2's own rule holds it to that.
TEST(NestedPictures, CodestreamInsideItsJp2) {
    for (const char* name : {"pic.jp2", "opj.jp2"}) {
        SCOPED_TRACE(name);
        const Bytes jp2 = fixture(name);
        const size_t at = find(jp2, {0xFF, 0x4F, 0xFF, 0x51});
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(picture_length(Format::kJ2k, jp2.data(), jp2.size(), at), jp2.size() - at);
        const Bytes damaged = with(jp2, jp2.size() - 1, {0xD8});  // no EOC
        EXPECT_EQ(picture_length(Format::kJp2, damaged.data(), damaged.size(), 0), 0u);
    }
}

// A placeable header's standard header is a mark too: it lies inside the
// WMF the pass wrote and starts none, and a bare one is a picture of its own.
TEST(NestedPictures, StandardHeaderInsideItsPlaceableWmf) {
    const Bytes bare = fixture("shapes.wmf");
    for (const char* name : {"placed.wmf", "counted.wmf"}) {
        const Bytes placed = real_file(name);
        const std::vector<std::pair<size_t, size_t>> expected = {{0, placed.size()}, {placed.size(), bare.size()}};
        EXPECT_EQ(pictures_written(Format::kWmf, cat({placed, bare})), expected) << name;
    }
}

// Two pictures of a box format back to back are two: the walk of the first
// stops at the second's signature box or ftyp, which are boxes too.
TEST(BoxFormats, BackToBackAreTwoPictures) {
    for (const RealFile& f : {RealFile{"pic.jp2", Format::kJp2}, RealFile{"pic.heic", Format::kHeic},
                              RealFile{"pic.avif", Format::kAvif}, RealFile{"pic.jxl", Format::kJxl}}) {
        SCOPED_TRACE(f.name);
        const Bytes file = fixture(f.name);
        const std::vector<std::pair<size_t, size_t>> expected = {{0, file.size()}, {file.size(), file.size()}};
        EXPECT_EQ(pictures_found(f.format, cat({file, file})), expected);
    }
}

TEST(Formats, NamesExtensionsAndMarksInThePassesOrder) {
    const struct {
        Format format;
        const char* name;
        const char* extension;
        std::vector<Bytes> marks;
    } cases[] = {
        {Format::kPng, "png", "png", {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'}}},
        {Format::kBmp, "bmp", "bmp", {text("BM")}},
        {Format::kGif, "gif", "gif", {text("GIF87a"), text("GIF89a")}},
        {Format::kJpeg, "jpeg", "jpg", {{0xFF, 0xD8, 0xFF}}},
        {Format::kIco, "ico", "ico", {{0, 0, 1, 0}}},
        {Format::kCur, "cur", "cur", {{0, 0, 2, 0}}},
        {Format::kWebp, "webp", "webp", {text("RIFF")}},
        {Format::kAni, "ani", "ani", {text("RIFF")}},
        {Format::kIcns, "icns", "icns", {text("icns")}},
        {Format::kJp2, "jp2", "jp2", {text("jP  \r\n\x87\n")}},
        {Format::kJ2k, "j2k", "j2k", {{0xFF, 0x4F, 0xFF, 0x51}}},
        {Format::kHeic, "heic", "heic", {text("ftyp")}},
        {Format::kAvif, "avif", "avif", {text("ftyp")}},
        {Format::kJxl, "jxl", "jxl", {text("JXL \r\n\x87\n")}},
        {Format::kTiff, "tiff", "tif", {text(std::string("II*\0", 4)), text(std::string("MM\0*", 4)), text(std::string("II+\0", 4)), text(std::string("MM\0+", 4))}},
        {Format::kMpo, "mpo", "mpo", {{0xFF, 0xD8, 0xFF}}},
        {Format::kPsd, "psd", "psd", {text("8BPS")}},
        {Format::kEmf, "emf", "emf", {text(" EMF")}},
        {Format::kWmf, "wmf", "wmf",
         {{0xD7, 0xCD, 0xC6, 0x9A}, {1, 0, 9, 0, 0, 3}, {2, 0, 9, 0, 0, 3}, {1, 0, 9, 0, 0, 1}, {2, 0, 9, 0, 0, 1}}},
        {Format::kSvg, "svg", "svg", {text("<?xml"), text("<svg"), text("\xEF\xBB\xBF<"), text("<!--"), text("<!DOCTYPE")}},
    };
    ASSERT_EQ(std::size(cases), kFormatCount);
    for (size_t i = 0; i < kFormatCount; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kFormats[i], c.format);
        EXPECT_EQ(size_t(c.format), i);
        const FormatInfo& info = format_info(c.format);
        EXPECT_EQ(info.format, c.format);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_STREQ(info.extension, c.extension);
        Format named = Format::kIcns, by_extension = Format::kIcns;
        EXPECT_TRUE(format_from_name(c.name, &named));
        EXPECT_TRUE(format_from_name(c.extension, &by_extension));
        EXPECT_EQ(named, c.format);
        EXPECT_EQ(by_extension, c.format);
        std::vector<Bytes> marks;
        for (const Mark& m : format_marks(c.format)) marks.emplace_back(m.bytes, m.bytes + m.size);
        EXPECT_EQ(marks, c.marks);
        const bool box = c.format == Format::kJp2 || c.format == Format::kHeic || c.format == Format::kAvif || c.format == Format::kJxl;
        EXPECT_EQ(info.mark_offset, box ? 4u : c.format == Format::kEmf ? 40u : 0u)
            << "a box format's mark follows its first box's size, an EMF's stands in its header record";
    }
    for (const char* name : {"", "PNG", "jpe", "riff", " png", "png "}) {
        Format format;
        EXPECT_FALSE(format_from_name(name, &format)) << '"' << name << '"';
    }
}

}  // namespace
}  // namespace picx::pictures::testing
