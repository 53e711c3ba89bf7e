// The window host while a run works; see run_watch_win32.h.
//
// The window stays live: its messages are handled here, between the run's
// steps, and once the run has taken a second its title says how far it has
// come. A click of the close box or Esc asks whether to stop.
#include "platform/hosts/run_watch_win32.h"

#include <algorithm>

#include "platform/hosts/win32_texts.h"
#include "platform/hosts/window_texts.h"
#include "platform/pictures/picture_rules.h"
#include "platform/system/os.h"

namespace rtlib::window {

namespace {

// A run that ends within this long shows nothing new.
constexpr uint64_t kQuietRunMs = 1000;
constexpr uint64_t kTitleEveryMs = 250;
constexpr uint64_t kLookEveryMs = 50;

}  // namespace

void RunWatch::progress(HWND main, const RunProgress& progress) {
    const uint64_t now = os::monotonic_milliseconds();
    if (started_ == 0) started_ = now;
    handle_waiting_messages(main);
    if (now < started_ + kQuietRunMs || now < next_title_ || main == nullptr) return;
    next_title_ = now + kTitleEveryMs;
    if (!title_shown_) title_ = window_text(main);
    title_shown_ = true;
    const unsigned percent =
        progress.bytes_total == 0 ? 100u : unsigned(std::min<uint64_t>(100, progress.bytes_done * 100 / progress.bytes_total));
    const std::string title = progress_title(utf8_from_wide(title_), kind_label(progress.kind), percent,
                                             progress.pictures, progress.files_done, progress.files_total);
    SetWindowTextW(main, wide_from_utf8(title).c_str());
}

// Asked between pictures: the window's messages are looked at now and
// then, so that a stop asked for is heard after the picture written last.
bool RunWatch::stop_requested(HWND main) {
    const uint64_t now = os::monotonic_milliseconds();
    if (!stop_ && now >= next_look_) {
        next_look_ = now + kLookEveryMs;
        handle_waiting_messages(main);
    }
    return stop_;
}

// A format by its table's label; the resource table in the window's words.
const char* RunWatch::kind_label(int32_t kind) {
    picx::pictures::Format format;
    if (picx::pictures::format_of_kind(kind, &format)) return picx::pictures::format_info(format).label;
    return kind == picx::kPictureResources ? "资源" : "";
}

// Messages that came while the run worked: painting, moves, the close box
// and keys. A handler they would start is dropped (see WindowHost::deliver).
void RunWatch::handle_waiting_messages(HWND main) {
    if (main == nullptr || working_) return;
    working_ = true;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(int(message.wParam));
            break;
        }
        if (IsDialogMessageW(main, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    working_ = false;
}

void RunWatch::ask_to_stop(HWND main) {
    if (asking_ || stop_) return;
    asking_ = true;
    const std::wstring caption = title_shown_ ? title_ : window_text(main);
    const int answer = show_message_box(main, wide_from_utf8(kStopQuestion).c_str(), caption.c_str(),
                                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, BoxText::kMessage);
    asking_ = false;
    stop_ = answer == IDYES;
}

void RunWatch::restore_title(HWND main) {
    if (!title_shown_ || main == nullptr) return;
    SetWindowTextW(main, title_.c_str());
    title_shown_ = false;
}

}  // namespace rtlib::window
