// zip archives as zip and python's zipfile make them: members found by the
// central directory (zip64's records and extra fields too, and with the
// archive appended to other bytes) or, the directory cut away, by their
// local headers (streamed members with data descriptors); names in the
// character sets archives really use; a field changed at a time, a cut and
// a bomb, each said by unpack_member's result.
#include <gtest/gtest.h>

#include "tests/platform/containers/archive_fixtures.h"

namespace picx::containers::testing {
namespace {

// What the python fixtures store: a text stored, a pattern deflated.
const char* const kTwoMembers = R"(
stored = b'stored text ' * 50
pattern = bytes(range(256)) * 64
def two_members(z):
    z.writestr('stored.txt', stored)
    z.writestr('deflated.bin', pattern, compress_type=zipfile.ZIP_DEFLATED)
)";

Bytes stored_text() {
    Bytes b;
    for (int i = 0; i < 50; ++i) b = cat({b, bytes_of("stored text ")});
    return b;
}

Bytes pattern() {
    Bytes b;
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 256; ++k) b.push_back(uint8_t(k));
    return b;
}

Bytes two_member_zip() {
    return made_by_python(std::string(kTwoMembers) + "with zipfile.ZipFile('out', 'w') as z: two_members(z)");
}

// The two members listed, in order, and both unpacked to their bytes.
void expect_two_members_whole(const Bytes& file, const Container& zip) {
    ASSERT_EQ(zip.members.size(), 2u);
    EXPECT_EQ(zip.members[0].name, "stored.txt");
    EXPECT_EQ(zip.members[0].method, Method::kStored);
    EXPECT_EQ(zip.members[1].name, "deflated.bin");
    EXPECT_EQ(zip.members[1].method, Method::kDeflated);
    const Unpacking a = unpack(file, zip, zip.members[0]);
    EXPECT_EQ(a.result, Unpacked::kWhole);
    EXPECT_EQ(a.bytes, stored_text());
    const Unpacking b = unpack(file, zip, zip.members[1]);
    EXPECT_EQ(b.result, Unpacked::kWhole) << unpacked_reason(b.result);
    EXPECT_EQ(b.bytes, pattern());
    EXPECT_EQ(b.stored_used, zip.members[1].stored_size);
}

// Where the n-th central directory entry starts.
size_t central_entry(const Bytes& zip, int n) {
    size_t at = find(zip, "PK\1\2");
    for (int i = 0; i < n; ++i) at = find(zip, "PK\1\2", at + 1);
    return at;
}

TEST(ZipArchives, ToolMadeArchiveListsFoldersAndUnpacksMembers) {
    const Bytes file = made_by_script(
        "$PY -c \"open('pattern.bin', 'wb').write(bytes(range(256)) * 64)\"\n"
        "mkdir d && printf 'stored text ' > d/a.txt\n"
        "$ZIP_TOOL -q -0 out.zip d d/a.txt && $ZIP_TOOL -q -9 out.zip pattern.bin",
        "out.zip");
    const std::vector<Container> found = containers_in(file);
    ASSERT_EQ(found.size(), 1u);
    const Container& zip = found[0];
    EXPECT_EQ(zip.kind, Kind::kZip);
    EXPECT_EQ(zip.start, 0u);
    EXPECT_EQ(zip.end, file.size());
    EXPECT_TRUE(zip.problems.empty());
    ASSERT_EQ(zip.members.size(), 3u);
    EXPECT_EQ(zip.members[0].name, "d/");
    EXPECT_TRUE(zip.members[0].is_folder);
    EXPECT_EQ(zip.members[1].name, "d/a.txt");
    EXPECT_FALSE(zip.members[1].is_folder);
    EXPECT_EQ(zip.members[1].method, Method::kStored);
    EXPECT_EQ(unpack(file, zip, zip.members[1]).bytes, bytes_of("stored text "));
    EXPECT_EQ(zip.members[2].method, Method::kDeflated);
    const Unpacking p = unpack(file, zip, zip.members[2]);
    EXPECT_EQ(p.result, Unpacked::kWhole);
    EXPECT_EQ(p.bytes, pattern());
}

