// The records of a batch's workers; see batch_records.h. The writer and the
// reader mirror each other field for field.
#include "platform/runtime/batch_records.h"

namespace rtlib::batch {

namespace {

// Builds one record at the end of a string that may already hold others: a 4-byte size, then the
// body of kind, item index and fields. The fields carry no tags, so their order is the format. A
// record must be finished before another is begun on the same string, as finish counts everything
// after the start as its body.
class Writer {
public:
    Writer(std::string* out, RecordKind kind, uint32_t item) : out_(out), start_(out->size()) {
        u32(0);  // the size, set by finish
        out_->push_back(char(kind));
        u32(item);
    }
    Writer& u8(uint8_t v) {
        out_->push_back(char(v));
        return *this;
    }
    Writer& u32(uint32_t v) {
        // Low byte first whatever the machine: 1000 (0x3E8) goes out as E8 03 00 00.
        for (int i = 0; i < 4; ++i) out_->push_back(char(uint8_t(v >> (8 * i))));
        return *this;
    }
    Writer& u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) out_->push_back(char(uint8_t(v >> (8 * i))));
        return *this;
    }
    Writer& text(const std::string& s) {
        // An oversized text is left out and only marked, which also keeps its length from being
        // cut to 32 bits. The record then lacks a field, so finish has to refuse it even if the
        // rest is small.
        if (s.size() > kMostRecordBytes) {
            too_large_ = true;
            return *this;
        }
        u32(uint32_t(s.size()));
        out_->append(s);
        return *this;
    }
    Writer& failure(const os::Failure& f) { return u8(uint8_t(f.reason)).text(f.text); }
    // Sets the size; takes the record back when it is too large.
    bool finish() {
        // The size leaves out its own 4 bytes. A problem record with source "a" and line "bc" has
        // a body of 1 + 4 + (4 + 1) + (4 + 2) = 16 and takes 20 bytes.
        const size_t body = out_->size() - start_ - 4;
        if (too_large_ || body > kMostRecordBytes) {
            // Records appended earlier stay whole; only this one goes.
            out_->resize(start_);
            return false;
        }
        for (int i = 0; i < 4; ++i) (*out_)[start_ + size_t(i)] = char(uint8_t(uint32_t(body) >> (8 * i)));
        return true;
    }

private:
    std::string* out_;
    // An offset, not a pointer, since appending may move the string's bytes.
    size_t start_;
    bool too_large_ = false;
};

// A bounded cursor over one body: every read checks what is left first, and
// the first that cannot be made marks the body bad for good.
class Reader {
public:
    Reader(const char* bytes, size_t size) : at_(reinterpret_cast<const uint8_t*>(bytes)), left_(size) {}
    uint8_t u8() { return uint8_t(take(1)); }
    uint32_t u32() { return uint32_t(take(4)); }
    uint64_t u64() { return take(8); }
    bool flag() {
        const uint8_t v = u8();
        // The writer sends only 0 or 1, so any other byte means the two sides are out of step.
        if (v > 1) bad_ = true;
        return v == 1;
    }
    std::string text() {
        const uint32_t length = u32();
        // Checked before the string is made, so a garbled length can't ask for a huge allocation.
        if (bad_ || length > left_) {
            bad_ = true;
            return std::string();
        }
        std::string s(reinterpret_cast<const char*>(at_), length);
        at_ += length;
        left_ -= length;
        return s;
    }
    os::Failure failure() {
        const uint8_t reason = u8();
        // Rests on kOther having the highest value of the reasons: one placed after it would be
        // refused here.
        if (reason > uint8_t(os::Reason::kOther)) bad_ = true;
        os::Failure f;
        f.reason = os::Reason(reason);
        f.text = text();
        return f;
    }
    bool whole_so_far() const { return !bad_; }
    // Whether every read held and the body is used up exactly.
    bool whole() const { return !bad_ && left_ == 0; }

private:
    uint64_t take(size_t n) {
        // Once bad, every later read gives zero or an empty text and the cursor stays put, so
        // callers can read all fields in a row and check once at the end.
        if (bad_ || n > left_) {
            bad_ = true;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t byte = at_[i];
            v |= byte << (8 * i);
        }
        at_ += n;
        left_ -= n;
        return v;
    }

    const uint8_t* at_;
    size_t left_;
    bool bad_ = false;
};

