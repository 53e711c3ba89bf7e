// The extraction run behind 按钮1, as the image's own code, with the file
// dialog, the folder dialog and the message box answered by test doubles.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "format/gbk.h"
#include "platform/runtime/heap.h"
#include "tests/program/extraction/fixtures.h"
#include "tests/platform/runtime/bound_image.h"

namespace {

using picx::gbk;
using picx_test::Bytes;
using picx_test::operator+;


constexpr uint32_t kWindowHandle = 0x1234;  // what the recording host hands out

// What the doubles of the three Windows functions saw and answer.
struct Shell {
    std::string folder_answer;  // the folder dialog's choice; empty: cancelled
    bool path_fails = false;    // SHGetPathFromIDList cannot name the choice
    int folder_dialogs = 0;
    int path_calls = 0;
    // The eight 32-bit words of a BROWSEINFOA as a 32-bit program lays it out: owner, root,
    // display name, title, flags, callback, its parameter and image.
    uint32_t browse_info[8] = {};
    std::string browse_title;
    struct Message {
        uint32_t owner;
        std::string text, caption;
        uint32_t style;
    };
    // In the order shown. A click does not clear the list, so a test that clicks again and counts
    // messages must clear it first.
    std::vector<Message> messages;
} g_shell;

int32_t RTLIB_CALLED_FROM_IMAGE message_box(uint32_t owner, const char* text, const char* caption, uint32_t style) {
    g_shell.messages.push_back({owner, text, caption, style});
    // 1 is IDOK, the answer of a box closed with its OK button.
    return 1;
}

uint32_t RTLIB_CALLED_FROM_IMAGE browse_for_folder(const uint32_t* info) {
    ++g_shell.folder_dialogs;
    std::memcpy(g_shell.browse_info, info, sizeof g_shell.browse_info);
    // Word 3 is the title's address, 32 bits wide, and is widened before it becomes a pointer. The
    // text is copied here, so tests can read it after the run.
    g_shell.browse_title = reinterpret_cast<const char*>(static_cast<uintptr_t>(info[3]));
    // Zero means cancelled, as in Windows. 0xC0DE is only a token for an item list: nothing here
    // reads through it, and path_from_item_list checks that the same value comes back.
    return g_shell.folder_answer.empty() ? 0 : 0xC0DE;
}

int32_t RTLIB_CALLED_FROM_IMAGE path_from_item_list(uint32_t item_list, char* buffer) {
    ++g_shell.path_calls;
    EXPECT_EQ(item_list, 0xC0DEu);
    if (g_shell.path_fails) return 0;
    // The one extra byte is the terminating zero.
    std::memcpy(buffer, g_shell.folder_answer.c_str(), g_shell.folder_answer.size() + 1);
    return 1;
}

class Run : public ::testing::Test {
protected:
    Run() {
        // The doubles are plain functions and can reach only this global, which outlives each
        // test. Without the reset, messages and counts would carry over from one test to the next.
        g_shell = Shell();
        auto& dll = image.host().dll_functions;
        dll["user32!MessageBoxA"] = reinterpret_cast<void*>(&message_box);
        dll["shell32!SHBrowseForFolder"] = reinterpret_cast<void*>(&browse_for_folder);
        dll["shell32!SHGetPathFromIDList"] = reinterpret_cast<void*>(&path_from_item_list);
        // The window is open, as after start-up.
        rtlib::Program& p = rtlib::program();
        // The edit box and file dialog helpers below look their units up in this list, so it must
        // be built before a test uses them.
        p.units = rtlib::build_units(p.image.form, 0x52010001).take();
        p.window_open = true;
    }

    // One click on 按钮1: the file dialog answers `file`, the folder dialog
    // `folder` (both native paths; empty cancels).
    void click(const std::string& file, const std::string& folder) {
        // An empty answer stays empty instead of going through program_path, because the empty
        // string is what stands for a cancelled dialog.
        image.host().open_dialog_answer = file.empty() ? std::string() : picx_test::program_path(file);
        g_shell.folder_answer = folder.empty() ? std::string() : picx_test::program_path(folder);
        // Counted just before the handler starts, so the comparison after it covers this one run
        // only.
        const size_t blocks = rtlib::live_blocks();
        outcome = rtlib::run_handler(image.offset_of("OnChooseFileClicked"), 0, nullptr);
        EXPECT_EQ(rtlib::live_blocks(), blocks) << "the run releases everything it made";
    }

