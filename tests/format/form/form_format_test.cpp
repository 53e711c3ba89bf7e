// The form segment's reader against hostile input, and the PropertyBlock
// writers and readers of each unit kind. Every decode runs on a heap buffer of
// exactly the input's length, so the sanitizer build reports any read past it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "format/form_format.h"
#include "tools/description/window_description.h"

namespace picx::ui {
namespace {

// Where things stand in the main window's form (six units).
constexpr size_t kUnitCountAt = 28;
// Counts what follows the 36-byte header, both tables and the records: in this form 0x559, of
// which the tables take 48 (0x30) and the records 0x529.
constexpr size_t kUnitBytesAt = 32;
// Two tables of one word per unit follow the header. The record offsets are the second, so with
// six units they start at 60 and the entry of unit i stands at 60 + 4 * i.
constexpr size_t kOffsetsAt = 36 + 4 * 6;
// Both tables end at 36 + 48 = 84. The entries of the offset table count from here, not from the
// start of the form.
constexpr size_t kRecordsAt = 36 + 8 * 6;
constexpr size_t kWindowRecordAt = kRecordsAt;
// The record positions below point at a record's length word, which does not count itself. The
// window's record takes 0xED bytes, so its length word says 0xE9. In the unit order this label is
// unit 1, the next one unit 2 and the dialog unit 5.
constexpr size_t kLabel2RecordAt = kRecordsAt + 0xED;
constexpr size_t kLabel1RecordAt = kRecordsAt + 0x1E5;
constexpr size_t kDialogRecordAt = kRecordsAt + 0x43C;
// In the window's record (empty name): length, kind, 20 reserved, two NULs,
// a word, the position and size, three words, then the small block.
constexpr size_t kWindowSmallBlockAt = kWindowRecordAt + 4 + 4 + 20 + 2 + 4 + 16 + 12;
// Then 4 + 4 bytes of small block, a NUL, three words.
constexpr size_t kWindowEventCountAt = kWindowSmallBlockAt + 8 + 1 + 12;

// The positions above hold for the form built from this argument. If a change to the description
// alters a record's size, they have to be worked out again.
std::vector<uint8_t> main_form() { return encode_form(picx_main_window("cy.example.com").form).bytes; }

// Decodes the first `size` bytes from a buffer of exactly that size.
Result<Form> decode_exact(const std::vector<uint8_t>& bytes, size_t size) {
    // The copy is freed on return, so whatever the tests read from the result afterwards must own
    // its bytes and not point into the input.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(copy.get(), bytes.data(), size);
    return decode_form(ByteView(copy.get(), size));
}

// T is deduced from the reader passed in, which has to be a plain function taking a ByteView: a
// lambda would not match the pointer parameter.
template <typename T>
Result<T> decode_block_exact(const std::vector<uint8_t>& block, Result<T> (*decode)(ByteView)) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[block.empty() ? 1 : block.size()]);
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!block.empty()) std::memcpy(copy.get(), block.data(), block.size());
    return decode(ByteView(copy.get(), block.size()));
}

// No bounds check here or in get: offset + 4 must lie within the vector. The fields may stand at
// odd offsets, such as the event count at 167.
void put(std::vector<uint8_t>& b, size_t offset, uint32_t v) { store_u32le(b.data() + offset, v); }
uint32_t get(const std::vector<uint8_t>& b, size_t offset) { return load_u32le(b.data() + offset); }

// Whether the kind's own reader accepts the block (an edit box has none).
bool block_reads(uint32_t kind, const std::vector<uint8_t>& block) {
    // decode_form hands the property block on without looking into it, so damage there shows only
    // in the reader for the unit's kind. For a kind without a reader, only an empty block counts
    // as readable.
    switch (kind) {
        case kUnitWindow: return decode_block_exact(block, decode_window_settings).ok();
        case kUnitLabel: return decode_block_exact(block, decode_label_settings).ok();
        case kUnitButton: return decode_block_exact(block, decode_button_settings).ok();
        case kUnitCommonDialog: return decode_block_exact(block, decode_common_dialog_settings).ok();
        default: return block.empty();
    }
}

