// The program image container on any bytes: the tools' reader and dump, and
// the runtime's own validation and binding (which must refuse, not crash on,
// anything it cannot use).
#include <cstdint>
#include <cstdlib>

#include "format/container.h"
#include "platform/runtime/helper_table.h"
#include "platform/runtime/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const picx::ByteView bytes(data, size);
    picx::Result<picx::image::ReadImage> image = picx::image::read_image(bytes);
    if (image) {
        const std::string dump = picx::image::dump_image(image.value());
        if (dump.empty()) std::abort();
    }
    picx::Result<rtlib::BoundImage> bound = rtlib::bind_image(bytes, rtlib::helper_table());
    if (bound) {
        if (!image) std::abort();  // the runtime never takes what the reader refuses
        rtlib::release_image(bound.value());
    }
    return 0;
}