    rtlib::RunOutcome outcome;  // of the last click
    std::string edit_box() { return rtlib::find_property(*rtlib::program().units.find(0x16010047), 8)->text; }
    void set_edit_box(const std::string& text) { rtlib::find_property(*rtlib::program().units.find(0x16010047), 8)->text = text; }
    // Property 8 is a number in this unit, while in the edit box's unit the same property number
    // holds text.
    int32_t dialog_mode() { return rtlib::find_property(*rtlib::program().units.find(0x16010046), 8)->number; }

    void expect_one_message(const std::string& text, const std::string& caption, uint32_t style) {
        // A failed ASSERT leaves only this helper, not the calling test, and keeps the lines below
        // from indexing an empty list.
        ASSERT_EQ(g_shell.messages.size(), 1u);
        EXPECT_EQ(g_shell.messages[0].text, text);
        EXPECT_EQ(g_shell.messages[0].caption, caption);
        // The styles used by the tests are 0x40, the information icon, and 0x10, the error icon.
        EXPECT_EQ(g_shell.messages[0].style, style);
        EXPECT_EQ(g_shell.messages[0].owner, kWindowHandle);
    }

    // Members are constructed before the constructor's body runs, so the body can already register
    // the doubles with this image's host.
    picx_test::BoundProgram image;
    picx_test::TempFolder folder;
};

const Bytes kPicture = picx_test::png(picx_test::filler(30, 9));
const Bytes kBitmap = picx_test::bmp(5, 3, 24);

TEST_F(Run, ExtractsIntoAFreshNumberedFolderAndSaysWhere) {
    // Filler before and between the pictures means that neither starts at offset 0 and that they
    // do not touch.
    folder.write("app.exe", picx_test::filler(50) + kPicture + picx_test::filler(5) + kBitmap);
    // A value other than 0, so that the reset checked below can be seen.
    rtlib::find_property(*rtlib::program().units.find(0x16010046), 8)->number = 3;
    click(folder.file("app.exe"), folder.path());

    EXPECT_EQ(dialog_mode(), 0) << "the dialog's property 8 is reset before it is shown";
    EXPECT_EQ(edit_box(), picx_test::program_path(folder.file("app.exe")));
    const std::string output = picx_test::program_path(folder.file("Img1"));
    expect_one_message(gbk("图片资源已经提取到") + output, gbk("提示"), 0x40);
    // The whole map is compared, so an extra file fails too. Both pictures bear the number 2 and
    // differ only in their extension.
    EXPECT_EQ(picx_test::folder_files(folder.file("Img1")),
              (std::map<std::string, Bytes>{{"Img_2.png", kPicture}, {"Img_2.bmp", kBitmap}}));

    // The folder dialog: owned by the main window, titled from the constant,
    // file-system folders only, no root, no display name, no callback.
    EXPECT_EQ(g_shell.browse_info[0], kWindowHandle);
    EXPECT_EQ(g_shell.browse_info[1], 0u);
    EXPECT_EQ(g_shell.browse_info[2], 0u);
    EXPECT_EQ(g_shell.browse_title, gbk("保存文件"));
    // This compares addresses, not text: the dialog must be handed the constant itself, and a copy
    // with equal text would fail.
    EXPECT_EQ(g_shell.browse_info[3], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image.constant(0x16))));
    // 7 is 1 + 2 + 4: file-system folders only, nothing below the domain level, and a status line.
    EXPECT_EQ(g_shell.browse_info[4], 7u);
    for (int i = 5; i < 8; ++i) EXPECT_EQ(g_shell.browse_info[i], 0u);
}

TEST_F(Run, CancellingStopsQuietly) {
    folder.write("app.exe", kPicture);
    set_edit_box("C:\\earlier.exe");
    click("", folder.path());
    EXPECT_EQ(edit_box(), "C:\\earlier.exe") << "a cancelled file dialog leaves the edit box alone";
    // The folder dialog comes only after a file has been chosen.
    EXPECT_EQ(g_shell.folder_dialogs, 0);

    click(folder.file("app.exe"), "");
    EXPECT_EQ(edit_box(), picx_test::program_path(folder.file("app.exe")));
    EXPECT_EQ(g_shell.path_calls, 0) << "no item list: nothing to ask the shell";
    EXPECT_TRUE(g_shell.messages.empty());
    // The one file is app.exe itself.
    EXPECT_EQ(picx_test::folder_files(folder.path()).size(), 1u) << "no folder was made";

    // A choice the shell cannot name as a path is no folder either.
    g_shell.path_fails = true;
    image.host().open_dialog_answer = picx_test::program_path(folder.file("app.exe"));
    // Set directly, since click would turn it into a path. It is not empty, so the folder dialog
    // returns its token, and the run stops only when the path lookup returns 0.
    g_shell.folder_answer = "unnamed";
    outcome = rtlib::run_handler(image.offset_of("OnChooseFileClicked"), 0, nullptr);
    EXPECT_EQ(g_shell.path_calls, 1);
    EXPECT_TRUE(g_shell.messages.empty());
    EXPECT_EQ(picx_test::folder_files(folder.path()).size(), 1u);
}