TEST(FormFormat, RoundTripKeepsEveryRecord) {
    const Form form = picx_main_window("cy.example.com").form;
    const std::vector<uint8_t> bytes = encode_form(form).bytes;
    Result<Form> r = decode_exact(bytes, bytes.size());
    ASSERT_TRUE(r.ok()) << r.error();
    const Form& back = r.value();
    EXPECT_EQ(back.window_id, form.window_id);
    // Has to stop the test on a mismatch, because the loop indexes both lists by the same i. The
    // event lists below need the same.
    ASSERT_EQ(back.units.size(), form.units.size());
    for (size_t i = 0; i < form.units.size(); ++i) {
        SCOPED_TRACE(i);
        const UnitRecord& a = form.units[i];
        const UnitRecord& b = back.units[i];
        EXPECT_EQ(b.unit_id, a.unit_id);
        EXPECT_EQ(b.kind, a.kind);
        EXPECT_EQ(b.name, a.name);
        // Compared as one list so that a failure prints all four numbers together.
        EXPECT_EQ(std::vector<int32_t>({b.left, b.top, b.width, b.height}),
                  std::vector<int32_t>({a.left, a.top, a.width, a.height}));
        EXPECT_EQ(b.flags, a.flags);
        ASSERT_EQ(b.events.size(), a.events.size());
        for (size_t e = 0; e < a.events.size(); ++e) {
            EXPECT_EQ(b.events[e].event, a.events[e].event);
            EXPECT_EQ(b.events[e].handler_offset, a.events[e].handler_offset);
        }
        EXPECT_EQ(b.property_block, a.property_block);
    }
    // Encoding what was read gives the same bytes again.
    EXPECT_EQ(encode_form(back).bytes, bytes);
}

// Records found through the offset table and through the lengths must be the
// same records; here the table still agrees after a record grows.
TEST(FormFormat, OffsetTableFollowsTheRecordLengths) {
    Form form = picx_main_window("cy.example.com").form;
    // Three bytes that mean nothing to the label's reader: the form reader must carry them through
    // unread. They move each later record by 3, which also puts those records at other alignments.
    form.units[1].property_block.resize(form.units[1].property_block.size() + 3, 0xAB);
    const std::vector<uint8_t> bytes = encode_form(form).bytes;
    // Entry 2 is the first one after the grown record, and entry 5, checked next, is the last.
    // Entries 0 and 1 stay as they were, since a record's own growth does not move its start.
    EXPECT_EQ(get(bytes, kOffsetsAt + 8), 0x1E5u + 3);
    EXPECT_EQ(get(bytes, kOffsetsAt + 20), 0x43Cu + 3);
    Result<Form> r = decode_exact(bytes, bytes.size());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().units[1].property_block, form.units[1].property_block);
    EXPECT_EQ(r.value().units[2].name, form.units[2].name);
}

