// The main window of picx: the window, its five units and their looks, from
// which the build encodes the form segment, and the symbols by which the image
// code names the units and their kinds.
#include "tools/description/window_description.h"

#include <cstring>

#include "format/gbk.h"

namespace picx::ui {

namespace {

constexpr uint32_t kMainWindowId = 0x52010001u;
// The window itself also stands among its units, under its own unit id.
constexpr uint32_t kWindowUnitId = 0x06010000u;
constexpr uint32_t kLabel1Id = 0x16010067u;
constexpr uint32_t kLabel2Id = 0x16010069u;
constexpr uint32_t kEditBox1Id = 0x16010047u;
constexpr uint32_t kButton1Id = 0x16010048u;
constexpr uint32_t kCommonDialog1Id = 0x16010046u;

constexpr uint32_t kRed = 0x000000FFu;
constexpr uint32_t kBlue = 0x00FF0000u;

// The description label's own font: 黑体 at a character height of 12 pixels.
LogFont description_font() {
    LogFont f;
    f.height = -12;
    f.weight = 400;
    f.char_set = 134;  // GB2312
    f.out_precision = 3;
    f.clip_precision = 2;
    f.quality = 1;
    f.pitch_and_family = 0x31;
    const std::string face = gbk("黑体");
    std::memcpy(f.face.data(), face.data(), face.size());  // the rest stays zero, the NUL included
    return f;
}

UnitRecord unit(uint32_t id, UnitType kind, const char* name_utf8, int32_t left, int32_t top, int32_t width,
                int32_t height, uint32_t flags, std::vector<EventBinding> events, std::vector<uint8_t> block) {
    UnitRecord u;
    u.unit_id = id;
    u.kind = kind;
    u.name = gbk(name_utf8);
    u.left = left;
    u.top = top;
    u.width = width;
    u.height = height;
    u.flags = flags;
    u.events = std::move(events);
    u.property_block = std::move(block);
    return u;
}

}  // namespace

WindowDescription picx_main_window(const std::string& short_address) {
    WindowSettings window;
    window.title = gbk("澄屿软件图片资源提取器");

    LabelSettings description;
    description.text_colour = kRed;
    description.wraps = true;  // two lines at this font and width
    description.font = description_font();
    description.caption = gbk("本软件能方便的提取EXE DLL等文件里的图片。（注意，请不要选择快捷方式）");

    LabelSettings link;
    link.text_colour = kBlue;
    link.caption = gbk("澄屿团队软件：" + short_address + "（点击进入）");

    ButtonSettings button;
    button.caption = gbk("选择文件");

    CommonDialogSettings dialog;
    dialog.filter = gbk("EXE|*.exe|DLL|*.dll|*.*|*.*");

    const uint32_t drawn = kUnitDrawn;
    const uint32_t focusable = kUnitDrawn | kUnitFocusable;

    WindowDescription d;
    d.form.window_id = kMainWindowId;
    // Record order: the window, then the units as the form has always listed them.
    d.form.units = {
        unit(kWindowUnitId, kUnitWindow, "", 50, 50, 427, 177, drawn, {{0, 0, "OnWindowEvent"}},
             encode_window_settings(window)),
        unit(kLabel2Id, kUnitLabel, "标签2", 56, 112, 296, 24, drawn, {{-1, 0, "OnLinkClicked"}},
             encode_label_settings(link)),
        unit(kLabel1Id, kUnitLabel, "标签1", 32, 16, 352, 32, drawn, {}, encode_label_settings(description)),
        unit(kButton1Id, kUnitButton, "按钮1", 320, 61, 80, 24, focusable, {{0, 0, "OnChooseFileClicked"}},
             encode_button_settings(button)),
        unit(kEditBox1Id, kUnitEditBox, "编辑框1", 64, 64, 240, 24, focusable, {}, {}),
        // Never drawn: it only serves the file dialog.
        unit(kCommonDialog1Id, kUnitCommonDialog, "通用对话框1", 16, 63, 32, 24, 0, {},
             encode_common_dialog_settings(dialog)),
    };

    d.unit_id_symbols = {
        {"UnitId_MainWindow", kMainWindowId}, {"UnitId_Window", kWindowUnitId},
        {"UnitId_Label1", kLabel1Id},         {"UnitId_Label2", kLabel2Id},
        {"UnitId_EditBox1", kEditBox1Id},     {"UnitId_Button1", kButton1Id},
        {"UnitId_CommonDialog1", kCommonDialog1Id},
    };
    d.unit_type_symbols = {
        {"UnitType_Window", kUnitWindow}, {"UnitType_Label", kUnitLabel},
        {"UnitType_EditBox", kUnitEditBox}, {"UnitType_Button", kUnitButton},
        {"UnitType_CommonDialog", kUnitCommonDialog},
    };
    return d;
}

}  // namespace picx::ui