TEST_F(Run, TakesTheLowestFreeNumber) {
    const struct {
        const char* what;
        std::vector<std::string> folders, files;
        const char* expected;
    } cases[] = {
        {"nothing numbered yet", {}, {}, "Img1"},
        {"1 to 3 present", {"Img1", "Img2", "Img3"}, {}, "Img4"},
        {"only 2 present", {"Img2"}, {}, "Img1"},
        {"a file named Img1", {}, {"Img1"}, "Img2"},
        {"Img01 and Img1.txt take nothing", {"Img01"}, {"Img1.txt"}, "Img1"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so the output of one case does not take a number in the
        // next.
        picx_test::TempFolder chosen;
        chosen.write("app.exe", kPicture);
        for (const std::string& f : c.folders) mkdir(chosen.file(f).c_str(), 0777);
        for (const std::string& f : c.files) chosen.write(f, {});
        g_shell.messages.clear();
        click(chosen.file("app.exe"), chosen.path());
        const std::string output = picx_test::program_path(chosen.file(c.expected));
        // Directly in the test's body a failed ASSERT ends the whole test, so the remaining cases
        // are not run.
        ASSERT_EQ(g_shell.messages.size(), 1u) << c.what;
        EXPECT_EQ(g_shell.messages[0].text, gbk("图片资源已经提取到") + output) << c.what;
        EXPECT_EQ(picx_test::folder_files(chosen.file(c.expected)).count("Img_2.png"), 1u) << c.what;
    }
}

TEST_F(Run, JoinsTheChosenPathUnchanged) {
    folder.write("app.exe", kPicture);
    // As a drive root comes back from the dialog: with its backslash.
    image.host().open_dialog_answer = picx_test::program_path(folder.file("app.exe"));
    // The run adds its own backslash without looking for one, so this answer gives two in a row
    // before Img1, and the message must show both.
    g_shell.folder_answer = picx_test::program_path(folder.path()) + "\\";
    outcome = rtlib::run_handler(image.offset_of("OnChooseFileClicked"), 0, nullptr);
    const std::string output = picx_test::program_path(folder.path()) + "\\\\Img1";
    expect_one_message(gbk("图片资源已经提取到") + output, gbk("提示"), 0x40);
    // The doubled separator still leads to the same folder on disk.
    EXPECT_EQ(picx_test::folder_files(folder.file("Img1")).size(), 1u);
}

TEST_F(Run, WithEveryNumberTakenUsesImgAndNeverReplacesAFile) {
    folder.write("app.exe", kPicture + kBitmap);
    // With 1 to 10000 all present the search finds no free number, and the run falls back to plain
    // Img, which may already exist and hold files.
    for (int n = 1; n <= 10000; ++n) mkdir(folder.file("Img" + std::to_string(n)).c_str(), 0777);
    mkdir(folder.file("Img").c_str(), 0777);
    folder.write("Img/Img_2.png", picx_test::text_bytes("kept"));
    click(folder.file("app.exe"), folder.path());
    const std::string output = picx_test::program_path(folder.file("Img"));
    // Of the two pictures the PNG meets the existing Img_2.png and is counted as not written,
    // while the bitmap is still saved: hence 1, with the error icon.
    expect_one_message(gbk("有") + "1" + gbk("个图片未能写入：") + output, gbk("错误"), 0x10);
    EXPECT_EQ(picx_test::read_bytes(folder.file("Img/Img_2.png")), picx_test::text_bytes("kept"));
    EXPECT_EQ(picx_test::read_bytes(folder.file("Img/Img_2.bmp")), kBitmap);
}

TEST_F(Run, SaysWhatWentWrongInsteadOfClaimingSuccess) {
    // A file that cannot be read.
    click(folder.file("missing.exe"), folder.path());
    expect_one_message(gbk("无法读取文件：") + picx_test::program_path(folder.file("missing.exe")), gbk("错误"), 0x10);

    // An output folder that cannot be made: the chosen folder is not there.
    g_shell.messages.clear();
    folder.write("app.exe", kPicture);
    // The folder "gone" is never made, so Img1 cannot be made inside it. The message names the
    // full path that was tried, not the chosen folder.
    click(folder.file("app.exe"), folder.file("gone"));
    expect_one_message(gbk("无法创建文件夹：") + picx_test::program_path(folder.file("gone/Img1")), gbk("错误"), 0x10);
}

}  // namespace
