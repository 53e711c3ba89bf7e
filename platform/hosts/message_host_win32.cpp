// The message host: a start of picx.exe that shows no window and runs
// nothing, only says something (help, the version, a wrong command line, a
// name that is nothing) in one message box and ends with a status; see
// host_win32.h.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/hosts/host_win32.h"
#include "platform/hosts/win32_texts.h"
#include "platform/hosts/window_host_win32.h"
#include "platform/hosts/window_texts.h"
#include "platform/runtime/program.h"
#include "platform/runtime/units.h"
#include "platform/system/os.h"

namespace rtlib {

namespace {

using window::form_text;

// A start that shows no window: one message box with `text`, captioned with
// the window's title, and the status when it is answered. The text goes to
// standard error (standard output for a status of 0) too, where there is one.
// An error the window words apart has its own box text, captioned 错误.
class MessageHost final : public Host {
public:
    MessageHost(const std::string& utf8, BoxText kind, int status) : text_(utf8), kind_(kind), status_(status) {}
    MessageHost(const std::string& utf8, const std::string& box_utf8, int status)
        : text_(utf8), box_text_(box_utf8), kind_(BoxText::kMessage), status_(status), error_caption_(true) {}

    void open_start_window(Units& units) override {
        if (error_caption_) {
            caption_ = wide_from_utf8(kErrorCaption);
        } else if (Unit* window = units.window_unit()) {
            caption_ = form_text(*window);
        }
    }

    void run(Units&) override {
        status_ == kExitNormal ? os::write_output(text_) : os::write_error(text_);
        std::string shown = box_text_.empty() ? text_ : box_text_;
        while (!shown.empty() && shown.back() == '\n') shown.pop_back();
        show_message_box(nullptr, wide_from_utf8(shown).c_str(), caption_.c_str(),
                         MB_OK | (status_ == kExitNormal ? MB_ICONINFORMATION : MB_ICONERROR), kind_);
    }

    void show_fatal(const std::string& utf8) override {
        os::write_error(utf8 + "\n");
        show_message_box(nullptr, wide_from_utf8(utf8).c_str(), caption_.c_str(), MB_OK | MB_ICONERROR, BoxText::kMessage);
    }

    uint32_t window_handle(Unit&) override { return 0; }
    bool show_open_dialog(Units&, Unit&) override { return false; }
    void* dll_function(const std::string&, const std::string&) override { return nullptr; }
    int exit_status() override { return status_; }

private:
    std::string text_;
    std::string box_text_;  // empty: the box shows `text_`
    BoxText kind_;
    int status_;
    bool error_caption_ = false;
    std::wstring caption_ = L"picx";  // until the window's title is known
};

}  // namespace

std::unique_ptr<Host> make_message_host(const std::string& utf8, bool console_text, int status) {
    return std::make_unique<MessageHost>(utf8, console_text ? BoxText::kConsole : BoxText::kMessage, status);
}

std::unique_ptr<Host> make_error_host(const std::string& stream_utf8, const std::string& box_utf8, int status) {
    return std::make_unique<MessageHost>(stream_utf8, box_utf8, status);
}

}  // namespace rtlib