TEST(FormFormat, MalformedFormsAreRejected) {
    // Each spoil damages a valid form in place, and the message shows which check caught it, so
    // that a form refused for some other reason does not pass.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* message;  // part of the expected error
    };
    // Several values are chosen for 32-bit arithmetic. With 8 table bytes per unit, a count of
    // 0x20000000 needs 0x100000000 bytes, which wraps to 0 and would seem to fit; the event count
    // does the same with 8-byte bindings. A record length of 0xFFFFFFFF plus its own 4 bytes wraps
    // to 3. A record length of 20 leaves 16 bytes after the kind, too few for the 20 reserved
    // ones. The window's record at 0xE8 instead of 0xE9 is reported at the next unit, whose table
    // offset no longer matches.
    const Case cases[] = {
        {"offset table entry four too far", [](auto& b) { put(b, kOffsetsAt + 8, get(b, kOffsetsAt + 8) + 4); },
         "record offset of unit 0x16010067"},
        {"first record not at offset 0", [](auto& b) { put(b, kOffsetsAt, 1); }, "unit 0x06010000"},
        {"record one byte shorter than the table says", [](auto& b) { put(b, kWindowRecordAt, 0xE8); },
         "record offset of unit 0x16010069"},
        {"record length past the end", [](auto& b) { put(b, kDialogRecordAt, 0x7FFFFFFF); }, "record length"},
        {"record length wrapping around", [](auto& b) { put(b, kDialogRecordAt, 0xFFFFFFFF); }, "record length"},
        {"record too short for its fields", [](auto& b) { put(b, kWindowRecordAt, 20); }, "reserved bytes"},
        {"unit count far too large", [](auto& b) { put(b, kUnitCountAt, 0x7FFFFFFF); }, "unit count"},
        {"unit count whose tables wrap to 0 bytes", [](auto& b) { put(b, kUnitCountAt, 0x20000000); }, "unit count"},
        {"unit count negative", [](auto& b) { put(b, kUnitCountAt, 0xFFFFFFFF); }, "unit count"},
        {"unit bytes one too many", [](auto& b) { put(b, kUnitBytesAt, 0x55A); }, "unit bytes"},
        {"a byte after the last record",
         [](auto& b) {
             // The unit bytes word is raised along with the form, from 0x559 to 0x55A. Otherwise
             // the size check would refuse the form before the reader could notice that the
             // records end one byte early.
             b.push_back(0);
             put(b, kUnitBytesAt, 0x55A);
         },
         "records end"},
        {"event count far too large", [](auto& b) { put(b, kWindowEventCountAt, 0x7FFFFFFF); }, "event count"},
        {"event count whose bindings wrap to 0 bytes", [](auto& b) { put(b, kWindowEventCountAt, 0x20000000); },
         "event count"},
        {"event count negative", [](auto& b) { put(b, kWindowEventCountAt, 0xFFFFFFFF); }, "event count"},
        {"small block past the record", [](auto& b) { put(b, kWindowSmallBlockAt, 0x10000); },
         "small block length"},
        // The name runs to its record's end; the next record's NULs must not end it.
        {"name without NUL in its record",
         [](auto& b) { std::memset(b.data() + kLabel2RecordAt + 28, 'x', kLabel1RecordAt - kLabel2RecordAt - 28); },
         "no terminating NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh form for each case, so that damage does not add up.
        std::vector<uint8_t> bytes = main_form();
        c.spoil(bytes);
        Result<Form> r = decode_exact(bytes, bytes.size());
        // Ends the whole test, not just this case: error() on the next line is only meaningful for
        // a failed result.
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find(c.message), std::string::npos) << r.error();
    }
}

TEST(FormFormat, EveryCutOfTheFormFails) {
    const std::vector<uint8_t> bytes = main_form();
    // The header keeps stating the full size here, so a cut can be caught by that disagreement
    // alone. The next test takes this help away. The full length is left out, being the valid
    // form.
    for (size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_FALSE(decode_exact(bytes, n).ok()) << "cut at 0x" << std::hex << n;
    }
}

// A cut that the header and the record length agree with: the record's own
// fields must then catch it, or the kind's reader must, inside the block.
TEST(FormFormat, EveryConsistentCutOfEachRecordFails) {
    for (const UnitRecord& unit : picx_main_window("cy.example.com").form.units) {
        SCOPED_TRACE(unit.unit_id);
        // A form of one unit, so that each cut falls into the record under test and no later
        // record can reveal it.
        const std::vector<uint8_t> whole = encode_form(Form{0x52010001, {unit}}).bytes;
        // One unit has 8 bytes of tables after the 36-byte header, which puts its record at 44.
        const size_t record_at = 36 + 8;
        // Starts after the length word, which must survive to be patched. The first cut, at 48,
        // leaves a record of length 0.
        for (size_t n = record_at + 4; n < whole.size(); ++n) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
            // Both lengths are made to agree with the cut: at n = 100 the unit bytes become 64 and
            // the record length 52.
            put(cut, kUnitBytesAt, uint32_t(n - 36));
            put(cut, record_at, uint32_t(n - record_at - 4));
            Result<Form> r = decode_exact(cut, n);
            // The order matters: value() is reached only when the form decoded. A cut inside the
            // property block is expected to get through decode_form, and then the block's reader
            // has to refuse it.
            EXPECT_TRUE(!r.ok() || !block_reads(unit.kind, r.value().units.at(0).property_block))
                << "cut at 0x" << std::hex << n;
        }
    }
}

