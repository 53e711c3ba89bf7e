// picx-image: the developer's tool for program images.
//
//   picx-image dump IMAGE                     prints every piece of the image
//   picx-image run [--runtime RTM] IMAGE [ARG...]
//                                            runs the image through the runtime
//                                            module as the launcher does, the
//                                            program seeing ARG... as its
//                                            command line
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/container.h"
#include "tools/linker/tool_files.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: picx-image dump IMAGE\n"
                 "       picx-image run [--runtime RTLIB.RTM] IMAGE [ARG...]\n");
    return 2;
}

int dump(const std::string& path) {
    picx::Result<std::vector<uint8_t>> bytes = picx::read_whole_file(path);
    if (!bytes) {
        std::fprintf(stderr, "picx-image: %s\n", bytes.error().c_str());
        return 1;
    }
    picx::Result<picx::image::ReadImage> image = picx::image::read_image(picx::ByteView(bytes.value()));
    if (!image) {
        std::fprintf(stderr, "picx-image: %s: %s\n", path.c_str(), image.error().c_str());
        return 1;
    }
    std::fputs(picx::image::dump_image(image.value()).c_str(), stdout);
    return 0;
}

// The runtime beside this tool, as the launcher finds it beside itself.
std::string default_runtime() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "rtlib.rtm";
    std::string path(self, size_t(n));
    return path.substr(0, path.rfind('/') + 1) + "rtlib.rtm";
}

using GetStartRoutine = uint32_t(__attribute__((stdcall)) *)(int32_t);
using StartRoutine = int32_t(__attribute__((stdcall)) *)(const void*);
using SetArguments = void(__attribute__((stdcall)) *)(int32_t, const char* const*);

// The image's bytes placed so that they end where their memory ends: the
// runtime finds how far it may read from the mapping itself (as it does for
// the launcher's data section), and must see exactly the file, not the zeros
// that round a mapping up to whole pages. A page no one may touch follows, so
// that no neighbouring mapping extends the readable stretch.
const void* load_image(const std::string& path) {
    picx::Result<std::vector<uint8_t>> bytes = picx::read_whole_file(path);
    if (!bytes || bytes.value().empty()) {
        std::fprintf(stderr, "picx-image: %s: cannot read the image\n", path.c_str());
        return nullptr;
    }
    const size_t size = bytes.value().size();
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t data_pages = (size + page - 1) / page * page;
    void* mapping = mmap(nullptr, data_pages + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        std::fprintf(stderr, "picx-image: %s: no memory for the image\n", path.c_str());
        return nullptr;
    }
    uint8_t* image = static_cast<uint8_t*>(mapping) + (data_pages - size);
    std::copy(bytes.value().begin(), bytes.value().end(), image);
    if (mprotect(mapping, data_pages, PROT_READ) != 0 ||
        mprotect(static_cast<uint8_t*>(mapping) + data_pages, page, PROT_NONE) != 0) {
        std::fprintf(stderr, "picx-image: %s: cannot protect the image\n", path.c_str());
        return nullptr;
    }
    return image;
}

int run(const std::string& runtime, const std::string& path, const std::vector<const char*>& args) {
    const void* image = load_image(path);
    if (image == nullptr) return 1;
    void* module = dlopen(runtime.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "picx-image: %s\n", dlerror());
        return 1;
    }
    auto get_start = reinterpret_cast<GetStartRoutine>(dlsym(module, "GetStartRoutine"));
    auto set_arguments = reinterpret_cast<SetArguments>(dlsym(module, "RtlibSetArguments"));
    if (get_start == nullptr || set_arguments == nullptr) {
        std::fprintf(stderr, "picx-image: %s is not a runtime module\n", runtime.c_str());
        return 1;
    }
    set_arguments(static_cast<int32_t>(args.size()), args.data());
    auto start = reinterpret_cast<StartRoutine>(static_cast<uintptr_t>(get_start(1000)));
    if (start == nullptr) {
        std::fprintf(stderr, "picx-image: %s cannot serve start protocol 1000\n", runtime.c_str());
        return 1;
    }
    start(image);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string verb = argv[1];
    if (verb == "dump" && argc == 3) return dump(argv[2]);
    if (verb != "run") return usage();
    int i = 2;
    std::string runtime = default_runtime();
    if (std::string(argv[i]) == "--runtime") {
        if (argc < 5) return usage();
        runtime = argv[i + 1];
        i += 2;
    }
    const std::string image = argv[i++];
    std::vector<const char*> args(argv + i, argv + argc);
    return run(runtime, image, args);
}
