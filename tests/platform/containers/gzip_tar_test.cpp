// gzip streams and tar archives as gzip and tar make them (one member and
// several, a tar inside a gzip, long names of both tar formats, an old
// header), tar headers built field by field (base-256 sizes, the signed
// checksum of old writers, a damaged header after good ones), and
// containers of every kind in one file, found in the order they start.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/containers/archive_fixtures.h"

namespace picx::containers::testing {
namespace {

// The one container in `file`.
Container only_container(const Bytes& file) {
    const std::vector<Container> found = containers_in(file);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? Container() : found[0];
}

TEST(GzipStreams, OneMemberNamedByItsFileName) {
    const Bytes file = made_by_script("printf 'gzip text %.0s' $(seq 300) > note.txt && $GZIP_TOOL -9 note.txt",
                                      "note.txt.gz");
    const Container gz = only_container(file);
    EXPECT_EQ(gz.kind, Kind::kGzip);
    EXPECT_EQ(gz.end, file.size());
    ASSERT_EQ(gz.members.size(), 1u);
    EXPECT_EQ(gz.members[0].name, "note.txt");
    EXPECT_EQ(gz.members[0].size, 3000u);
    const Unpacking u = unpack(file, gz, gz.members[0]);
    EXPECT_EQ(u.result, Unpacked::kWhole);
    EXPECT_EQ(u.bytes.size(), 3000u);
    EXPECT_EQ(u.stored_used, gz.members[0].stored_size);
}

// Members one after another are one stream: one member whose bytes are all
// of theirs, the container ending after the last one's trailer, not at the
// bytes after it.
TEST(GzipStreams, ConcatenatedMembersAreOneMember) {
    const Bytes file = made_by_script(
        "printf 'first part ' | $GZIP_TOOL -c > out && printf 'second part' | $GZIP_TOOL -c >> out && "
        "printf 'trailing bytes' >> out");
    const Container gz = only_container(file);
    EXPECT_EQ(gz.end, file.size() - std::strlen("trailing bytes"));
    ASSERT_EQ(gz.members.size(), 1u);
    const Unpacking u = unpack(file, gz, gz.members[0]);
    EXPECT_EQ(u.result, Unpacked::kWhole);
    EXPECT_EQ(u.bytes, bytes_of("first part second part"));
    EXPECT_EQ(gz.members[0].size, u.bytes.size());
    EXPECT_EQ(u.stored_used, gz.end - gz.start - gz.members[0].data_offset);
}

TEST(GzipStreams, NamesAreLatin1UnlessUtf8) {
    const struct {
        const char* what;
        const char* name_hex;
        const char* expected;
    } cases[] = {
        {"Latin-1", "e92e747874", "é.txt"},
        {"UTF-8", "c3a92e747874", "é.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = made_by_python(
            "import gzip\n"
            "raw = bytes.fromhex('" + std::string(c.name_hex) + "')\n"
            "b = gzip.compress(b'named')\n"
            "b = b[:3] + bytes([b[3] | 8]) + b[4:10] + raw + b'\\0' + b[10:]\n"
            "open('out', 'wb').write(b)");
        const Container gz = only_container(file);
        ASSERT_EQ(gz.members.size(), 1u);
        EXPECT_EQ(gz.members[0].name, c.expected);
        EXPECT_EQ(unpack(file, gz, gz.members[0]).bytes, bytes_of("named"));
    }
}

TEST(GzipStreams, DamageAndCutsAreSaid) {
    const Bytes original = made_by_script("printf 'gzip text %.0s' $(seq 300) | $GZIP_TOOL -c > out");
    Bytes crc = original;
    crc.at(crc.size() - 8) ^= 1;
    Bytes size = original;
    size.at(size.size() - 4) ^= 1;
    const Bytes cut(original.begin(), original.begin() + original.size() / 2);
    const struct {
        const char* what;
        const Bytes& file;
        Unpacked expected;
        bool problem;
    } cases[] = {
        {"CRC-32 in the trailer", crc, Unpacked::kCrcMismatch, false},
        {"size in the trailer", size, Unpacked::kDamaged, false},
        {"cut short", cut, Unpacked::kTruncated, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Container gz = only_container(c.file);
        EXPECT_EQ(gz.end, c.file.size());
        EXPECT_EQ(!gz.problems.empty(), c.problem);
        ASSERT_EQ(gz.members.size(), 1u);
        EXPECT_EQ(unpack(c.file, gz, gz.members[0]).result, c.expected);
    }
}

// Past 256 MiB of output the walk stops inflating: the stream is taken to
// run to the end of the bytes with the size its last four bytes give, and
// unpacking still stops at the caller's limit.
TEST(GzipStreams, BombIsNotInflatedWholeToFindItsEnd) {
    const Bytes file = made_by_script("head -c 300000000 /dev/zero | $GZIP_TOOL -c -1 > out");
    const Container gz = only_container(file);
    EXPECT_EQ(gz.end, file.size());
    ASSERT_EQ(gz.members.size(), 1u);
    EXPECT_EQ(gz.members[0].size, 300000000u);
    EXPECT_FALSE(gz.members[0].has_crc);
    const Unpacking u = unpack(file, gz, gz.members[0], 1 << 20);
    EXPECT_EQ(u.result, Unpacked::kTooLarge);
    EXPECT_LE(u.bytes.size(), 1u << 20);
}

// A tgz is a gzip with one member; the tar is found when that member's
// bytes are searched in turn.
TEST(GzipStreams, TarInsideIsFoundInTheMembersBytes) {
    const Bytes file = made_by_script("mkdir d && printf 'in the tar' > d/a.txt && $TAR czf out d");
    const Container gz = only_container(file);
    ASSERT_EQ(gz.members.size(), 1u);
    const Unpacking u = unpack(file, gz, gz.members[0]);
    ASSERT_EQ(u.result, Unpacked::kWhole);
    const Container tar = only_container(u.bytes);
    EXPECT_EQ(tar.kind, Kind::kTar);
    ASSERT_EQ(tar.members.size(), 2u);
    EXPECT_EQ(tar.members[0].name, "d/");
    EXPECT_TRUE(tar.members[0].is_folder);
    EXPECT_EQ(tar.members[1].name, "d/a.txt");
    EXPECT_EQ(unpack(u.bytes, tar, tar.members[1]).bytes, bytes_of("in the tar"));
}

TEST(TarArchives, EveryFormatsLongNamesAndOldHeaders) {
    const std::string long_name = std::string(60, 'a') + "/" + std::string(70, 'b') + "/" + std::string(90, 'c') + ".txt";
    const struct {
        const char* what;
        const char* format;
        std::string name;
    } cases[] = {
        {"pax long name", "pax", long_name},
        {"pax name in UTF-8", "pax", "名前.txt"},
        {"GNU long name", "gnu", long_name},
        {"ustar prefix", "ustar", std::string(100, 'p') + "/name.txt"},
        {"old header", "v7", "short.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = made_by_script("mkdir -p \"$(dirname '" + c.name + "')\" && printf 'tar text' > '" + c.name +
                                          "' && $TAR cf out --format=" + c.format + " '" + c.name + "'");
        const Container tar = only_container(file);
        EXPECT_EQ(tar.kind, Kind::kTar);
        EXPECT_TRUE(tar.problems.empty());
        EXPECT_LE(tar.end, file.size());
        ASSERT_EQ(tar.members.size(), 1u);
        EXPECT_EQ(tar.members[0].name, c.name);
        EXPECT_EQ(tar.members[0].size, 8u);
        EXPECT_EQ(unpack(file, tar, tar.members[0]).bytes, bytes_of("tar text"));
    }
}

// A ustar header built field by field: name, octal or base-256 size, type,
// the checksum as an unsigned or (old writers) a signed sum.
Bytes tar_header(const std::string& name, uint64_t size, char type, bool base256 = false, bool signed_sum = false) {
    Bytes h(512, 0);
    std::memcpy(h.data(), name.data(), std::min<size_t>(name.size(), 100));
    std::memcpy(h.data() + 100, "0000644", 7);
    if (base256) {
        h[124] = 0x80;
        for (int i = 0; i < 8; ++i) h[135 - i] = uint8_t(size >> (8 * i));
    } else {
        std::snprintf(reinterpret_cast<char*>(h.data() + 124), 12, "%011llo", (unsigned long long)size);
    }
    h[156] = uint8_t(type);
    std::memcpy(h.data() + 257, "ustar\0" "00", 8);
    std::memset(h.data() + 148, ' ', 8);
    int64_t sum = 0;
    for (const uint8_t b : h) sum += signed_sum ? int64_t(int8_t(b)) : int64_t(b);
    std::snprintf(reinterpret_cast<char*>(h.data() + 148), 8, "%06llo", (unsigned long long)sum);
    return h;
}

Bytes padded(Bytes data) {
    data.resize((data.size() + 511) / 512 * 512, 0);
    return data;
}

TEST(TarArchives, HeadersFieldByField) {
    const Bytes data = bytes_of("eleven byte");
    const Bytes end(1024, 0);
    // A high byte in the name makes the signed and the unsigned sums differ.
    const Bytes file = cat({tar_header("octal", 11, '0'), padded(data), tar_header("base256", 11, '0', true),
                            padded(data), tar_header("signed\xe9", 11, '0', false, true), padded(data),
                            tar_header("link", 0, '2'), tar_header("folder/", 0, '5'),
                            tar_header("device", 0, '3'), tar_header("later", 11, 'S'), padded(data), end});
    const Container tar = only_container(file);
    EXPECT_TRUE(tar.problems.empty());
    EXPECT_EQ(tar.end, file.size());
    const char* const names[] = {"octal", "base256", "signedé", "link", "folder/", "device", "later"};
    const bool folders[] = {false, false, false, true, true, true, true};
    ASSERT_EQ(tar.members.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(tar.members[i].name, names[i]);
        EXPECT_EQ(tar.members[i].is_folder, folders[i]);
        if (!folders[i]) {
            EXPECT_EQ(unpack(file, tar, tar.members[i]).bytes, data);
        }
    }
}

// A damaged header costs the rest of the archive and one line; the members
// before it stay.
TEST(TarArchives, DamagedHeaderStopsTheArchive) {
    Bytes damaged = tar_header("second", 5, '0');
    damaged[0] ^= 1;
    Bytes cut_member = tar_header("cut", 4000, '0');
    const Bytes file = cat({tar_header("first", 5, '0'), padded(bytes_of("first")), damaged, padded(bytes_of("junk!"))});
    const Container tar = only_container(file);
    ASSERT_EQ(tar.members.size(), 1u);
    EXPECT_EQ(tar.members[0].name, "first");
    EXPECT_EQ(tar.problems.size(), 1u);
    EXPECT_EQ(tar.end, 1024u);

    const Bytes cut = cat({cut_member, bytes_of("only these bytes")});
    const Container short_tar = only_container(cut);
    ASSERT_EQ(short_tar.members.size(), 1u);
    EXPECT_EQ(unpack(cut, short_tar, short_tar.members[0]).result, Unpacked::kTruncated);
}

TEST(TarArchives, GbkAndLatin1NamesDecode) {
    const struct {
        const char* raw;
        const char* expected;
    } cases[] = {
        {"\xd6\xd0\xce\xc4.txt", "中文.txt"},
        {"caf\xe9.txt", "café.txt"},  // E9 2E is no GBK character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const Bytes file = cat({tar_header(c.raw, 1, '0'), padded(bytes_of("x")), Bytes(1024, 0)});
        const Container tar = only_container(file);
        ASSERT_EQ(tar.members.size(), 1u);
        EXPECT_EQ(tar.members[0].name, c.expected);
        EXPECT_EQ(tar.members[0].raw_name, c.raw);
    }
}

// Containers of every kind in one file, with other bytes between them:
// each where it starts, in that order, none inside another.
TEST(FindContainers, EveryKindInOneFileInStartOrder) {
    const Bytes zip = made_by_script("printf 'zipped' > z.txt && $ZIP_TOOL -q out.zip z.txt", "out.zip");
    const Bytes gz = made_by_script("printf 'gzipped' | $GZIP_TOOL -c > out");
    const Bytes tar = cat({tar_header("t.txt", 3, '0'), padded(bytes_of("tar")), Bytes(1024, 0)});
    const Bytes junk = bytes_of("other bytes \x1f\x8b\x08 and PK\5\6 and ustar here");
    const Bytes file = cat({junk, zip, junk, gz, Bytes(100, 0), tar, junk});
    const std::vector<Container> found = containers_in(file);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].kind, Kind::kZip);
    EXPECT_EQ(found[0].start, junk.size());
    EXPECT_EQ(found[0].end, junk.size() + zip.size());
    EXPECT_EQ(found[1].kind, Kind::kGzip);
    EXPECT_EQ(found[1].start, 2 * junk.size() + zip.size());
    EXPECT_EQ(found[1].end, found[1].start + gz.size());
    EXPECT_EQ(found[2].kind, Kind::kTar);
    EXPECT_EQ(found[2].start, found[1].end + 100);
    EXPECT_EQ(found[2].end, found[2].start + tar.size());
    EXPECT_EQ(unpack(file, found[0], found[0].members[0]).bytes, bytes_of("zipped"));
    EXPECT_EQ(unpack(file, found[1], found[1].members[0]).bytes, bytes_of("gzipped"));
    EXPECT_EQ(unpack(file, found[2], found[2].members[0]).bytes, bytes_of("tar"));
}

// The marks are found in one read of the bytes, up to a few million of each;
// a file that holds more (here gzip's mark, each with flags no gzip has) is
// searched mark by mark past that place, and what stands there still found.
TEST(FindContainers, MoreMarksThanTheListsHoldAreSearchedPast) {
    const Bytes zip = made_by_script("printf 'zipped' > z.txt && $ZIP_TOOL -q out.zip z.txt", "out.zip");
    const Bytes mark = {0x1F, 0x8B, 0x08, 0xE0};
    Bytes file;
    file.reserve((size_t(1) << 22) * 4 + 4096 + zip.size());
    for (size_t i = 0; i < (size_t(1) << 22) + 1000; ++i) file.insert(file.end(), mark.begin(), mark.end());
    const size_t zip_at = file.size();
    file = cat({file, zip});
    const std::vector<Container> found = containers_in(file);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, Kind::kZip);
    EXPECT_EQ(found[0].start, zip_at);
    EXPECT_EQ(unpack(file, found[0], found[0].members[0]).bytes, bytes_of("zipped"));
}

// The walks count their entries: a bound spent stops them, with what was
// read kept and said.
TEST(FindContainers, WalkBoundStopsTheWalks) {
    Bytes many;
    for (int i = 0; i < 100; ++i) many = cat({many, tar_header("m" + std::to_string(i), 1, '0'), padded(bytes_of("x"))});
    many = cat({many, Bytes(1024, 0)});
    pictures::WalkBound bound;
    bound.limit = 20;
    const std::vector<Container> found = find_containers(ByteView(many), &bound);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_LT(found[0].members.size(), 20u);
    EXPECT_FALSE(found[0].problems.empty());
    EXPECT_EQ(only_container(many).members.size(), 100u);
}

}  // namespace
}  // namespace picx::containers::testing
