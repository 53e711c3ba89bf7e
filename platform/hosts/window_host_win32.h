// The window host's class, shared by the files that make it up; private to
// them (the hosts' own interface is host_win32.h). Its members are grouped by
// the file that defines them:
//   host_win32.cpp             the window, its controls, the message loop, the
//                              keyboard and the link
//   run_watch_win32.cpp        while a run works: its progress in the title, the
//                              stop question (RunWatch)
//   window_commands_win32.cpp  the DLL commands' stand-ins, the file dialog, and
//                              the late binding of comdlg32 and ole32
// The message host (message_host_win32.cpp) shares only the program's texts.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/hosts/run_watch_win32.h"
#include "platform/hosts/win32_texts.h"
#include "platform/runtime/host.h"
#include "platform/runtime/run.h"
#include "platform/runtime/units.h"

namespace rtlib::window {

namespace ui = picx::ui;

// A program text (GBK with this run's mapped codes) for the wide functions.
std::wstring program_wide(const std::string& program);

// A unit's text, as the form gives it.
std::wstring form_text(Unit& unit);

// OleInitialize and OleUninitialize of ole32, which is loaded on first use
// (window_commands_win32.cpp).
HRESULT ole_initialize();
void ole_uninitialize();

// A drawn unit and what the host made of it.
struct Control {
    Unit* unit = nullptr;
    HWND window = nullptr;
    COLORREF text_colour = 0;
    COLORREF background = 0;
    HBRUSH brush = nullptr;  // the background's; owned when the label has a colour of its own
    bool owns_brush = false;
    bool clickable = false;  // a label that binds the click event: a link
    std::wstring shown;      // the text last put into the control
    WNDPROC system_procedure = nullptr;  // a link's, which the host's own comes before
};

class WindowHost;
// The one window host, for the window procedures and the DLL commands' stand-ins.
extern WindowHost* g_host;

class WindowHost final : public Host {
public:
    // --- host_win32.cpp ------------------------------------------------------
    explicit WindowHost(const std::vector<std::string>& start_paths);
    ~WindowHost() override;
    void open_start_window(Units& units) override;
    void run(Units&) override;
    void show_fatal(const std::string& utf8) override;
    void show_out_of_memory() override;
    uint32_t window_handle(Unit& unit) override;
    void property_written(Unit& unit, int32_t property) override;
    void property_reading(Unit& unit, int32_t property) override;

    // --- window_commands_win32.cpp -------------------------------------------
    bool show_open_dialog(Units&, Unit& dialog) override;
    void* dll_function(const std::string& library, const std::string& function) override;

    // --- run_watch_win32.cpp -------------------------------------------------
    void run_progress(const RunProgress& progress) override { run_.progress(main_, progress); }
    bool stop_requested() override { return run_.stop_requested(main_); }

private:
    // --- host_win32.cpp ------------------------------------------------------
    static HINSTANCE module();
    void error_box(const std::string& utf8);
    void register_window_class();
    static BOOL CALLBACK first_icon_group(HMODULE file, LPCWSTR, LPWSTR name, LONG_PTR context);
    HFONT message_font();
    HFONT font_of(const std::optional<ui::LogFont>& font);
    void create_control(Unit& unit, int id);
    void start_run();
    Control* control_of(HWND window);
    void open_link(Control& link);
    static RECT text_extent(HWND label);
    static LRESULT CALLBACK link_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    void deliver(Unit& unit, int32_t event, const uint32_t* args, int32_t count, const RunOptions& options = RunOptions());
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l);

    // --- window_commands_win32.cpp -------------------------------------------
    void refuse(const std::string& utf8, const std::string& window_utf8);
    bool carried_path(const std::wstring& chosen, std::string* path);
    static int RTLIB_CALLED_FROM_IMAGE message_box(HWND owner, const char* text, const char* caption, UINT style);
    static void* RTLIB_CALLED_FROM_IMAGE browse_for_folder(BROWSEINFOA* info);
    void* choose_folder(BROWSEINFOA* info);
    static BOOL RTLIB_CALLED_FROM_IMAGE path_from_item_list(PCIDLIST_ABSOLUTE items, char* buffer);
    BOOL folder_path(PCIDLIST_ABSOLUTE items, char* buffer);
    void release_item_lists();

    Units* units_ = nullptr;
    HWND main_ = nullptr;
    HWND focus_ = nullptr;
    std::vector<Control> controls_;
    HFONT default_font_ = nullptr;
    CaptionText caption_;  // the main window's
    std::vector<HFONT> fonts_;  // owned
    COLORREF window_background_ = 0;
    HBRUSH window_brush_ = nullptr;
    bool owns_window_brush_ = false;
    bool com_ready_ = false;
    bool in_handler_ = false;
    RunWatch run_;  // of the handler now running
    const std::wstring error_caption_, out_of_memory_text_;
    std::string start_file_;  // the file to start the run with, as a program path
    RunOptions start_options_;  // and the inputs of its run (several make a batch)
    std::vector<void*> item_lists_;  // from the folder dialog, released after the handler
};

}  // namespace rtlib::window
