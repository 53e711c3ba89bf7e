// The extraction run, started by a click on 按钮1: the file dialog, the edit
// box, the folder chooser, a fresh output folder, the PNG pass, the BMP pass,
// and a message saying where the pictures went, or what went wrong.
#include "program/extract/passes.h"
#include "program/core/commands.h"
#include "program/handlers/folder_chooser.h"

using namespace picx;

namespace {

constexpr uint32_t kMessageInformation = 0x40;  // information icon, OK only
constexpr uint32_t kMessageError = 0x10;        // stop icon, OK only

// The file that the edit box shows, read back as a fresh copy.
IMAGE_INLINE Text chosen_file() {
    return reinterpret_cast<Text>(GetUnitProperty(PICX_ID(UnitId_MainWindow), PICX_ID(UnitId_EditBox1), kPropertyText));
}

// A message box owned by the main window: `head` immediately followed by
// `subject`.
void show_message(Text head, const Text* subject, Text caption, uint32_t style) {
    const int32_t owner = GetWindowHandle();
    const Text parts[] = {head, *subject};
    Text message = ConcatTexts(2, parts);
    const uint32_t words[] = {static_cast<uint32_t>(owner), address_word(message), address_word(caption), style};
    CallDllCommand(PICX_ID(DllCommand_MessageBoxA), 4, words);
    ReleaseText(message);
}

// Runs one pass on the file that the edit box shows.
int32_t run_pass(int32_t (__attribute__((stdcall)) * pass)(const Text*, const Text*), const Text* output_folder) {
    Text file = chosen_file();
    const int32_t report = pass(&file, output_folder);
    ReleaseText(file);
    return report;
}

}  // namespace

IMAGE_ROUTINE void OnChooseFileClicked() {
    SetUnitProperty(PICX_ID(UnitId_MainWindow), PICX_ID(UnitId_CommonDialog1), kPropertyDialogMode, 0, 0);
    if (ShowOpenDialog() == 0) return;  // cancelled: the edit box keeps its text
    Text chosen = reinterpret_cast<Text>(GetUnitProperty(PICX_ID(UnitId_MainWindow), PICX_ID(UnitId_CommonDialog1), kPropertyDialogFileName));
    SetUnitProperty(PICX_ID(UnitId_MainWindow), PICX_ID(UnitId_EditBox1), kPropertyText, address_word(chosen), 0);
    ReleaseText(chosen);

    const Text title = Const_FolderChooserTitle;
    Text output_folder = BrowseForFolder(GetWindowHandle(), &title);
    const Text empty = Const_EmptyText;
    if (CompareText(&output_folder, &empty) == 0) {  // nothing chosen
        ReleaseText(output_folder);
        return;
    }
    // The chosen path is joined unchanged: a drive root gives "D:\\Img1".
    const Text base_parts[] = {output_folder, Const_OutputFolderPrefix};
    Text base = ConcatTexts(2, base_parts);
    assign_text(&output_folder, MakeUniqueName(&base));
    ReleaseText(base);

    // With every number taken the name has none and may be there already;
    // then it is used as it is.
    if (MakeDirectory(&output_folder) == 0 && PathExists(&output_folder) == 0) {
        show_message(Const_CannotCreateFolder, &output_folder, Const_ErrorCaption, kMessageError);
        ReleaseText(output_folder);
        return;
    }

    int32_t not_written = 0;
    int32_t report = run_pass(ExtractPng, &output_folder);
    if (report >= 0) {
        not_written += report;
        report = run_pass(ExtractBmp, &output_folder);
    }
    if (report < 0) {
        Text file = chosen_file();
        show_message(Const_CannotReadFile, &file, Const_ErrorCaption, kMessageError);
        ReleaseText(file);
    } else if (not_written + report > 0) {
        Text count = IntToText(not_written + report);
        const Text parts[] = {Const_NotWrittenHead, count, Const_NotWrittenTail};
        Text head = ConcatTexts(3, parts);
        ReleaseText(count);
        show_message(head, &output_folder, Const_ErrorCaption, kMessageError);
        ReleaseText(head);
    } else {
        show_message(Const_DoneMessage, &output_folder, Const_DoneCaption, kMessageInformation);
    }
    ReleaseText(output_folder);
}
