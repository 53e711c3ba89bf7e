// The form segment's writer and reader, and the PropertyBlock of each unit
// kind; the layout is drawn in form_format.h.
//
// Both builds compile this file: the build tools encode the form, the runtime
// decodes it to build the window. So it is standard C++17 only, and the reader
// treats its input as untrusted: every count, length and offset is checked
// against the bytes before it is used, and the offset table must agree with the
// record lengths.
#include "format/form_format.h"

#include <initializer_list>
#include <utility>

namespace picx::ui {

namespace {

// --- fixed layout values ---------------------------------------------------------
constexpr size_t kUnitIdsAt = 36;             // FormHeader up to the unit ids
// Offsets of the eighth and ninth header words in the order encode_form writes them; a word added
// or moved there shifts these and kUnitIdsAt.
constexpr size_t kUnitCountAt = 28;
constexpr size_t kUnitBytesAt = 32;
constexpr size_t kReservedSize = 20;          // the two reserved runs of a record
// Two words, the event number and the handler offset; used to test an event count against the
// bytes left.
constexpr size_t kEventBindingSize = 8;
// Serves both as the stored length and as the number of zero bytes after it.
constexpr uint32_t kSmallBlockSize = 4;       // the record's "4 and four zero bytes"
constexpr uint32_t kHeaderWordsSize = 8;      // FormHeader word 0
constexpr uint32_t kHeaderWord2 = 0x014A8030u;
constexpr uint32_t kHeaderWord3 = 0x00B82144u;
constexpr uint32_t kHeaderWord4 = 0x19010002u;

// The grey/white/grey colour triple that a label stores twice.
constexpr uint32_t kLabelShade = 0x00808080u;
constexpr uint32_t kLabelLight = 0x00FFFFFFu;

// --- writing ---------------------------------------------------------------------

void write_counted_text(ByteWriter& w, const std::string& s) {
    // The count covers the bytes alone, with no NUL: "OK" becomes 02 00 00 00 4F 4B.
    w.i32(static_cast<int32_t>(s.size()));
    w.raw(ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

void write_words(ByteWriter& w, std::initializer_list<int32_t> words) {
    for (int32_t v : words) w.i32(v);
}

// Five words, eight single bytes and the 32-byte face make the 60 bytes announced by the block
// length. read_log_font takes the fields in this same order, so the two must change together.
void write_log_font(ByteWriter& w, const LogFont& f) {
    write_words(w, {f.height, f.width, f.escapement, f.orientation, f.weight});
    for (uint8_t b : {f.italic, f.underline, f.strike_out, f.char_set, f.out_precision, f.clip_precision, f.quality,
                      f.pitch_and_family}) {
        w.u8(b);
    }
    w.raw(ByteView(f.face.data(), f.face.size()));
}

// The font block length, then the block itself when there is one.
void write_optional_font(ByteWriter& w, const std::optional<LogFont>& font) {
    // A length of 0 stands for the default font and is followed directly by the next field, which
    // is why later fields have no fixed offset in a block.
    w.u32(font ? kLogFontSize : 0);
    if (font) write_log_font(w, *font);
}

// --- reading ---------------------------------------------------------------------

// Reads fields one after the other from a position; each read names its field.
// Once the reader has failed the position no longer moves, so a parse can run
// straight through and be checked once at the end.
class Cursor {
public:
    // Positions count from the start of the view, so a view that begins at the form's first byte
    // gives form offsets in the error messages.
    Cursor(ByteView bytes, size_t pos) : r_(bytes), pos_(pos) {}

    ByteReader& reader() { return r_; }
    size_t pos() const { return pos_; }
    bool failed() const { return r_.failed(); }

    // On failure the value is 0 and the position stays, so callers may use the result for nothing
    // that depends on it until they have checked failed().
    uint32_t u32(const char* field) {
        const uint32_t v = r_.u32(pos_, field);
        advance(4);
        return v;
    }
    int32_t i32(const char* field) { return static_cast<int32_t>(u32(field)); }
    uint8_t u8(const char* field) {
        const uint8_t v = r_.u8(pos_, field);
        advance(1);
        return v;
    }
    // Asks for a span and drops it, so that skipped bytes are bounds-checked like those that are
    // read. Their values are not looked at.
    void skip(size_t count, const char* field) {
        r_.span(pos_, count, field);
        advance(count);
    }
    ByteView span(size_t count, const char* field) {
        const ByteView v = r_.span(pos_, count, field);
        advance(count);
        return v;
    }
    std::string text(const char* field) {
        size_t next = pos_;
        std::string s = r_.text(pos_, field, &next);
        // The text's length is known only after the read, so the position comes from next, which
        // counts the NUL, and not from advance.
        if (!failed()) pos_ = next;
        return s;
    }
    // An int32 count, then that many bytes.
    std::string counted_text(const char* field) {
        // Remembered because reading the count moves the position, while the error should point at
        // the count field itself.
        const size_t at = pos_;
        const int32_t count = i32(field);
        if (failed()) return std::string();
        // The sign is tested before the cast, which would turn -1 into 0xFFFFFFFF. With 10 bytes
        // left, a count of 10 passes and 11 fails.
        if (count < 0 || !r_.contains(pos_, uint32_t(count))) {
            r_.fail_at(at, field, format_message("count %d does not fit in the 0x%zx bytes that follow", count,
                                                 r_.size() - pos_));
            return std::string();
        }
        const ByteView v = span(size_t(count), field);
        return std::string(reinterpret_cast<const char*>(v.data), v.size);
    }
    // Fails unless exactly the bytes up to the end have been read.
    void expect_end(const char* what) {
        // Catches a block longer than its known fields. It stays quiet after an earlier failure,
        // where the position has stopped short and the leftover count would mean nothing.
        if (!failed() && pos_ != r_.size()) {
            r_.fail_at(pos_, what, format_message("0x%zx bytes are left over", r_.size() - pos_));
        }
    }

private:
    void advance(size_t count) {
        // This test freezes the position after a failure, so it keeps to the place where the parse
        // stopped.
        if (!failed()) pos_ += count;
    }

    ByteReader r_;
    size_t pos_;
};

LogFont read_log_font(Cursor& c) {
    LogFont f;
    f.height = c.i32("font height");
    f.width = c.i32("font width");
    f.escapement = c.i32("font escapement");
    f.orientation = c.i32("font orientation");
    f.weight = c.i32("font weight");
    f.italic = c.u8("font italic");
    f.underline = c.u8("font underline");
    f.strike_out = c.u8("font strike-out");
    f.char_set = c.u8("font character set");
    f.out_precision = c.u8("font output precision");
    f.clip_precision = c.u8("font clipping precision");
    f.quality = c.u8("font quality");
    f.pitch_and_family = c.u8("font pitch and family");
    const size_t face_at = c.pos();
    const ByteView face = c.span(f.face.size(), "font face name");
    // A failed span is an empty view with no face bytes to copy, so the half-filled font is
    // returned and the caller finds the failure in the cursor.
    if (c.failed()) return f;
    bool terminated = false;
    for (size_t i = 0; i < face.size; ++i) {
        // The whole array is copied, including what follows the NUL, so encoding the font again
        // gives the same 32 bytes.
        f.face[i] = face.data[i];
        if (face.data[i] == 0) terminated = true;
    }
    // Without a NUL, code that treats the face as a C string would run past the array.
    if (!terminated) c.reader().fail_at(face_at, "font face name", "has no terminating NUL in its 32 bytes");
    return f;
}

// The font block length (0 for the default font, or the size of a LOGFONTA),
// then the block.
std::optional<LogFont> read_optional_font(Cursor& c) {
    const size_t at = c.pos();
    const uint32_t length = c.u32("font block length");
    // An empty result means either the default font or a failed read; only the cursor's failed
    // state tells them apart, and settings_result checks it at the end.
    if (c.failed() || length == 0) return std::nullopt;
    // The length must match exactly, because read_log_font consumes a fixed number of bytes and
    // any other size would put the caption after it in the wrong place.
    if (length != kLogFontSize) {
        c.reader().fail_at(at, "font block length", format_message("is %u; a font block is 0 or %u bytes", length,
                                                                   kLogFontSize));
        return std::nullopt;
    }
    return read_log_font(c);
}

// Ends each PropertyBlock decoder: a failed cursor yields its first error with the unit kind in
// front, and the partly filled value is dropped.
template <typename T>
Result<T> settings_result(Cursor& c, const char* kind, T value) {
    if (c.failed()) return Result<T>::failure(format_message("%s PropertyBlock: %s", kind, c.reader().error().c_str()));
    return Result<T>::success(std::move(value));
}

// Reads the record that starts at `at` (its length field) into *unit and
// returns the offset just past it. The record's own fields are read through a
// view that ends with the record, so no text or count can reach into the next.
size_t read_unit_record(ByteView bytes, size_t at, uint32_t unit_id, UnitRecord* unit, std::string* error) {
    // This reader spans the whole form and serves only for the length; the fields go through a
    // narrower view once the length has been checked.
    ByteReader whole(bytes);
    const uint32_t length = whole.u32(at, "record length");
    // The length does not count its own four bytes, so the range to test starts at at + 4.
    if (!whole.failed() && !whole.contains(at + 4, length)) {
        whole.fail_at(at, "record length",
                      format_message("0x%x bytes run past the end of the form at 0x%zx", length, bytes.size));
    }
    if (whole.failed()) {
        *error = format_message("unit 0x%08x: %s", unit_id, whole.error().c_str());
        // The 0 is only a filler; decode_form tells failure by the error text not being empty.
        return 0;
    }
    // A record at 0x40 with length 0x60 ends at 0xA4.
    const size_t end = at + 4 + length;

    // The view is cut at the record's end but still starts at the form's first byte, so positions
    // in messages stay offsets into the form.
    Cursor c(ByteView(bytes.data, end), at + 4);
    unit->unit_id = unit_id;
    unit->kind = c.u32("kind");
    c.skip(kReservedSize, "reserved bytes");
    unit->name = c.text("name");
    // This text and the third one are read only to get past them, since their length varies;
    // UnitRecord does not receive them, and encode_form writes both as empty.
    c.text("second text");
    c.skip(4, "field after the second text");
    unit->left = c.i32("left");
    unit->top = c.i32("top");
    unit->width = c.i32("width");
    unit->height = c.i32("height");
    c.skip(12, "fields after the size");
    const size_t small_at = c.pos();
    const int32_t small_size = c.i32("small block length");
    // Checked here so that the error names the length field instead of the bytes after it.
    if (!c.failed() && (small_size < 0 || !c.reader().contains(c.pos(), uint32_t(small_size)))) {
        c.reader().fail_at(small_at, "small block length",
                           format_message("%d bytes do not fit in the record", small_size));
    }
    // After a failure the size may be negative, which as a size_t would be huge, so 0 is passed
    // instead.
    c.skip(c.failed() ? 0 : size_t(small_size), "small block");
    c.text("third text");
    c.skip(4, "field before the flags");
    unit->flags = c.u32("flags");
    c.skip(4, "field after the flags");
    const size_t count_at = c.pos();
    const int32_t event_count = c.i32("event count");
    // Multiplied in 64 bits: 0x20000000 bindings of 8 bytes come to 0x100000000, which in 32 bits
    // would wrap to 0 and pass.
    if (!c.failed() && (event_count < 0 || !c.reader().contains(c.pos(), uint64_t(uint32_t(event_count)) *
                                                                              kEventBindingSize))) {
        c.reader().fail_at(count_at, "event count",
                           format_message("%d event bindings do not fit in the record", event_count));
    }
    if (!c.failed()) {
        // The check above limits the count to what the record can hold, so a false count cannot
        // ask for a huge allocation.
        unit->events.resize(size_t(event_count));
        for (EventBinding& e : unit->events) {
            e.event = c.i32("event number");
            e.handler_offset = c.u32("handler offset");
        }
    }
    c.skip(kReservedSize, "reserved bytes after the events");
    if (!c.failed()) {
        // The PropertyBlock has no length of its own: it is whatever remains up to the record's
        // end, possibly nothing. Hence it has to be the last field.
        const ByteView block = c.span(end - c.pos(), "PropertyBlock");
        unit->property_block.assign(block.data, block.data + block.size);
    }
    if (c.failed()) {
        *error = format_message("unit 0x%08x (record at 0x%zx, ending at 0x%zx): %s", unit_id, at, end,
                                c.reader().error().c_str());
        return 0;
    }
    return end;
}

}  // namespace

// --- the form segment --------------------------------------------------------------

EncodedForm encode_form(const Form& form) {
    EncodedForm out;
    ByteWriter w;
    const size_t n = form.units.size();
    w.u32(kHeaderWordsSize);
    w.u32(form.window_id);
    w.u32(kHeaderWord2);
    w.u32(kHeaderWord3);
    w.u32(kHeaderWord4);
    w.i32(0);
    w.i32(0);
    w.i32(static_cast<int32_t>(n));
    w.i32(0);  // unit bytes, once the records are written
    for (const UnitRecord& u : form.units) w.u32(u.unit_id);
    // The positions of the table and of the first record are kept because the offsets are patched
    // in later and count from records_at.
    const size_t offsets_at = w.size();
    w.zeros(4 * n);  // record offsets, likewise
    const size_t records_at = w.size();

    for (size_t i = 0; i < n; ++i) {
        const UnitRecord& u = form.units[i];
        const size_t start = w.size();
        // The first record's offset is 0. If that record's length field says 0x70, the second
        // offset is 0x74, as the length field's own four bytes count here.
        w.patch_u32(offsets_at + 4 * i, static_cast<uint32_t>(start - records_at));
        w.i32(0);  // record length, below
        w.u32(u.kind);
        w.zeros(kReservedSize);
        w.text(u.name);
        // The empty texts and zero words up to the PropertyBlock hold the places that
        // read_unit_record steps over; dropping one would shift each field after it.
        w.text("");
        w.i32(0);
        write_words(w, {u.left, u.top, u.width, u.height});
        write_words(w, {0, 0, 0});
        w.u32(kSmallBlockSize);
        w.zeros(kSmallBlockSize);
        w.text("");
        w.i32(0);
        w.u32(u.flags);
        w.i32(0);
        w.i32(static_cast<int32_t>(u.events.size()));
        for (const EventBinding& e : u.events) {
            w.i32(e.event);
            // Has to run before the offset is written: w.size() is then the form offset of that
            // very word, which is paired with the event's handler.
            out.handler_sites.emplace_back(static_cast<uint32_t>(w.size()), e.handler);
            w.u32(e.handler_offset);
        }
        w.zeros(kReservedSize);
        w.raw(u.property_block);
        // Subtracts the length field itself, matching the at + 4 + length sum in read_unit_record.
        w.patch_u32(start, static_cast<uint32_t>(w.size() - start - 4));
    }
    // Counts everything after the fixed header: ids, offset table and records. A form without
    // units stores 0 here.
    w.patch_u32(kUnitBytesAt, static_cast<uint32_t>(w.size() - kUnitIdsAt));
    out.bytes = w.take();
    return out;
}

// Checks the header against the size of the bytes, then takes the records one by one. The table,
// the record lengths and the end of the form must all agree, and the first mismatch ends the
// decoding with no Form returned.
Result<Form> decode_form(ByteView bytes) {
    ByteReader r(bytes);
    Form form;
    // Only the window id, the unit count and the unit bytes are examined; the other header words
    // are not compared with what encode_form writes.
    form.window_id = r.u32(4, "window id");
    const int32_t count = r.i32(kUnitCountAt, "unit count");
    const uint32_t unit_bytes = r.u32(kUnitBytesAt, "unit bytes");
    if (r.failed()) return Result<Form>::failure(r.error());
    // From here on the fixed header lies inside the bytes.
    const size_t after_header = bytes.size - kUnitIdsAt;
    // Each unit needs at least 8 bytes, 4 for its id and 4 for its table offset, so 3 units need
    // 24. This also bounds the resize below and keeps both tables inside the bytes.
    if (count < 0 || uint64_t(uint32_t(count)) * 8 > after_header) {
        r.fail_at(kUnitCountAt, "unit count",
                  format_message("%d units do not fit in the 0x%zx bytes after the header", count, after_header));
    } else if (unit_bytes != after_header) {
        r.fail_at(kUnitBytesAt, "unit bytes",
                  format_message("says 0x%x but 0x%zx bytes follow the header", unit_bytes, after_header));
    }
    if (r.failed()) return Result<Form>::failure(r.error());

    const size_t n = size_t(count);
    // With two units the ids start at 36, the offsets at 44 and the records at 52.
    const size_t offsets_at = kUnitIdsAt + 4 * n;
    const size_t records_at = offsets_at + 4 * n;
    form.units.resize(n);
    // Walk the records by their lengths; each must stand where the offset
    // table puts it.
    size_t next = records_at;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t unit_id = r.u32(kUnitIdsAt + 4 * i, "unit id");
        const uint32_t offset = r.u32(offsets_at + 4 * i, "record offset");
        // Rejects gaps, overlaps and reordered records, since a table offset may only name the
        // place where the previous record ended. The sum is made in 64 bits so a large offset
        // cannot wrap into a match.
        if (uint64_t(records_at) + offset != next) {
            return Result<Form>::failure(format_message(
                "record offset of unit 0x%08x at offset 0x%zx: the table says 0x%x, but the record lengths put "
                "the record at 0x%zx",
                unit_id, offsets_at + 4 * i, offset, next - records_at));
        }
        std::string error;
        next = read_unit_record(bytes, next, unit_id, &form.units[i], &error);
        if (!error.empty()) return Result<Form>::failure(error);
    }
    // For a form without units this requires the bytes to end right after the header, as next is
    // still records_at.
    if (next != bytes.size) {
        return Result<Form>::failure(format_message("the records end at 0x%zx, but the form goes on to 0x%zx", next,
                                                    bytes.size));
    }
    return Result<Form>::success(std::move(form));
}

// --- PropertyBlocks ------------------------------------------------------------------

std::vector<uint8_t> encode_window_settings(const WindowSettings& s) {
    ByteWriter w;
    // The decoder finds its values by position: three words here, the background as the fourth,
    // then 19 words before the title. Its skips of 12 and 19 * 4 bytes depend on these lists
    // keeping their length.
    write_words(w, {6, 2, 1});
    w.u32(s.background);
    write_words(w, {0, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    write_counted_text(w, s.title);
    w.i32(0);
    return w.take();
}

std::vector<uint8_t> encode_label_settings(const LabelSettings& s) {
    ByteWriter w;
    // These four words and the colour triple are the seven that decode_label_settings skips before
    // the text colour; the two words, second triple and two words after the background are its
    // next seven.
    write_words(w, {2, 0, 8, 0});
    for (uint32_t v : {kLabelShade, kLabelLight, kLabelShade}) w.u32(v);
    w.u32(s.text_colour);
    w.u32(s.background);
    write_words(w, {1, 0});
    for (uint32_t v : {kLabelShade, kLabelLight, kLabelShade}) w.u32(v);
    write_words(w, {0, 1, s.wraps ? 1 : 0});
    write_optional_font(w, s.font);
    w.i32(0);
    write_counted_text(w, s.caption);
    write_words(w, {0, 0});
    return w.take();
}

std::vector<uint8_t> encode_button_settings(const ButtonSettings& s) {
    ByteWriter w;
    // The four words match the first skip in decode_button_settings, and the single zero after the
    // font matches its second.
    write_words(w, {1, 0, 1, 1});
    write_optional_font(w, s.font);
    w.i32(0);
    write_counted_text(w, s.caption);
    return w.take();
}

std::vector<uint8_t> encode_common_dialog_settings(const CommonDialogSettings& s) {
    ByteWriter w;
    write_words(w, {1, 0, 0, 0, 1, 1, 1});
    // With the seven words above this makes 18 before the filter, the count that
    // decode_common_dialog_settings skips.
    for (int i = 0; i < 11; ++i) w.i32(0);
    write_counted_text(w, s.filter);
    write_words(w, {0, 0, 0, 0});
    return w.take();
}

Result<WindowSettings> decode_window_settings(ByteView block) {
    Cursor c(block, 0);
    WindowSettings s;
    // Skipped words are only bounds-checked, so a block with other values in them still decodes,
    // and those values are not kept.
    c.skip(12, "fields 1-3");
    s.background = c.u32("background colour");
    c.skip(19 * 4, "fields 5-23");
    s.title = c.counted_text("title");
    c.skip(4, "field 25");
    // Has to come before settings_result, which looks at the cursor's state once and would
    // otherwise miss leftover bytes.
    c.expect_end("end of block");
    return settings_result(c, "window", std::move(s));
}

Result<LabelSettings> decode_label_settings(ByteView block) {
    Cursor c(block, 0);
    LabelSettings s;
    c.skip(7 * 4, "fields 1-7");
    s.text_colour = c.u32("text colour");
    s.background = c.u32("background colour");
    c.skip(7 * 4, "fields 10-16");
    // Any nonzero word counts as wrapping, though the encoder writes only 0 or 1.
    s.wraps = c.u32("wrapping") != 0;
    // Moves the position by 4 bytes for the default font and by 64 with a font block, so the
    // caption must be read after it.
    s.font = read_optional_font(c);
    c.skip(4, "field 20");
    s.caption = c.counted_text("caption");
    c.skip(2 * 4, "fields 22-23");
    c.expect_end("end of block");
    return settings_result(c, "label", std::move(s));
}

Result<ButtonSettings> decode_button_settings(ByteView block) {
    Cursor c(block, 0);
    ButtonSettings s;
    c.skip(4 * 4, "fields 1-4");
    s.font = read_optional_font(c);
    c.skip(4, "field 6");
    s.caption = c.counted_text("caption");
    c.expect_end("end of block");
    return settings_result(c, "button", std::move(s));
}

Result<CommonDialogSettings> decode_common_dialog_settings(ByteView block) {
    Cursor c(block, 0);
    CommonDialogSettings s;
    c.skip(18 * 4, "fields 1-18");
    s.filter = c.counted_text("filter");
    // The four closing words are required, not optional: a block that stops after the filter fails
    // here.
    c.skip(4 * 4, "fields after the filter");
    c.expect_end("end of block");
    return settings_result(c, "common dialog", std::move(s));
}

}  // namespace picx::ui
