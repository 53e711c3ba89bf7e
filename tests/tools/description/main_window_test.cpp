// The main window as the build encodes it: the form segment's layout, byte for
// byte where the runtime depends on it, and its settings read back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "format/gbk.h"
#include "format/form_format.h"
#include "tools/description/window_description.h"

namespace picx::ui {
namespace {

// Link text handed to picx_main_window. At 14 ASCII bytes it fixes the sizes and offsets expected
// in the tests below, so a default of another length would change those numbers.
constexpr const char* kDefaultAddress = "cy.example.com";

// Reads the little-endian word at a byte offset. The range check is repeated in the return because
// EXPECT_LE records a failure but doesn't stop: an offset too near the end yields 0 instead of a
// read outside the vector.
uint32_t word_at(const std::vector<uint8_t>& b, size_t offset) {
    EXPECT_LE(offset + 4, b.size());
    return offset + 4 <= b.size() ? load_u32le(b.data() + offset) : 0;
}

// Callers pass bytes that die at the end of their statement, so the Form returned here must hold
// copies of what it decoded, not views into them.
Form decoded(const std::vector<uint8_t>& bytes) {
    Result<Form> r = decode_form(ByteView(bytes));
    EXPECT_TRUE(r.ok()) << r.error();
    return r.take();
}

// The reference points into the caller's form, which must outlive it. An unknown id records a
// failure and falls back to the first unit so the test can go on; with no units at all, at(0)
// throws.
const UnitRecord& unit_with_id(const Form& form, uint32_t id) {
    for (const UnitRecord& u : form.units) {
        if (u.unit_id == id) return u;
    }
    ADD_FAILURE() << "no unit 0x" << std::hex << id;
    return form.units.at(0);
}

// The whole header and the place of every record: what the runtime walks.
TEST(MainWindowForm, HeaderAndRecordLayout) {
    // The result is kept in a local because b refers to its bytes.
    const EncodedForm f = encode_form(picx_main_window(kDefaultAddress).form);
    const std::vector<uint8_t>& b = f.bytes;
    // Fatal, since the reads below count on this size: 84 bytes of header and tables, then records
    // that end at 0x43C + 4 + 0x0E9 = 0x529, and 84 + 0x529 = 0x57D.
    ASSERT_EQ(b.size(), 0x57Du);

    // Word 7 is the number of units. The last word counts every byte after this 36-byte header,
    // the tables included: 0x57D - 36 = 0x559.
    const uint32_t header[] = {8, 0x52010001, 0x014A8030, 0x00B82144, 0x19010002, 0, 0, 6, 0x559};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(word_at(b, 4 * i), header[i]) << "header word " << i;

    struct Record {
        uint32_t id, kind, offset, length;
    };
    // Offsets count from the end of the two tables. A record's length leaves out its own length
    // word, so the next one starts at offset + 4 + length: for the window 0 + 4 + 0x0E9 = 0x0ED,
    // where 标签2 begins.
    const Record records[] = {
        {0x06010000, kUnitWindow, 0x000, 0x0E9},       // the window
        {0x16010069, kUnitLabel, 0x0ED, 0x0F4},        // 标签2
        {0x16010067, kUnitLabel, 0x1E5, 0x145},        // 标签1
        {0x16010048, kUnitButton, 0x32E, 0x098},       // 按钮1
        {0x16010047, kUnitEditBox, 0x3CA, 0x06E},      // 编辑框1
        {0x16010046, kUnitCommonDialog, 0x43C, 0x0E9}, // 通用对话框1
    };
    // The nine header words are followed by six ids and then six offsets, each table 24 bytes
    // long, which puts the first record at byte 84.
    const size_t records_at = 36 + 8 * 6;
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(word_at(b, 36 + 4 * i), records[i].id);
        EXPECT_EQ(word_at(b, 36 + 24 + 4 * i), records[i].offset);
        EXPECT_EQ(word_at(b, records_at + records[i].offset), records[i].length);
        EXPECT_EQ(word_at(b, records_at + records[i].offset + 4), records[i].kind);
    }
}

TEST(MainWindowForm, UnitsAsDescribed) {
    const Form form = decoded(encode_form(picx_main_window(kDefaultAddress).form).bytes);
    struct Unit {
        uint32_t id;
        const char* name;
        int32_t left, top, width, height;
        uint32_t flags;
        size_t block_size;
    };
    // Same order as the records in the layout test, and the sizes are tied to the lengths there:
    // 103 bytes, plus the name in GBK, the property block and 8 for each bound event. For 标签2 that
    // is 103 + 5 + 128 + 8 = 244 = 0x0F4; for 编辑框1, with no block or event, 103 + 7 = 110 = 0x06E.
    const Unit units[] = {
        {0x06010000, "", 50, 50, 427, 177, 1, 122},
        {0x16010069, "标签2", 56, 112, 296, 24, 1, 128},
        {0x16010067, "标签1", 32, 16, 352, 32, 1, 217},
        {0x16010048, "按钮1", 320, 61, 80, 24, 5, 36},
        {0x16010047, "编辑框1", 64, 64, 240, 24, 5, 0},
        {0x16010046, "通用对话框1", 16, 63, 32, 24, 0, 119},
    };
    ASSERT_EQ(form.window_id, 0x52010001u);
    // Fatal because the loop indexes six units without looking at the size again.
    ASSERT_EQ(form.units.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(units[i].name);
        const UnitRecord& u = form.units[i];
        EXPECT_EQ(u.unit_id, units[i].id);
        EXPECT_EQ(u.name, gbk(units[i].name));
        EXPECT_EQ(u.left, units[i].left);
        EXPECT_EQ(u.top, units[i].top);
        EXPECT_EQ(u.width, units[i].width);
        EXPECT_EQ(u.height, units[i].height);
        EXPECT_EQ(u.flags, units[i].flags);
        EXPECT_EQ(u.property_block.size(), units[i].block_size);
    }
}

// The linker writes each handler's code offset at these sites; each must be
// the handler field of the right unit's binding.
TEST(MainWindowForm, HandlerSitesAreTheBindingsHandlerFields) {
    // Not const: the loop below writes into these bytes as the linker would, and the patched form
    // is then decoded.
    EncodedForm f = encode_form(picx_main_window(kDefaultAddress).form);
    ASSERT_EQ(f.handler_sites.size(), 3u);
    const std::pair<const char*, int32_t> expected[] = {
        {"OnWindowEvent", 0}, {"OnLinkClicked", -1}, {"OnChooseFileClicked", 0}};
    // Each site gets its own value, 0x100, 0x101 and 0x102, so two swapped sites would show up as
    // wrong handlers after decoding.
    uint32_t code_offset = 0x100;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.handler_sites[i].second, expected[i].first);
        // The event number is the word just before the handler field. It is compared as signed
        // because 标签2's event is -1, stored as 0xFFFFFFFF.
        EXPECT_EQ(int32_t(word_at(f.bytes, f.handler_sites[i].first - 4)), expected[i].second);
        store_u32le(f.bytes.data() + f.handler_sites[i].first, code_offset + uint32_t(i));
    }
    const Form form = decoded(f.bytes);
    // The units in the order of the handler sites, so index i means the same binding here, in
    // expected and in the patched values.
    const uint32_t bound[] = {0x06010000, 0x16010069, 0x16010048};
    for (size_t i = 0; i < 3; ++i) {
        const UnitRecord& u = unit_with_id(form, bound[i]);
        ASSERT_EQ(u.events.size(), 1u);
        EXPECT_EQ(u.events[0].event, expected[i].second);
        EXPECT_EQ(u.events[0].handler_offset, code_offset + i);
    }
    // The other three units must decode with no events, so no patched value may have landed in
    // them.
    for (uint32_t id : {0x16010067u, 0x16010047u, 0x16010046u}) EXPECT_TRUE(unit_with_id(form, id).events.empty());
}

