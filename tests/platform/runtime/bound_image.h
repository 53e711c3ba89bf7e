// The real program image, bound by the runtime's own loader, with its routines
// callable from a test by name (through program.map) and a host that records
// what the runtime asks of it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/runtime/host.h"
#include "platform/runtime/program.h"
#include "platform/runtime/units.h"

namespace picx_test {

// Does nothing the runtime asks but record it; DLL commands resolve to
// `dll_functions` by "library!function".
class RecordingHost : public rtlib::Host {
public:
    void open_start_window(rtlib::Units&) override { calls.push_back("open_start_window"); }
    void run(rtlib::Units&) override { calls.push_back("run"); }
    void show_fatal(const std::string& utf8) override;
    uint32_t window_handle(rtlib::Unit&) override { return 0x1234; }
    // Confirms the file dialog with `open_dialog_answer` (a program path), or
    // cancels it when that is empty.
    bool show_open_dialog(rtlib::Units&, rtlib::Unit& dialog) override;
    void* dll_function(const std::string& library, const std::string& function) override;
    // Counts the run's questions; the answer is yes from question
    // `stop_from_question` on (0: never).
    bool stop_requested() override { return ++stop_questions >= stop_from_question && stop_from_question != 0; }
    void picture_recorded(const rtlib::PictureEntry&) override { questions_at_picture.push_back(stop_questions); }

    std::vector<std::string> calls;
    uint64_t stop_questions = 0, stop_from_question = 0;
    std::vector<uint64_t> questions_at_picture;  // stop_questions as each picture was recorded
    std::map<std::string, void*> dll_functions;
    std::string open_dialog_answer;
};

std::vector<uint8_t> program_image_bytes();
// Routine name -> code offset, from program.map.
std::map<std::string, uint32_t> program_routines();

// Binds program.img for the life of the object.
class BoundProgram {
public:
    BoundProgram();
    ~BoundProgram();

    RecordingHost& host() { return *host_; }
    uint32_t address_of(const std::string& routine) const;
    uint32_t offset_of(const std::string& routine) const;  // in the code segment
    template <typename F>
    F routine(const std::string& name) const {
        return reinterpret_cast<F>(static_cast<uintptr_t>(address_of(name)));
    }
    // The bound copy of the constant at a const offset.
    const uint8_t* constant(uint32_t const_offset) const;

private:
    std::vector<uint8_t> image_;
    std::map<std::string, uint32_t> routines_;
    RecordingHost* host_;
};

}  // namespace picx_test