bool same_font(const std::optional<LogFont>& a, const std::optional<LogFont>& b) {
    // Two absent fonts are equal, and an absent one differs from any present one. After these two
    // lines both can be dereferenced.
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->height == b->height && a->width == b->width && a->escapement == b->escapement &&
           a->orientation == b->orientation && a->weight == b->weight && a->italic == b->italic &&
           a->underline == b->underline && a->strike_out == b->strike_out && a->char_set == b->char_set &&
           a->out_precision == b->out_precision && a->clip_precision == b->clip_precision &&
           a->quality == b->quality && a->pitch_and_family == b->pitch_and_family && a->face == b->face;
}

LogFont some_font() {
    LogFont f;
    // Negative, so that the round trip also shows the sign surviving the unsigned word it is
    // stored in.
    f.height = -16;
    f.width = 7;
    f.escapement = 900;
    f.orientation = 900;
    f.weight = 700;
    f.italic = 1;
    f.underline = 1;
    f.strike_out = 1;
    f.char_set = 0;
    f.out_precision = 4;
    f.clip_precision = 5;
    f.quality = 6;
    f.pitch_and_family = 0x22;
    // Copies the 11 letters without a NUL. The rest of the face has to be zero already, since the
    // reader refuses a face name that has no NUL in its 32 bytes.
    std::memcpy(f.face.data(), "Courier New", 11);
    return f;
}

TEST(PropertyBlocks, LabelsRoundTrip) {
    LabelSettings plain;
    LabelSettings styled;
    styled.text_colour = 0x00123456;
    styled.background = 0x00ABCDEF;
    styled.wraps = true;
    styled.font = some_font();
    styled.caption = "two\nlines";
    for (const LabelSettings& s : {plain, styled}) {
        const std::vector<uint8_t> block = encode_label_settings(s);
        // The plain label gives the bare 88 bytes; the styled one gives 88 + 60 + 9 = 157, its
        // line break counting as one byte.
        EXPECT_EQ(block.size(), 88u + (s.font ? 60 : 0) + s.caption.size());
        Result<LabelSettings> r = decode_block_exact(block, decode_label_settings);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r.value().text_colour, s.text_colour);
        EXPECT_EQ(r.value().background, s.background);
        EXPECT_EQ(r.value().wraps, s.wraps);
        EXPECT_TRUE(same_font(r.value().font, s.font));
        EXPECT_EQ(r.value().caption, s.caption);
    }
}

// A button's font block stands where a label's does, after its length field.
TEST(PropertyBlocks, ButtonWithItsOwnFontRoundTrips) {
    ButtonSettings s;
    s.font = some_font();
    s.caption = "Go";
    const std::vector<uint8_t> block = encode_button_settings(s);
    // 28 bytes without font and caption, 2 for the caption and 60 for the font make 90.
    ASSERT_EQ(block.size(), 36u - 8 + 2 + 60);
    EXPECT_EQ(get(block, 16), 60u);
    EXPECT_EQ(get(block, 20), uint32_t(-16));  // the font's height
    Result<ButtonSettings> r = decode_block_exact(block, decode_button_settings);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(same_font(r.value().font, s.font));
    EXPECT_EQ(r.value().caption, "Go");
}

