// The window's reasons: every kind of failure has words of the window's own,
// and one the window does not know keeps the system's.
#include <gtest/gtest.h>

#include "platform/hosts/window_texts.h"

namespace rtlib {
namespace {

TEST(WindowTexts, EveryReasonReadsInTheWindowsLanguage) {
    using os::Reason;
    for (Reason r : {Reason::kMissing, Reason::kDenied, Reason::kInUse, Reason::kDiskFull, Reason::kReadOnly,
                     Reason::kIsFolder, Reason::kNotRegular, Reason::kNotFolder, Reason::kIsLink, Reason::kExists,
                     Reason::kTooLong, Reason::kTooLarge, Reason::kChanged}) {
        const std::string line = reason_line(os::failure(r, "English words"));
        EXPECT_EQ(line.rfind("原因：", 0), 0u) << line;
        EXPECT_EQ(line.find("English"), std::string::npos) << line;
    }
    EXPECT_EQ(reason_line(os::failure(Reason::kInUse, "")), "原因：文件正被另一程序使用");
    EXPECT_EQ(reason_line(os::failure(Reason::kOther, "系统的话")), "原因：系统的话");
    EXPECT_EQ(reason_line(os::Failure()), "");
}

// A name picx.exe was started with that it cannot read: the program's words
// for a file it cannot read, the name, and the reason in the window's words
// (a name the system says nothing of counts as missing).
TEST(WindowTexts, AnUnreadableStartNameSaysWhy) {
    using os::Reason;
    EXPECT_EQ(unreadable_start_text("C:\\无.bin", os::failure(Reason::kMissing, "it cannot be found")),
              "无法读取文件：C:\\无.bin\n原因：找不到该文件或文件夹");
    EXPECT_EQ(unreadable_start_text("D:\\a", os::failure(Reason::kDenied, "Access denied")), "无法读取文件：D:\\a\n原因：拒绝访问");
    EXPECT_EQ(unreadable_start_text("x", os::Failure()), "无法读取文件：x\n原因：找不到该文件或文件夹");
}

TEST(WindowTexts, TheSizeRefusalNamesTheSizeAndTheLimit) {
    EXPECT_EQ(size_reason_line(2500000000u, 1887436800u), "原因：文件大小为 2.5 GB，picx 最多能读取 1.8 GB 的文件");
    EXPECT_EQ(size_reason_line(2147483640u, 2147483639u), "原因：文件大小为 2.2 GB，picx 最多能读取 2.1 GB 的文件");
}

// The lines the window adds to the program's last message: the failure that
// made it an error (the latest step's first), a batch's counts and its first
// unreadable file, and a stop's count.
TEST(WindowTexts, TheLastMessageSaysWhyAndHowMany) {
    using os::Reason;
    RunOutcome none;
    EXPECT_EQ(run_message_lines(none, true), "");
    EXPECT_EQ(run_message_lines(none, false), "");

    RunOutcome unreadable;
    unreadable.unreadable = ProgramText("C:\\a.exe");
    unreadable.read_failure = os::failure(Reason::kInUse, "in use");
    EXPECT_EQ(run_message_lines(unreadable, true), "\n原因：文件正被另一程序使用");
    EXPECT_EQ(run_message_lines(unreadable, false), "") << "a message of success gets no reason";
    unreadable.refusal = SizeRefusal{unreadable.unreadable, 2500000000u, 1887436800u};
    EXPECT_EQ(run_message_lines(unreadable, true), "\n原因：文件大小为 2.5 GB，picx 最多能读取 1.8 GB 的文件");

    RunOutcome folder;
    folder.folder_failure = os::failure(Reason::kReadOnly, "read-only");
    EXPECT_EQ(run_message_lines(folder, true), "\n原因：磁盘或文件夹是只读的");

    RunOutcome written_in_part;
    written_in_part.file_read = true;
    written_in_part.folder_failure = os::failure(Reason::kExists, "exists");  // an earlier name, since made
    written_in_part.not_written = 2;
    written_in_part.write_failure = os::failure(Reason::kDiskFull, "full");
    EXPECT_EQ(run_message_lines(written_in_part, true), "\n原因：磁盘空间不足");

    RunOutcome batch;
    batch.batch = true;
    batch.pictures = 7;
    FileOutcome good, empty, locked, huge;
    good.read = empty.read = true;
    good.pictures = 7;
    locked.source = ProgramText("locked.dll");
    locked.read_failure = os::failure(Reason::kInUse, "in use");
    huge.refusal = SizeRefusal{ProgramText("C:\\huge.bin"), 2500000000u, 2100000000u};
    batch.files = {good, empty, locked, huge};
    batch.stopped = true;
    EXPECT_EQ(run_message_lines(batch, false),
              "\n共读取 2 个文件，其中 1 个含有图片，共 7 张图片。"
              "\n2 个文件无法读取，其中有：locked.dll\n原因：文件正被另一程序使用"
              "\n已停止提取：共写入 7 张图片。");

    RunOutcome stub;  // a stub's pictures, from its .mun
    stub.file_read = true;
    stub.pictures = 13;
    stub.from_resource_files = 12;
    EXPECT_EQ(run_message_lines(stub, false), "\n其中 12 张图片来自资源文件。");
    batch.from_resource_files = 5;
    batch.containers_opened = 3;
    EXPECT_EQ(run_message_lines(batch, false),
              "\n共读取 2 个文件，其中 1 个含有图片，共 7 张图片。"
              "\n2 个文件无法读取，其中有：locked.dll\n原因：文件正被另一程序使用"
              "\n其中 5 张图片来自资源文件。\n共打开 3 个压缩包。\n已停止提取：共写入 7 张图片。");

    RunOutcome docx;  // one file's containers, said before the stop
    docx.file_read = true;
    docx.pictures = 4;
    docx.containers_opened = 1;
    EXPECT_EQ(run_message_lines(docx, false), "\n共打开 1 个压缩包。");
}

}  // namespace
}  // namespace rtlib
