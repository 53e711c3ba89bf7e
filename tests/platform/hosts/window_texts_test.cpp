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

TEST(WindowTexts, TheSizeRefusalNamesTheSizeAndTheLimit) {
    EXPECT_EQ(size_reason_line(2500000000u, 1887436800u), "原因：文件大小为 2.5 GB，picx 最多能读取 1.8 GB 的文件");
    EXPECT_EQ(size_reason_line(2147483640u, 2147483639u), "原因：文件大小为 2.2 GB，picx 最多能读取 2.1 GB 的文件");
}

}  // namespace
}  // namespace rtlib
