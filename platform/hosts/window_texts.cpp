// The window's texts; see window_texts.h.
#include "platform/hosts/window_texts.h"

#include <cmath>

#include "format/bytes.h"

namespace rtlib {

// Turns failures, counts and progress figures into the Chinese UTF-8 sentences the window shows.
// The functions keep no state: each one builds a new string from its arguments. run_message_lines
// puts the end-of-run text together from reason_line, size_reason_line and stopped_line, dropping
// those that come back empty; the other texts stand alone.
const char kErrorCaption[] = "错误";
const char kStopQuestion[] = "是否停止提取？";
const char kOutOfMemoryText[] = "内存不足，无法继续。\n原因：这个文件需要的内存超出了 picx 能使用的范围。";

const char kInternalErrorText[] = "picx 遇到了无法恢复的内部错误，必须关闭。\n已写入的图片都是完整的。";

std::string unreadable_start_text(const std::string& utf8_name, const os::Failure& why) {
    // The program's own words for a file it cannot read, then the reason.
    const std::string reason = reason_line(why ? why : os::failure(os::Reason::kMissing, ""));
    return "无法读取文件：" + utf8_name + "\n" + reason;
}

std::string uncarried_path_text(size_t mapped_codes) {
    return picx::format_message("无法使用这个路径：本次运行的路径中已有超过 %zu 个代码页 936 没有的字符。\n"
                                "请重新启动 picx 后再选择。",
                                mapped_codes);
}

std::string folder_too_long_text(const std::string& utf8_path, size_t bytes, size_t room) {
    // The sentence gives the limit before the path's own length, so room is passed ahead of bytes,
    // the reverse of the parameter order.
    return picx::format_message("无法使用这个文件夹：“%s”的路径太长。\n原因：路径最多能占 %zu 个字节，这个路径占 %zu 个字节",
                                utf8_path.c_str(), room, bytes);
}

// kNone gives an empty string, which run_message_lines skips. A null text after the switch means
// no wording was chosen here, and failure.text is used instead.
std::string reason_line(const os::Failure& failure) {
    using os::Reason;
    const char* text = nullptr;
    switch (failure.reason) {
        case Reason::kNone: return std::string();
        case Reason::kMissing: text = "找不到该文件或文件夹"; break;
        case Reason::kDenied: text = "拒绝访问"; break;
        case Reason::kInUse: text = "文件正被另一程序使用"; break;
        case Reason::kDiskFull: text = "磁盘空间不足"; break;
        case Reason::kReadOnly: text = "磁盘或文件夹是只读的"; break;
        case Reason::kIsFolder: text = "这是一个文件夹，不是文件"; break;
        case Reason::kNotRegular: text = "这不是普通文件"; break;
        case Reason::kNotFolder: text = "这是一个文件，不是文件夹"; break;
        case Reason::kIsLink: text = "这是一个链接，不是真正的文件夹"; break;
        case Reason::kExists: text = "该名称已被占用"; break;
        case Reason::kTooLong: text = "名称或路径太长"; break;
        case Reason::kTooLarge: text = "文件太大，内存容纳不下"; break;
        case Reason::kChanged: text = "读取时文件被另一程序更改或截短"; break;
        case Reason::kOther: break;
    }
    return std::string("原因：") + (text != nullptr ? std::string(text) : failure.text);
}

std::string size_reason_line(uint64_t size, uint64_t limit) {
    // Dividing by 1e8 counts tenths of a decimal GB, which are rounded and then scaled back. The
    // opposite roundings keep a near miss readable: a size of 2,150,000,000 against a limit of
    // 2,140,000,000 gives 2.2 and 2.1, where ordinary rounding could show equal figures.
    return picx::format_message("原因：文件大小为 %.1f GB，picx 最多能读取 %.1f GB 的文件", std::ceil(double(size) / 1e8) / 10,
                                std::floor(double(limit) / 1e8) / 10);
}

std::string run_message_lines(const RunOutcome& outcome, bool error_message) {
    std::string lines;
    const auto add = [&lines](const std::string& line) {
        if (!line.empty()) lines += "\n" + line;
    };
    if (error_message) {
        if (outcome.not_written > 0 && outcome.write_failure) {
            add(reason_line(outcome.write_failure));
        } else if (outcome.refusal) {
            add(size_reason_line(outcome.refusal.size, outcome.refusal.limit));
        } else if (!outcome.unreadable.empty()) {
            add(reason_line(outcome.read_failure));
        } else if (outcome.folder_failure) {
            add(reason_line(outcome.folder_failure));
        }
    }
    if (outcome.batch) {
        uint64_t read = 0, with_pictures = 0, unreadable = 0;
        const FileOutcome* first_unreadable = nullptr;
        for (const FileOutcome& file : outcome.files) {
            if (file.read) {
                ++read;
                if (file.pictures > 0) ++with_pictures;
            } else if (unreadable++ == 0) {
                first_unreadable = &file;
            }
        }
        add(picx::format_message("共读取 %llu 个文件，其中 %llu 个含有图片，共 %llu 张图片。", static_cast<unsigned long long>(read),
                                 static_cast<unsigned long long>(with_pictures),
                                 static_cast<unsigned long long>(outcome.pictures)));
        if (first_unreadable != nullptr) {
            add(picx::format_message("%llu 个文件无法读取，其中有：%s", static_cast<unsigned long long>(unreadable),
                                     text::utf8(first_unreadable->source).c_str()));
            add(first_unreadable->refusal ? size_reason_line(first_unreadable->refusal.size, first_unreadable->refusal.limit)
                                          : reason_line(first_unreadable->read_failure));
        }
    }
    if (outcome.from_resource_files > 0) {
        add(picx::format_message("其中 %llu 张图片来自资源文件。", static_cast<unsigned long long>(outcome.from_resource_files)));
    }
    if (outcome.containers_opened > 0) {
        add(picx::format_message("共打开 %llu 个压缩包。", static_cast<unsigned long long>(outcome.containers_opened)));
    }
    if (outcome.stopped) add(stopped_line(outcome.pictures));
    return lines;
}

std::string stopped_line(uint64_t pictures) {
    // The cast matches %llu on platforms where uint64_t is unsigned long.
    return picx::format_message("已停止提取：共写入 %llu 张图片。", static_cast<unsigned long long>(pictures));
}

std::string progress_title(const std::string& title, const char* kind, unsigned percent, uint64_t pictures,
                           uint64_t files_done, uint64_t files_total) {
    std::string text = title + " — ";
    if (files_total > 1) {
        // files_done counts finished files, so the current one is the next: 2 done of 5 shows 3/5.
        // It must stay below files_total.
        text += picx::format_message("第 %llu/%llu 个文件，", static_cast<unsigned long long>(files_done + 1),
                                     static_cast<unsigned long long>(files_total));
    }
    text += picx::format_message("正在查找 %s：%u%%，已写入 %llu 张图片", kind, percent, static_cast<unsigned long long>(pictures));
    return text;
}

}  // namespace rtlib