// zip64's end record and locator, and its extra fields, stand in for the
// fields that hold all ones (the end record's are set so here: python writes
// the zip64 records but keeps the small fields true).
TEST(ZipArchives, Zip64RecordsGiveTheDirectoryAndTheSizes) {
    Bytes file = made_by_python(std::string(kTwoMembers) +
                                "zipfile.ZIP64_LIMIT = 0\nzipfile.ZIP_FILECOUNT_LIMIT = 0\n"
                                "with zipfile.ZipFile('out', 'w') as z: two_members(z)");
    const size_t end = find(file, "PK\5\6");
    ASSERT_NE(find(file, "PK\6\6"), std::string::npos);
    for (size_t at : {end + 8, end + 10}) file.at(at) = file.at(at + 1) = 0xFF;
    put_u32le(file, end + 12, 0xFFFFFFFF);
    put_u32le(file, end + 16, 0xFFFFFFFF);
    const std::vector<Container> found = containers_in(file);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].end, file.size());
    expect_two_members_whole(file, found[0]);
}

// A self-extracting archive is a program with a zip after it: its offsets
// count from the archive's start (cat) or, adjusted, from the file's (zip -A).
TEST(ZipArchives, ArchiveAppendedToAProgramIsFoundWhereItStarts) {
    const struct {
        const char* what;
        const char* adjust;
    } cases[] = {
        {"offsets from the archive's start", ""},
        {"offsets from the file's start", "$ZIP_TOOL -q -A out.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = made_by_script(
            std::string("$PY -c \"open('pattern.bin', 'wb').write(bytes(range(256)) * 64)\"\n"
                        "printf 'stored text ' > stored.txt\n"
                        "$PY -c \"open('stub', 'wb').write(b'MZ' + b'PK\\\\3\\\\4 not a header' * 100)\"\n"
                        "$ZIP_TOOL -q -0 a.zip stored.txt && $ZIP_TOOL -q -9 a.zip pattern.bin\n"
                        "cat stub a.zip > out.zip\n") +
                c.adjust,
            "out.zip");
        const std::vector<Container> found = containers_in(file);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].start, 2u + 17u * 100u);
        EXPECT_EQ(found[0].end, file.size());
        ASSERT_EQ(found[0].members.size(), 2u);
        EXPECT_EQ(unpack(file, found[0], found[0].members[0]).bytes, bytes_of("stored text "));
        const Unpacking p = unpack(file, found[0], found[0].members[1]);
        EXPECT_EQ(p.result, Unpacked::kWhole);
        EXPECT_EQ(p.bytes, pattern());
    }
}

// Streamed archives put each member's sizes after its data. With the central
// directory they read as any other; with it cut away, the local headers are
// walked: a deflated member ends where its stream does, a stored one at the
// descriptor that agrees with it.
TEST(ZipArchives, StreamedMembersAreFoundWithAndWithoutTheDirectory) {
    const Bytes python_streamed = made_by_python(std::string(kTwoMembers) + R"(
class Unseekable:
    def __init__(self): self.f = open('out', 'wb')
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with zipfile.ZipFile(Unseekable(), 'w') as z: two_members(z)
)");
    ASSERT_NE(find(python_streamed, "PK\7\x08"), std::string::npos);
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "directory cut away" : "whole");
        Bytes file = python_streamed;
        if (cut) file.resize(find(file, "PK\1\2"));
        const std::vector<Container> found = containers_in(file);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].problems.empty()) << found[0].problems[0];
        expect_two_members_whole(file, found[0]);
    }
    // zip's own stream: zip64 descriptors after a member read from a pipe.
    Bytes piped = made_by_script("$PY -c \"import sys; sys.stdout.buffer.write(bytes(range(256)) * 64)\" | "
                                 "$ZIP_TOOL -q - - | cat > out");
    piped.resize(find(piped, "PK\1\2"));
    const std::vector<Container> found = containers_in(piped);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].members.size(), 1u);
    EXPECT_EQ(found[0].members[0].name, "-");
    EXPECT_EQ(found[0].members[0].size, pattern().size());
    EXPECT_TRUE(found[0].members[0].has_crc);
    const Unpacking p = unpack(piped, found[0], found[0].members[0]);
    EXPECT_EQ(p.result, Unpacked::kWhole);
    EXPECT_EQ(p.bytes, pattern());
}