TEST(MainWindowForm, GoldenBytes) {
    const EncodedForm f = encode_form(picx_main_window(kDefaultAddress).form);
    const Form form = decoded(f.bytes);

    // 标签1's font block, after the 18 words before it.
    const std::vector<uint8_t>& label1 = unit_with_id(form, 0x16010067).property_block;
    // 18 words, the 60-byte font, a word, the caption count, 69 caption bytes and two more words:
    // 72 + 60 + 4 + 4 + 69 + 8 = 217.
    ASSERT_EQ(label1.size(), 217u);
    EXPECT_EQ(word_at(label1, 17 * 4), 60u);
    // Laid out as a Windows LOGFONTA: height -12 at byte 0, weight 0x190 = 400 at 16, character
    // set 0x86 = 134 at 23 and the face name 黑体 in GBK from 28. The array's unlisted tail is zero,
    // so the comparison also demands zero padding after the name.
    const uint8_t font[60] = {0xF4, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x01, 0, 0,
                              0,    0,    0,    0x86, 3, 2, 1, 0x31, 0xBA, 0xDA, 0xCC, 0xE5};
    EXPECT_EQ(std::memcmp(label1.data() + 18 * 4, font, sizeof font), 0);
    EXPECT_EQ(word_at(label1, 18 * 4 + 60 + 4), 69u);  // caption count

    const std::vector<uint8_t>& window = unit_with_id(form, 0x06010000).property_block;
    EXPECT_EQ(word_at(window, 3 * 4), kDefaultColour);
    // Counts are in GBK bytes, not characters: the title's 11 characters take 22.
    EXPECT_EQ(word_at(window, 23 * 4), 22u);  // title count

    const std::vector<uint8_t>& dialog = unit_with_id(form, 0x16010046).property_block;
    EXPECT_EQ(word_at(dialog, 18 * 4), 27u);  // filter count
    EXPECT_EQ(std::string(dialog.begin() + 19 * 4, dialog.begin() + 19 * 4 + 27), "EXE|*.exe|DLL|*.dll|*.*|*.*");

    const std::vector<uint8_t>& button = unit_with_id(form, 0x16010048).property_block;
    // Seven words, the last being the caption count 8, then 选择文件 in GBK with no terminator: 28 + 8
    // = 36 bytes.
    const uint8_t button_block[36] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0,
                                      0xD1, 0xA1, 0xD4, 0xF1, 0xCE, 0xC4, 0xBC, 0xFE};
    ASSERT_EQ(button.size(), sizeof button_block);
    EXPECT_EQ(std::memcmp(button.data(), button_block, sizeof button_block), 0);
}

