// The picx program as the linker sees it. The order of the constants is the
// const segment's order, and later additions go at its end: the code and the
// DllCommandTable find constants by symbol, but the offsets of the first ones
// are part of what the image has always looked like.
#include "tools/description/picx_program.h"

#include "format/const_encoding.h"
#include "format/gbk.h"
#include "platform/pictures/picture_rules.h"
#include "tools/description/web_address.h"
#include "tools/description/window_description.h"

namespace picx::image {

namespace {

// The element type is uint8_t, so a literal above 0xFF in a braced list is rejected as narrowing.
std::vector<uint8_t> bytes_of(std::initializer_list<uint8_t> list) { return std::vector<uint8_t>(list); }

// The image's mark and extension of a format its own passes look for, from
// the table of formats: the image and the runtime's rules cannot disagree
// on them.
std::vector<uint8_t> mark_of(pictures::Format format) {
    const pictures::Marks marks = pictures::format_marks(format);
    return std::vector<uint8_t>(marks.items[0].bytes, marks.items[0].bytes + marks.items[0].size);
}
std::string extension_of(pictures::Format format) { return std::string(".") + pictures::format_info(format).extension; }

std::vector<ConstantDecl> picx_constants(const std::string& web_address) {
    std::vector<uint8_t> browse_info_tail(16, 0);  // ulFlags, then lpfn, lParam, iImage
    browse_info_tail[0] = 0x07;                   // BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_STATUSTEXT
    return {
        {"Const_WebAddress", encode_text(web_address)},
        {"Const_FolderChooserTitle", encode_text(gbk("保存文件"))},
        {"Const_EmptyText", encode_text("")},
        {"Const_OutputFolderPrefix", encode_text("\\Img")},
        {"Const_DoneMessage", encode_text(gbk("图片资源已经提取到"))},
        {"Const_DoneCaption", encode_text(gbk("提示"))},
        {"Const_BrowseInfoTail", encode_byte_set(browse_info_tail)},
        {"Const_EightZeroBytes", encode_byte_set(std::vector<uint8_t>(8, 0))},
        {"Const_PngHeadMark", encode_byte_set(mark_of(pictures::Format::kPng))},
        {"Const_PngTailMark", encode_byte_set(bytes_of({0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}))},
        {"Const_EmptyByteSet", encode_byte_set({})},
        {"Const_Seven", encode_double(7.0)},
        {"Const_PngExtension", encode_text(extension_of(pictures::Format::kPng))},
        {"Const_PictureNamePrefix", encode_text("\\Img_")},
        {"Const_MarksShape", encode_array_shape({2})},
        {"Const_BmpMark", encode_byte_set(mark_of(pictures::Format::kBmp))},
        {"Const_Two", encode_double(2.0)},
        {"Const_BmpExtension", encode_text(extension_of(pictures::Format::kBmp))},
        {"Const_User32", encode_text("user32")},
        {"Const_Shell32", encode_text("shell32")},
        {"Const_MessageBoxA", encode_text("MessageBoxA")},
        {"Const_SHBrowseForFolder", encode_text("SHBrowseForFolder")},
        {"Const_SHGetPathFromIDList", encode_text("SHGetPathFromIDList")},
        // What the run says when something went wrong.
        {"Const_ErrorCaption", encode_text(gbk("错误"))},
        {"Const_CannotCreateFolder", encode_text(gbk("无法创建文件夹："))},
        {"Const_CannotReadFile", encode_text(gbk("无法读取文件："))},
        {"Const_NotWrittenHead", encode_text(gbk("有"))},
        {"Const_NotWrittenTail", encode_text(gbk("个图片未能写入："))},
    };
}

}  // namespace

// Checks the address before anything is built, so a bad one returns only the error of
// web_address_host. The full address then goes to the constants and the host name to the window.
Result<ProgramDescription> picx_program(const std::string& web_address) {
    Result<std::string> host = web_address_host(web_address);
    if (!host) return Result<ProgramDescription>::failure(host.error());

    ProgramDescription program;
    // A library's position here becomes the value of its Library_ symbol below, so moving an entry
    // renumbers it.
    program.libraries = {
        {"rtlib", "5b8e17c2a94f4d0e8c3361f0d2a7b94e", "5", "0", gbk("基础核心运行库")},
        {"apix", "C3A06D1F8E2B47A59D14B7E6F0852C31", "3", "0", gbk("应用程序接口库")},
    };
    program.constants = picx_constants(web_address);
    // Each entry pairs the constant naming the DLL with the constant naming the function. Both
    // must be spelled as in picx_constants.
    program.dll_commands = {
        {"Const_User32", "Const_MessageBoxA"},
        {"Const_Shell32", "Const_SHBrowseForFolder"},
        {"Const_Shell32", "Const_SHGetPathFromIDList"},
    };

    const ui::WindowDescription window = ui::picx_main_window(host.value());
    for (const auto& [symbol, value] : window.unit_id_symbols) program.identifiers.push_back({symbol, value, kFixupUnitId});
    for (const auto& [symbol, value] : window.unit_type_symbols) program.identifiers.push_back({symbol, value, kFixupUnitType});
    // Must keep the order of program.dll_commands, because the loop below uses the position as the
    // command's value: DllCommand_SHBrowseForFolder gets 1, the index of its entry there. A new
    // command needs an entry in both lists and a higher loop bound.
    const char* dll_symbols[] = {"DllCommand_MessageBoxA", "DllCommand_SHBrowseForFolder", "DllCommand_SHGetPathFromIDList"};
    for (uint32_t i = 0; i < 3; ++i) program.identifiers.push_back({dll_symbols[i], i, kFixupDllCommand});
    // Yields Library_rtlib with value 0 and Library_apix with value 1.
    for (uint32_t i = 0; i < program.libraries.size(); ++i) {
        program.identifiers.push_back({"Library_" + program.libraries[i].name, i, kFixupLibrary});
    }

    // The bytes and the handler sites come from one encoding and are moved out of it, so form must
    // not be read after the next two lines.
    ui::EncodedForm form = ui::encode_form(window.form);
    program.form.bytes = std::move(form.bytes);
    program.form.handler_sites = std::move(form.handler_sites);
    program.help.assign(0x34, 0);
    program.entry_routine = "ImageEntry";
    return Result<ProgramDescription>::success(std::move(program));
}

}  // namespace picx::image
