// The extraction of a file, as the image's own code over the runtime's
// commands and steps, on any file: each input becomes a file, the PNG pass,
// the BMP pass and the whole step list (every format's pass and the resource
// table's pictures) run over it into a fresh output folder, and what holds
// for every file must hold here too: every picture is written, every block
// made is released, and only pictures' names are written: Img_<n>.<ext>,
// each an exact stretch of the input, and the resource table's pictures.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/runtime/heap.h"
#include "platform/runtime/run.h"
#include "tests/platform/runtime/bound_image.h"
#include "tests/program/extraction/fixtures.h"

namespace {

using Text = const char*;
using PassFn = int32_t(__attribute__((stdcall))*)(const Text*, const Text*);

[[noreturn]] void broken(const char* pass, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", pass, what.c_str());
    std::abort();
}

bool is_picture_name(const std::string& name, const std::string& extension) {
    if (extension.empty()) {  // any kind: Img_<n>.<its extension>
        const size_t dot = name.rfind('.');
        return dot != std::string::npos && is_picture_name(name, name.substr(dot));
    }
    const std::string prefix = "Img_";
    if (name.size() <= prefix.size() + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
        return false;
    }
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    return number[0] != '0' && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void run_pass(const picx_test::BoundProgram& program, const char* pass, const char* extension,
              const picx_test::TempFolder& folder, const picx_test::Bytes& input) {
    const std::string out = folder.file(std::string("out") + extension);
    if (mkdir(out.c_str(), 0777) != 0) broken(pass, "no output folder");
    const std::string input_path = picx_test::program_path(folder.file("input.bin"));
    const std::string output_path = picx_test::program_path(out);
    Text input_text = input_path.c_str(), output_text = output_path.c_str();
    const size_t blocks = rtlib::live_blocks();
    rtlib::fresh_run();
    const int32_t report = program.routine<PassFn>(pass)(&input_text, &output_text);
    rtlib::fresh_run();  // the run's share of the file's view goes with it
    if (rtlib::live_blocks() != blocks) broken(pass, "blocks left");
    if (report != 0) broken(pass, "reported " + std::to_string(report) + " for a readable file and a fresh folder");
    for (const auto& [name, bytes] : picx_test::folder_files(out)) {
        const bool resource = name.rfind("Icon_", 0) == 0 || name.rfind("Cursor_", 0) == 0 ||
                              name.rfind("Bitmap_", 0) == 0 || name.rfind("Resource_", 0) == 0;
        if (resource && *extension == '\0') continue;  // made from the table: no stretch of the input
        if (!is_picture_name(name, extension)) broken(pass, "wrote " + name);
        if (bytes.empty() || std::search(input.begin(), input.end(), bytes.begin(), bytes.end()) == input.end()) {
            broken(pass, name + " is no stretch of the input");
        }
    }
    std::filesystem::remove_all(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const picx_test::BoundProgram* program = new picx_test::BoundProgram();
    static const picx_test::TempFolder folder;  // one for the process: inputs come by the thousand
    const picx_test::Bytes input(data, data + size);
    folder.write("input.bin", input);
    run_pass(*program, "ExtractPng", ".png", folder, input);
    run_pass(*program, "ExtractBmp", ".bmp", folder, input);
    run_pass(*program, "ExtractFile", "", folder, input);
    return 0;
}