TEST(MainWindowForm, SettingsReadBack) {
    const Form form = decoded(encode_form(picx_main_window(kDefaultAddress).form).bytes);

    // Each block goes to the decoder for its unit's kind, and each result is asserted before
    // value() is used.
    Result<WindowSettings> window = decode_window_settings(ByteView(unit_with_id(form, 0x06010000).property_block));
    ASSERT_TRUE(window.ok()) << window.error();
    EXPECT_EQ(window.value().title, gbk("澄屿软件图片资源提取器"));
    EXPECT_EQ(window.value().background, kDefaultColour);

    Result<LabelSettings> label1 = decode_label_settings(ByteView(unit_with_id(form, 0x16010067).property_block));
    ASSERT_TRUE(label1.ok()) << label1.error();
    EXPECT_EQ(label1.value().caption, gbk("本软件能方便的提取EXE DLL等文件里的图片。（注意，请不要选择快捷方式）"));
    EXPECT_EQ(label1.value().text_colour, 0x000000FFu);
    EXPECT_EQ(label1.value().background, kDefaultColour);
    EXPECT_TRUE(label1.value().wraps);
    // Has to be fatal, as the next line dereferences the optional.
    ASSERT_TRUE(label1.value().font.has_value());
    const LogFont& font = *label1.value().font;
    EXPECT_EQ(font.height, -12);
    EXPECT_EQ(font.weight, 400);
    EXPECT_EQ(font.char_set, 134);
    // Built as a C string, so the zeros that pad the face name are left out of the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(font.face.data())), gbk("黑体"));

    Result<LabelSettings> label2 = decode_label_settings(ByteView(unit_with_id(form, 0x16010069).property_block));
    ASSERT_TRUE(label2.ok()) << label2.error();
    EXPECT_EQ(label2.value().caption, gbk("澄屿团队软件：cy.example.com（点击进入）"));
    EXPECT_EQ(label2.value().text_colour, 0x00FF0000u);
    EXPECT_FALSE(label2.value().wraps);
    EXPECT_FALSE(label2.value().font.has_value());

    Result<ButtonSettings> button = decode_button_settings(ByteView(unit_with_id(form, 0x16010048).property_block));
    ASSERT_TRUE(button.ok()) << button.error();
    EXPECT_EQ(button.value().caption, gbk("选择文件"));
    EXPECT_FALSE(button.value().font.has_value());

    Result<CommonDialogSettings> dialog =
        decode_common_dialog_settings(ByteView(unit_with_id(form, 0x16010046).property_block));
    ASSERT_TRUE(dialog.ok()) << dialog.error();
    EXPECT_EQ(dialog.value().filter, "EXE|*.exe|DLL|*.dll|*.*|*.*");
}

