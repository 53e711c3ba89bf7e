// The extraction run, started by a click on 按钮1: the file dialog, the edit
// box, the folder chooser, a fresh output folder, the file's extraction (the
// runtime runs ExtractFile, the step list, for it), and a message saying
// where the pictures went, or what went wrong.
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

// A fresh output folder in the chosen folder: the first free "\Img<n>" that
// this run makes itself. A name that another program (another run of picx)
// makes between the search and MakeDirectory is not taken as this run's: the
// search goes on to the next free number. With every number taken the name
// has none and may be there already; then it is used as it is. Null when the
// folder cannot be made.
Text make_output_folder(const Text* chosen) {
    // The chosen path is joined unchanged: a drive root gives "D:\\Img1".
    const Text base_parts[] = {*chosen, Const_OutputFolderPrefix};
    Text base = ConcatTexts(2, base_parts);
    Text folder = nullptr;
    int32_t usable = 0;
    for (int32_t attempt = 0; attempt < 10000 && usable == 0; ++attempt) {
        assign_text(&folder, MakeUniqueName(&base));
        if (MakeDirectory(&folder) != 0) {
            usable = 1;  // made now
        } else if (PathExists(&folder) == 0) {
            break;  // refused (a link in its place) or it cannot be made
        } else if (CompareText(&folder, &base) == 0) {
            usable = 1;  // every number taken
        }
    }
    ReleaseText(base);
    if (usable == 0) {
        show_message(Const_CannotCreateFolder, &folder, Const_ErrorCaption, kMessageError);
        ReleaseText(folder);
        return nullptr;
    }
    return folder;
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
    assign_text(&output_folder, make_output_folder(&output_folder));
    if (output_folder == nullptr) return;

    Text file = chosen_file();
    const int32_t report = RunExtraction(&file, &output_folder);
    ReleaseText(file);
    if (report < 0) {
        Text file = chosen_file();
        show_message(Const_CannotReadFile, &file, Const_ErrorCaption, kMessageError);
        ReleaseText(file);
    } else if (report > 0) {
        Text count = IntToText(report);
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
