// picx-link: links the image code's objects with the picx program description
// into program.img and writes the routine map beside it.
//
//   picx-link --web-address URL --output program.img --map program.map OBJECT...
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/container.h"
#include "tools/linker/linker.h"
#include "tools/description/picx_program.h"
#include "tools/linker/tool_files.h"

namespace {

// Exit status 2 marks a bad command line; failures in reading, linking or writing give 1.
int usage() {
    std::fprintf(stderr, "usage: picx-link --web-address URL --output IMAGE --map MAP OBJECT...\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "picx-link: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string web_address, output, map;
    std::vector<std::string> object_paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option in last place has no value, so it misses its own branch and reaches the "--"
        // test: a trailing "--map" ends in usage() instead of reading past argv.
        const bool has_value = i + 1 < argc;
        if (arg == "--web-address" && has_value) web_address = argv[++i];
        else if (arg == "--output" && has_value) output = argv[++i];
        else if (arg == "--map" && has_value) map = argv[++i];
        else if (arg.rfind("--", 0) == 0) return usage();
        else object_paths.push_back(arg);
    }
    // An option given an empty string counts as missing.
    if (web_address.empty() || output.empty() || map.empty() || object_paths.empty()) return usage();

    picx::Result<picx::image::ProgramDescription> program = picx::image::picx_program(web_address);
    if (!program) return fail(program.error());

    // Command-line order matters: link_image lays code out in this order and keeps the first copy
    // of each COMDAT group. The path becomes the object's name in error lines.
    std::vector<picx::image::ObjectFile> objects;
    for (const std::string& path : object_paths) {
        picx::Result<std::vector<uint8_t>> bytes = picx::read_whole_file(path);
        if (!bytes) return fail(bytes.error());
        objects.push_back({path, bytes.take()});
    }

    picx::Result<picx::image::LinkedImage> linked = picx::image::link_image(program.value(), objects);
    if (!linked) {
        // The error may hold several lines, each already naming its object, so it is printed
        // without the prefix fail() would put on the first alone.
        std::fprintf(stderr, "%s\n", linked.error().c_str());
        return 1;
    }

    // Reached only after a link without errors, so a failed one leaves existing output files
    // untouched.
    const std::vector<uint8_t> image = picx::image::write_image(linked.value().image);
    const std::string map_text = picx::image::format_routine_map(linked.value().routines);
    picx::Result<bool> wrote = picx::write_whole_file(output, image);
    if (!wrote) return fail(wrote.error());
    wrote = picx::write_whole_file(map, std::vector<uint8_t>(map_text.begin(), map_text.end()));
    if (!wrote) return fail(wrote.error());
    return 0;
}