// The address only lengthens or shortens 标签2's caption; everything after it
// moves by the difference.
TEST(MainWindowForm, ShortAddressMovesOnlyWhatFollowsTheLinkCaption) {
    const std::vector<uint8_t> base = encode_form(picx_main_window(kDefaultAddress).form).bytes;
    for (const std::string address : {"a.cn", "picx.software.example.org"}) {
        SCOPED_TRACE(address);
        // Both lengths are made signed before subtracting, because a shorter address gives a
        // negative difference: "a.cn" 4 - 14 = -10, the longer one 25 - 14 = 11. The addresses are
        // ASCII, so each character is one byte in GBK too.
        const int32_t delta = int32_t(address.size()) - int32_t(std::strlen(kDefaultAddress));
        const std::vector<uint8_t> b = encode_form(picx_main_window(address).form).bytes;
        EXPECT_EQ(int64_t(b.size()), int64_t(base.size()) + delta);
        EXPECT_EQ(int32_t(word_at(b, 32)), int32_t(word_at(base, 32)) + delta);  // unit bytes
        const size_t records_at = 36 + 48;
        for (size_t i = 0; i < 6; ++i) {
            // 标签2 is record 1. It and the window start before the caption changes and stay put,
            // while records 2 to 5 move. With "a.cn", 标签1 goes from 0x1E5 = 485 to 475.
            const int32_t shift = i >= 2 ? delta : 0;
            const uint32_t offset = word_at(b, 60 + 4 * i);
            EXPECT_EQ(int32_t(offset), int32_t(word_at(base, 60 + 4 * i)) + shift) << "offset " << i;
            // Each length is found through its own form's offset table, since the records no
            // longer line up. Just record 1 changes length, from 244 to 234 with "a.cn".
            EXPECT_EQ(int32_t(word_at(b, records_at + offset)),
                      int32_t(word_at(base, records_at + word_at(base, 60 + 4 * i))) + (i == 1 ? delta : 0))
                << "record length " << i;
        }
        const Form form = decoded(b);
        Result<LabelSettings> link = decode_label_settings(ByteView(unit_with_id(form, 0x16010069).property_block));
        ASSERT_TRUE(link.ok()) << link.error();
        EXPECT_EQ(link.value().caption, gbk("澄屿团队软件：" + address + "（点击进入）"));
    }
}

// The image code names units and kinds by these symbols; their values must be
// the ones the form stores.
TEST(MainWindowForm, SymbolsNameTheFormsUnitsAndKinds) {
    const WindowDescription d = picx_main_window(kDefaultAddress);
    std::set<std::string> names;
    std::set<uint32_t> unit_ids, kinds;
    for (const UnitRecord& u : d.form.units) {
        unit_ids.insert(u.unit_id);
        kinds.insert(u.kind);
    }
    for (const auto& [name, value] : d.unit_id_symbols) {
        names.insert(name);
        // This symbol stands for the form's window_id, 0x52010001, which is not among the unit
        // ids; the window's own unit record, 0x06010000, goes by UnitId_Window.
        if (name == "UnitId_MainWindow") {
            EXPECT_EQ(value, d.form.window_id);
        } else {
            EXPECT_EQ(unit_ids.count(value), 1u) << name;
        }
    }
    for (const auto& [name, value] : d.unit_type_symbols) {
        names.insert(name);
        EXPECT_EQ(kinds.count(value), 1u) << name;
    }
    const std::set<std::string> expected = {
        "UnitId_MainWindow", "UnitId_Window",   "UnitId_Label1",  "UnitId_Label2",    "UnitId_EditBox1",
        "UnitId_Button1",    "UnitId_CommonDialog1", "UnitType_Window", "UnitType_Label", "UnitType_EditBox",
        "UnitType_Button",   "UnitType_CommonDialog"};
    // Compares the names from both lists at once, so a symbol added to or dropped from the
    // description has to be changed here as well.
    EXPECT_EQ(names, expected);

    const std::pair<const char*, uint32_t> named[] = {
        {"UnitId_Window", 0x06010000},   {"UnitId_Label1", 0x16010067},  {"UnitId_Label2", 0x16010069},
        {"UnitId_EditBox1", 0x16010047}, {"UnitId_Button1", 0x16010048}, {"UnitId_CommonDialog1", 0x16010046}};
    // Membership in unit_ids alone would let two symbols trade values, so each name is pinned to
    // its id. A name absent from the list would be skipped silently here, but the set comparison
    // above already fails for it.
    for (const auto& [name, id] : named) {
        for (const auto& s : d.unit_id_symbols) {
            if (s.first == name) {
                EXPECT_EQ(s.second, id) << name;
            }
        }
    }
}

}  // namespace
}  // namespace picx::ui