TEST(PropertyBlocks, WindowAndDialogRoundTrip) {
    // The empty text checks that a count of zero reads back as an empty string.
    for (const std::string& text : {std::string(), std::string("A|*.a")}) {
        Result<WindowSettings> w =
            decode_block_exact(encode_window_settings(WindowSettings{0x00010203, text}), decode_window_settings);
        ASSERT_TRUE(w.ok()) << w.error();
        EXPECT_EQ(w.value().background, 0x00010203u);
        EXPECT_EQ(w.value().title, text);
        Result<CommonDialogSettings> d =
            decode_block_exact(encode_common_dialog_settings(CommonDialogSettings{text}), decode_common_dialog_settings);
        ASSERT_TRUE(d.ok()) << d.error();
        EXPECT_EQ(d.value().filter, text);
    }
}

TEST(PropertyBlocks, MalformedBlocksAreRejected) {
    LabelSettings label;
    label.caption = "abc";
    ButtonSettings button;
    button.font = some_font();
    button.caption = "b";
    // Where the caption's count stands, at 76, with its text from 80. A font block follows its
    // length word at 68, so a label with its own font would have the count 60 bytes later.
    constexpr size_t kLabelCaptionAt = 19 * 4;  // without a font block
    struct Case {
        const char* what;
        std::function<std::string()> decode;  // the error, empty if it decoded
        const char* message;
    };
    // Turns a successful decode into an empty string, which the loop at the end takes as a failure
    // to reject.
    auto label_error = [](std::vector<uint8_t> b) {
        Result<LabelSettings> r = decode_block_exact(b, decode_label_settings);
        return r.ok() ? std::string() : r.error();
    };
    const Case cases[] = {
        {"font block neither 0 nor 60 bytes",
         [&] {
             std::vector<uint8_t> b = encode_label_settings(label);
             // One less than the only length other than 0 that the reader takes.
             put(b, 17 * 4, 59);
             return label_error(b);
         },
         "font block length"},
        {"caption count negative",
         [&] {
             std::vector<uint8_t> b = encode_label_settings(label);
             put(b, kLabelCaptionAt, 0xFFFFFFFF);
             return label_error(b);
         },
         "caption"},
        {"caption count past the block",
         [&] {
             std::vector<uint8_t> b = encode_label_settings(label);
             // The smallest count that does not fit: the block is 88 + 3 = 91 bytes, so 11 follow
             // the count at 76. A count of 11 would still lie inside the block, although it runs
             // beyond the caption.
             put(b, kLabelCaptionAt, 12);
             return label_error(b);
         },
         "caption"},
        {"a byte left over",
         [&] {
             std::vector<uint8_t> b = encode_label_settings(label);
             // Every field still reads correctly here; only the check that the block is used up
             // can refuse it.
             b.push_back(0);
             return label_error(b);
         },
         "left over"},
        {"font face name without NUL",
         [&] {
             std::vector<uint8_t> b = encode_button_settings(button);
             // The font starts at 20 and its face name 28 bytes later, filling the font's last 32
             // bytes. With all of them overwritten, a NUL further on in the block must not be
             // taken as the end of the name.
             std::memset(b.data() + 20 + 28, 'F', 32);
             Result<ButtonSettings> r = decode_block_exact(b, decode_button_settings);
             return r.ok() ? std::string() : r.error();
         },
         "font face name"},
        {"title count far too large",
         [&] {
             std::vector<uint8_t> b = encode_window_settings(WindowSettings{});
             put(b, 23 * 4, 0x7FFFFFFF);
             Result<WindowSettings> r = decode_block_exact(b, decode_window_settings);
             return r.ok() ? std::string() : r.error();
         },
         "title"},
        {"filter cut short",
         [&] {
             std::vector<uint8_t> b = encode_common_dialog_settings(CommonDialogSettings{"EXE|*.exe"});
             // Keeps the 72 bytes before the count, the count itself and 3 of the filter's 9
             // letters, so the count promises 6 more than the block holds.
             b.resize(18 * 4 + 4 + 3);
             Result<CommonDialogSettings> r = decode_block_exact(b, decode_common_dialog_settings);
             return r.ok() ? std::string() : r.error();
         },
         "filter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string error = c.decode();
        // Checked first so that a block which decoded is reported as such, not as a message that
        // does not match.
        ASSERT_FALSE(error.empty());
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace picx::ui