TEST(ZipArchives, NamesAreDecodedByFlagExtraFieldAndMaker) {
    const struct {
        const char* what;
        const char* raw_hex;     // the stored name ("": python's own, with the UTF-8 flag)
        int maker;               // the made-by system: 0 DOS and Windows, 3 Unix
        const char* extra_name;  // a Unicode path extra field's name, or nullptr
        int crc_change;          // xored into that field's CRC of the stored name
        const char* expected;
    } cases[] = {
        {"UTF-8 flag", "", 0, nullptr, 0, "文件.txt"},
        {"Unicode path extra field", "636166822e747874", 0, "café-ü.txt", 0, "café-ü.txt"},
        {"extra field of another name", "636166822e747874", 0, "café-ü.txt", 1, "café.txt"},
        {"GBK from Windows", "d6d0cec42e747874", 0, nullptr, 0, "中文.txt"},
        {"GBK from Unix", "d6d0cec42e747874", 3, nullptr, 0, "中文.txt"},
        {"CP437", "80812e747874", 0, nullptr, 0, "Çü.txt"},
        {"UTF-8 bytes from DOS are CP437", "c3a92e747874", 0, nullptr, 0, "├⌐.txt"},
        {"UTF-8 bytes from Unix", "c3a92e747874", 3, nullptr, 0, "é.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string program =
            std::string(*c.raw_hex ? "" : "raw = None\n") +
            (*c.raw_hex ? "raw = bytes.fromhex('" + std::string(c.raw_hex) + "')\n" : "") +
            "placeholder = b'N' * len(raw) if raw else '文件.txt'.encode()\n"
            "zi = zipfile.ZipInfo(placeholder.decode())\n"
            "zi.create_system = " + std::to_string(c.maker) + "\n" +
            (c.extra_name ? "u = '" + std::string(c.extra_name) + "'.encode()\n"
                            "zi.extra = struct.pack('<HHBI', 0x7075, 5 + len(u), 1, zlib.crc32(raw) ^ " +
                                std::to_string(c.crc_change) + ") + u\n"
                          : "") +
            "data = io.BytesIO()\n"
            "with zipfile.ZipFile(data, 'w') as z: z.writestr(zi, b'x')\n"
            "b = data.getvalue()\n"
            "if raw: b = b.replace(placeholder, raw)\n"
            "open('out', 'wb').write(b)\n";
        const Bytes file = made_by_python(program);
        const std::vector<Container> found = containers_in(file);
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(found[0].members.size(), 1u);
        EXPECT_EQ(found[0].members[0].name, c.expected);
        EXPECT_EQ(unpack(file, found[0], found[0].members[0]).bytes, bytes_of("x"));
    }
}

TEST(ZipArchives, OneFieldChangedSaysWhatIsWrong) {
    const Bytes original = two_member_zip();
    const size_t stored_entry = central_entry(original, 0), deflated_entry = central_entry(original, 1);
    const size_t deflated_data = find(original, "deflated.bin") + 12;  // after the local header's name
    enum Change { kSet32, kAdd32, kSet8 };
    const struct {
        const char* what;
        size_t at;  // the field changed
        Change change;
        uint32_t value;
        int member;
        Unpacked expected;
    } cases[] = {
        {"stored member's CRC-32", stored_entry + 16, kSet32, 0x12345678, 0, Unpacked::kCrcMismatch},
        {"deflated member's CRC-32", deflated_entry + 16, kSet32, 0x12345678, 1, Unpacked::kCrcMismatch},
        {"stored member's size", stored_entry + 24, kSet32, 599, 0, Unpacked::kDamaged},
        {"deflated member's size", deflated_entry + 24, kSet32, 16385, 1, Unpacked::kDamaged},
        {"stored bytes past the stream's end", deflated_entry + 20, kAdd32, 10, 1, Unpacked::kDamaged},
        {"deflate data of a reserved block type", deflated_data, kSet8, 0xFF, 1, Unpacked::kDamaged},
        {"method 12", deflated_entry + 10, kSet8, 12, 1, Unpacked::kUnsupported},
        {"encrypted", deflated_entry + 8, kSet8, 1, 1, Unpacked::kUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = original;
        const uint32_t old = uint32_t(file.at(c.at)) | uint32_t(file.at(c.at + 1)) << 8 |
                             uint32_t(file.at(c.at + 2)) << 16 | uint32_t(file.at(c.at + 3)) << 24;
        if (c.change == kSet8) file.at(c.at) = uint8_t(c.value);
        if (c.change == kSet32) put_u32le(file, c.at, c.value);
        if (c.change == kAdd32) put_u32le(file, c.at, old + c.value);
        const std::vector<Container> found = containers_in(file);
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(found[0].members.size(), 2u);
        EXPECT_EQ(unpack(file, found[0], found[0].members[c.member]).result, c.expected);
        // The other member is untouched by it.
        const int other = 1 - c.member;
        EXPECT_EQ(unpack(file, found[0], found[0].members[other]).result, Unpacked::kWhole);
    }
}

// An archive cut short has no directory: its members are found by their
// local headers, and the one the cut went through says it is cut short.
TEST(ZipArchives, MemberCutShortIsTruncated) {
    const Bytes original = two_member_zip();
    const size_t stored_data = find(original, "stored text ");
    const size_t deflated_data = find(original, "deflated.bin") + 12;
    const struct {
        const char* what;
        size_t cut;
        size_t members;
        Unpacked last;
    } cases[] = {
        {"in the stored member", stored_data + 100, 1, Unpacked::kTruncated},
        {"in the deflated member", deflated_data + 40, 2, Unpacked::kTruncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file(original.begin(), original.begin() + c.cut);
        const std::vector<Container> found = containers_in(file);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].end, file.size());
        EXPECT_FALSE(found[0].problems.empty());
        ASSERT_EQ(found[0].members.size(), c.members);
        KeptSink sink;
        EXPECT_EQ(unpack_member(ByteView(file), found[0], found[0].members.back(), 1 << 20, sink), c.last);
        if (c.members == 2) {
            EXPECT_EQ(unpack(file, found[0], found[0].members[0]).result, Unpacked::kWhole);
        }
    }
}

// 100 MB of zeros in 100 KB: refused by the size the archive says before a
// byte is made, and, that size made small, as soon as the output passes the
// limit (the stored bytes it took show it stopped early).
TEST(ZipArchives, BombStopsAtTheLimit) {
    const Bytes honest = made_by_python(
        "with zipfile.ZipFile('out', 'w', compression=zipfile.ZIP_DEFLATED, compresslevel=9) as z:\n"
        "    z.writestr('zeros', bytes(100 * 1000 * 1000))");
    ASSERT_LT(honest.size(), 200u * 1000u);
    Bytes lying = honest;
    put_u32le(lying, central_entry(lying, 0) + 24, 1000);
    const uint64_t limit = 1 << 20;
    for (const Bytes* file : {&honest, static_cast<const Bytes*>(&lying)}) {
        const std::vector<Container> found = containers_in(*file);
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(found[0].members.size(), 1u);
        const Unpacking u = unpack(*file, found[0], found[0].members[0], limit);
        EXPECT_EQ(u.result, Unpacked::kTooLarge);
        EXPECT_LE(u.bytes.size(), limit);
        EXPECT_LT(u.stored_used, found[0].members[0].stored_size / 10);
    }
}

// A zip stored in a zip is the outer one's member, found when that member's
// bytes are read in turn; it is not listed beside it.
TEST(ZipArchives, ArchiveInsideAMemberIsFoundOnlyInItsBytes) {
    const Bytes file = made_by_script(
        "printf 'inner text' > inner.txt && $ZIP_TOOL -q inner.zip inner.txt\n"
        "printf 'outer text' > outer.txt && $ZIP_TOOL -q -0 out.zip inner.zip outer.txt",
        "out.zip");
    const std::vector<Container> found = containers_in(file);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].members.size(), 2u);
    const Unpacking inner = unpack(file, found[0], found[0].members[0]);
    ASSERT_EQ(inner.result, Unpacked::kWhole);
    const std::vector<Container> nested = containers_in(inner.bytes);
    ASSERT_EQ(nested.size(), 1u);
    ASSERT_EQ(nested[0].members.size(), 1u);
    EXPECT_EQ(nested[0].members[0].name, "inner.txt");
    EXPECT_EQ(unpack(inner.bytes, nested[0], nested[0].members[0]).bytes, bytes_of("inner text"));
}

TEST(ZipArchives, SinkStopsTheUnpacking) {
    const Bytes file = two_member_zip();
    const std::vector<Container> found = containers_in(file);
    ASSERT_EQ(found.size(), 1u);
    for (const Member& member : found[0].members) {
        KeptSink sink(1);
        EXPECT_EQ(unpack_member(ByteView(file), found[0], member, 1 << 20, sink), Unpacked::kRefused);
        EXPECT_EQ(sink.pieces, 1u);
    }
}

}  // namespace
}  // namespace picx::containers::testing