// Must take the fields in the order append_picture writes them; a change to one needs the same
// change in the other.
void read_picture(Reader& r, PictureEntry* e) {
    e->name = r.text();
    e->offset = int64_t(r.u64());
    e->length = r.u64();
    e->format = r.text();
    e->width = r.u32();
    e->height = r.u32();
    e->path = ProgramText(r.text());
    e->source = ProgramText(r.text());
    e->resource_type = r.text();
    e->resource_name = r.text();
    e->resource_language = r.text();
    e->duplicate_of = r.text();
    e->duplicate_source = ProgramText(r.text());
    e->hash = r.u64();
    e->check = r.u64();
    e->from = r.text();
    // Each step takes 24 bytes at least: a garbled count ends with the body.
    const uint32_t steps = r.u32();
    // A read that fails midway can leave a half-filled step in the list; decode_record then
    // refuses the whole record.
    for (uint32_t i = 0; i < steps && r.whole_so_far(); ++i) {
        ContainerStep step;
        step.format = r.text();
        step.offset = r.u64();
        step.member = r.text();
        step.member_offset = r.u64();
        e->container.push_back(std::move(step));
    }
    e->path_shown = r.text();
    e->path_native = r.text();
}

// The counterpart of append_file_done, bound to its field order.
void read_file(Reader& r, FileOutcome* f) {
    f->source = ProgramText(r.text());
    f->shown = r.text();
    f->read = r.flag();
    f->read_failure = r.failure();
    f->refusal.path = ProgramText(r.text());
    f->refusal.size = r.u64();
    f->refusal.limit = r.u64();
    f->pictures = r.u64();
    f->containers_opened = r.u64();
    f->bytes = r.u64();
    f->not_written = r.u64();
    f->last_unwritten = ProgramText(r.text());
    f->write_failure = r.failure();
}

}  // namespace

// False when the record is too large, with `out` as it was before. The signed offset travels as
// its 64-bit pattern, so a negative one comes back unchanged.
bool append_picture(uint32_t item, const PictureEntry& e, std::string* out) {
    Writer w(out, RecordKind::kPicture, item);
    w.text(e.name).u64(uint64_t(e.offset)).u64(e.length).text(e.format).u32(e.width).u32(e.height);
    w.text(e.path.bytes).text(e.source.bytes).text(e.resource_type).text(e.resource_name).text(e.resource_language);
    w.text(e.duplicate_of).text(e.duplicate_source.bytes).u64(e.hash).u64(e.check);
    w.text(e.from);
    // The count goes first because nothing else marks where the steps end and path_shown begins.
    w.u32(uint32_t(e.container.size()));
    for (const ContainerStep& step : e.container) w.text(step.format).u64(step.offset).text(step.member).u64(step.member_offset);
    w.text(e.path_shown).text(e.path_native);
    return w.finish();
}

bool append_problem(uint32_t item, const ProgramText& source, const std::string& utf8, std::string* out) {
    Writer w(out, RecordKind::kProblem, item);
    w.text(source.bytes).text(utf8);
    return w.finish();
}

bool append_file_done(uint32_t item, const FileOutcome& f, std::string* out) {
    Writer w(out, RecordKind::kFileDone, item);
    w.text(f.source.bytes).text(f.shown).u8(f.read ? 1 : 0).failure(f.read_failure);
    w.text(f.refusal.path.bytes).u64(f.refusal.size).u64(f.refusal.limit);
    w.u64(f.pictures).u64(f.containers_opened).u64(f.bytes).u64(f.not_written).text(f.last_unwritten.bytes).failure(f.write_failure);
    return w.finish();
}

// Takes one record from the front of a buffer that may end anywhere. On kNeedMore neither output
// is touched, and the call can be repeated once more bytes are there. `used` is set only on
// kRecord; on kGarbled `record` may be partly filled.
Decoded decode_record(const char* bytes, size_t size, Record* record, size_t* used) {
    if (size < 4) return Decoded::kNeedMore;
    uint32_t body = 0;
    for (int i = 0; i < 4; ++i) body |= uint32_t(uint8_t(bytes[i])) << (8 * i);
    // Kind and item alone take 5 bytes. This comes before the test for enough bytes, so an
    // impossible size is refused at once instead of waited for.
    if (body < 5 || body > kMostRecordBytes) return Decoded::kGarbled;
    // With a body of 16, 19 bytes are too few (15 < 16) and 20 are enough. The subtraction can't
    // wrap, as size is at least 4 here.
    if (size - 4 < body) return Decoded::kNeedMore;
    Reader r(bytes + 4, body);
    *record = Record();
    const uint8_t kind = r.u8();
    record->item = r.u32();
    switch (kind) {
        case uint8_t(RecordKind::kPicture):
            record->kind = RecordKind::kPicture;
            read_picture(r, &record->picture);
            break;
        case uint8_t(RecordKind::kProblem):
            record->kind = RecordKind::kProblem;
            record->problem_source = ProgramText(r.text());
            record->problem_line = r.text();
            break;
        case uint8_t(RecordKind::kFileDone):
            record->kind = RecordKind::kFileDone;
            read_file(r, &record->file);
            break;
        default:
            return Decoded::kGarbled;
    }
    // Bytes left over count as garbled too: they show that writer and reader disagree on the
    // fields.
    if (!r.whole()) return Decoded::kGarbled;
    *used = 4 + size_t(body);
    return Decoded::kRecord;
}

}  // namespace rtlib::batch
