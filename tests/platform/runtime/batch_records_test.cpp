// The records a batch's worker sends its parent (batch_records.h): every kind
// comes back field for field, records follow one another in one stream, and
// bytes that are no whole record are never taken for one: cut short they wait
// for more, garbled they are refused.
#include "platform/runtime/batch_records.h"

#include <gtest/gtest.h>

#include <string>

namespace rtlib::batch {
namespace {

PictureEntry sample_picture() {
    PictureEntry e;
    e.name = "Img_2.png";
    e.offset = -1;  // not known: the sign survives
    e.length = 0x1122334455667788ull;
    e.format = "png";
    e.width = 0xFFFFFFFFu;
    e.height = 7;
    e.path = ProgramText("out\\Img1\\in\\\xB0\xA1.bin\\Img_2.png");  // a GBK name
    e.source = ProgramText("in\\\xB0\xA1.bin");
    e.resource_type = "RT_ICON";
    e.resource_name = "";
    e.resource_language = "0407";
    e.duplicate_of = "Icon_1.ico";
    e.duplicate_source = ProgramText("in\\first.bin");
    e.hash = 0x8899AABBCCDDEEFFull;
    e.check = 0x0123456789ABCDEFull;
    e.from = "C:/Windows/SystemResources/\xE4\xB8\xAD.dll.mun";
    // Two steps: the second's offsets past 32 bits, a member name in UTF-8.
    e.container = {{"gzip", 0, "app.tar", 0}, {"tar", 5ull << 32, "lib/\xEA\xB0\x80.jar", (3ull << 32) + 512}};
    e.path_shown = "out/Img1/app.tar/lib/\xEA\xB0\x80.jar/Img_2.png";
    e.path_native = "\xFF";
    return e;
}

FileOutcome sample_file() {
    FileOutcome f;
    f.source = ProgramText("in\\\xB0\xA1.bin");
    f.shown = "in/\xEA\xB0\x80.bin";  // UTF-8 for a name the program cannot hold
    f.read = true;
    f.read_failure = os::failure(os::Reason::kChanged, "it was cut short");
    f.refusal.path = ProgramText("in\\big.bin");
    f.refusal.size = 5ull << 32;
    f.refusal.limit = 3ull << 30;
    f.pictures = 3;
    f.containers_opened = 0x0102030405ull;
    f.bytes = 1234;
    f.not_written = 1;
    f.last_unwritten = ProgramText("out\\Img1\\Img_9.png");
    f.write_failure = os::failure(os::Reason::kDiskFull, "No space left on device");
    return f;
}

void expect_same(const PictureEntry& a, const PictureEntry& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.path.bytes, b.path.bytes);
    EXPECT_EQ(a.source.bytes, b.source.bytes);
    EXPECT_EQ(a.resource_type, b.resource_type);
    EXPECT_EQ(a.resource_name, b.resource_name);
    EXPECT_EQ(a.resource_language, b.resource_language);
    EXPECT_EQ(a.duplicate_of, b.duplicate_of);
    EXPECT_EQ(a.duplicate_source.bytes, b.duplicate_source.bytes);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.check, b.check);
    EXPECT_EQ(a.from, b.from);
    EXPECT_EQ(a.container, b.container);
    EXPECT_EQ(a.path_shown, b.path_shown);
    EXPECT_EQ(a.path_native, b.path_native);
}

void expect_same(const os::Failure& a, const os::Failure& b) {
    EXPECT_EQ(a.reason, b.reason);
    EXPECT_EQ(a.text, b.text);
}

void expect_same(const FileOutcome& a, const FileOutcome& b) {
    EXPECT_EQ(a.source.bytes, b.source.bytes);
    EXPECT_EQ(a.shown, b.shown);
    EXPECT_EQ(a.read, b.read);
    expect_same(a.read_failure, b.read_failure);
    EXPECT_EQ(a.refusal.path.bytes, b.refusal.path.bytes);
    EXPECT_EQ(a.refusal.size, b.refusal.size);
    EXPECT_EQ(a.refusal.limit, b.refusal.limit);
    EXPECT_EQ(a.pictures, b.pictures);
    EXPECT_EQ(a.containers_opened, b.containers_opened);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.not_written, b.not_written);
    EXPECT_EQ(a.last_unwritten.bytes, b.last_unwritten.bytes);
    expect_same(a.write_failure, b.write_failure);
}

// One stream of one record of each kind, as a worker sends them for a file.
std::string sample_stream() {
    std::string stream;
    EXPECT_TRUE(append_picture(7, sample_picture(), &stream));
    EXPECT_TRUE(append_problem(7, ProgramText("in\\\xB0\xA1.bin"), "icon group 2: cut short; skipped", &stream));
    EXPECT_TRUE(append_file_done(7, sample_file(), &stream));
    return stream;
}

