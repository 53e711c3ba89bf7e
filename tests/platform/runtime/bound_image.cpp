// The bound program image for runtime tests; see bound_image.h.
#include "tests/platform/runtime/bound_image.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace picx_test {

// Not entered in `calls`: the text goes only to stderr, which is where a death test looks for its
// message.
void RecordingHost::show_fatal(const std::string& utf8) { std::fprintf(stderr, "%s\n", utf8.c_str()); }

bool RecordingHost::show_open_dialog(rtlib::Units&, rtlib::Unit& dialog) {
    calls.push_back("show_open_dialog");
    // A cancelled dialog is still recorded, and its file name property stays as it was.
    if (open_dialog_answer.empty()) return false;
    rtlib::find_property(dialog, rtlib::kPropertyDialogFileName)->text = open_dialog_answer;
    return true;
}

void* RecordingHost::dll_function(const std::string& library, const std::string& function) {
    // The key must match exactly, case included: library "a.dll" and function "F" look up
    // "a.dll!F". An unregistered pair gives null.
    auto it = dll_functions.find(library + "!" + function);
    return it == dll_functions.end() ? nullptr : it->second;
}

std::vector<uint8_t> program_image_bytes() {
    std::ifstream in(PICX_PROGRAM_IMAGE, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", PICX_PROGRAM_IMAGE);
        std::abort();
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, uint32_t> program_routines() {
    std::ifstream in(PICX_PROGRAM_MAP);
    std::map<std::string, uint32_t> routines;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string offset, size, name;
        // The offset is hexadecimal, with or without 0x: "1a40 20 Name" maps Name to 6720. The
        // size is read only to reach the name. Lines with fewer than three fields are skipped, and
        // a repeated name keeps its last offset.
        if (fields >> offset >> size >> name) routines[name] = static_cast<uint32_t>(std::stoul(offset, nullptr, 16));
    }
    return routines;
}

BoundProgram::BoundProgram() : image_(program_image_bytes()), routines_(program_routines()) {
    auto host = std::make_unique<RecordingHost>();
    // Taken before the move below empties `host`; the pointer only borrows what the runtime then
    // owns.
    host_ = host.get();
    rtlib::bind_program(image_.data(), image_.size(), std::move(host));
    // As after start-up: the routine ImageEntry hands the runtime for one
    // file's extraction (the start-up test checks ImageEntry itself).
    rtlib::program().registered_routines[picx::kRoutineExtractFile] = address_of("ExtractFile");
}

// Runs before the members are destroyed, so `image_` outlives the binding.
BoundProgram::~BoundProgram() { rtlib::unbind_program(); }

uint32_t BoundProgram::offset_of(const std::string& routine) const {
    auto it = routines_.find(routine);
    if (it == routines_.end()) {
        std::fprintf(stderr, "program.map has no routine %s\n", routine.c_str());
        std::abort();
    }
    return it->second;
}

uint32_t BoundProgram::address_of(const std::string& routine) const {
    // Reads the currently bound program, so the constructor can call this only after bind_program.
    return rtlib::program().image.code_address(offset_of(routine));
}

const uint8_t* BoundProgram::constant(uint32_t const_offset) const {
    // The offset is not range-checked.
    return rtlib::program().image.const_data + const_offset;
}

}  // namespace picx_test