TEST(BatchRecords, EveryKindComesBackFieldForField) {
    const std::string stream = sample_stream();
    size_t at = 0, used = 0;
    Record r;
    ASSERT_EQ(decode_record(stream.data() + at, stream.size() - at, &r, &used), Decoded::kRecord);
    EXPECT_EQ(r.kind, RecordKind::kPicture);
    EXPECT_EQ(r.item, 7u);
    expect_same(r.picture, sample_picture());
    at += used;
    ASSERT_EQ(decode_record(stream.data() + at, stream.size() - at, &r, &used), Decoded::kRecord);
    EXPECT_EQ(r.kind, RecordKind::kProblem);
    EXPECT_EQ(r.problem_source.bytes, "in\\\xB0\xA1.bin");
    EXPECT_EQ(r.problem_line, "icon group 2: cut short; skipped");
    at += used;
    ASSERT_EQ(decode_record(stream.data() + at, stream.size() - at, &r, &used), Decoded::kRecord);
    EXPECT_EQ(r.kind, RecordKind::kFileDone);
    expect_same(r.file, sample_file());
    at += used;
    EXPECT_EQ(at, stream.size());
    EXPECT_EQ(decode_record(stream.data() + at, 0, &r, &used), Decoded::kNeedMore);
}

TEST(BatchRecords, AnEmptyOutcomeComesBackEmpty) {
    std::string stream;
    ASSERT_TRUE(append_file_done(0, FileOutcome(), &stream));
    Record r;
    size_t used = 0;
    ASSERT_EQ(decode_record(stream.data(), stream.size(), &r, &used), Decoded::kRecord);
    EXPECT_EQ(used, stream.size());
    expect_same(r.file, FileOutcome());
}

// A worker that ends in the middle of a record leaves its first bytes: they
// wait for the rest, whatever the cut.
TEST(BatchRecords, ARecordCutShortIsNeverTaken) {
    const std::string stream = sample_stream();
    Record r;
    size_t used = 0;
    ASSERT_EQ(decode_record(stream.data(), stream.size(), &r, &used), Decoded::kRecord);
    for (size_t cut = 0; cut < used; ++cut) {
        EXPECT_EQ(decode_record(stream.data(), cut, &r, &used), Decoded::kNeedMore) << "cut at " << cut;
    }
}

void put_u32(std::string* s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*s)[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}

// Bytes that are no record, each made from a sound problem record
// (size:4 kind:1 item:4 source_length:4 "in\a" line_length:4 "line") or a
// sound outcome, are refused, never read as far as they happen to go.
TEST(BatchRecords, GarbledRecordsAreRefused) {
    std::string problem;
    ASSERT_TRUE(append_problem(1, ProgramText("in\\a"), "line", &problem));
    ASSERT_EQ(problem.size(), 25u);  // 4 + 1 + 4 + (4 + 4) + (4 + 4)
    std::string outcome;
    ASSERT_TRUE(append_file_done(1, FileOutcome(), &outcome));
    const size_t flag_at = 4 + 1 + 4 + 4 + 4;  // after the empty source and shown
    std::string picture;
    ASSERT_TRUE(append_picture(1, PictureEntry(), &picture));
    // After the name, offset, length, format, width, height, the eight texts
    // and the two hashes.
    const size_t steps_at = 4 + 1 + 4 + 4 + 8 + 8 + 4 + 4 + 4 + 8 * 4 + 2 * 8;
    ASSERT_EQ(picture.size(), steps_at + 4 + 2 * 4);  // then the count and the shown path's two texts

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    std::string b = problem;
    put_u32(&b, 0, 4);
    cases.push_back({"a body too short for its kind and file", b});
    b = problem;
    put_u32(&b, 0, kMostRecordBytes + 1);
    cases.push_back({"a body past the largest", b});
    b = problem;
    b[4] = 'Z';
    cases.push_back({"an unknown kind", b});
    b = problem;
    put_u32(&b, 9, 1000);
    cases.push_back({"a text longer than the body", b});
    b = problem;
    put_u32(&b, 0, 20);  // the line's text now runs past the body
    cases.push_back({"a size shorter than the fields", b});
    b = problem + "x";
    put_u32(&b, 0, 22);
    cases.push_back({"a byte left over in the body", b});
    b = picture;
    put_u32(&b, steps_at, 0xFFFFFFFFu);
    cases.push_back({"more container steps than the body holds", b});
    b = picture;
    put_u32(&b, steps_at, 1);
    cases.push_back({"a container step missing", b});
    b = outcome;
    b[flag_at] = 2;
    cases.push_back({"a flag neither 0 nor 1", b});
    b = outcome;
    b[flag_at + 1] = char(uint8_t(os::Reason::kOther) + 1);
    cases.push_back({"an unknown reason", b});

    for (const Case& c : cases) {
        Record r;
        size_t used = 0;
        EXPECT_EQ(decode_record(c.bytes.data(), c.bytes.size(), &r, &used), Decoded::kGarbled) << c.what;
    }
}

TEST(BatchRecords, ATextTooLargeMakesNoRecord) {
    std::string stream = "kept";
    EXPECT_FALSE(append_problem(1, ProgramText("in\\a"), std::string(kMostRecordBytes, 'x'), &stream));
    EXPECT_EQ(stream, "kept");
}

}  // namespace
}  // namespace rtlib::batch
