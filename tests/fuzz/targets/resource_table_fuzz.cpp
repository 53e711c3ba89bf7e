// Fuzz target of the resource reader: any bytes as a PE image, read into a
// table and made into picture files. Beyond not crashing (the sanitizers
// watch every read), each resource must lie inside the input and each file
// name must be a plain name.
#include <cstdint>
#include <cstdlib>

#include "platform/peres/resource_pictures.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace picx::peres;
    auto table = read_resource_table(picx::ByteView(data, size));
    if (!table) return 0;
    for (const Resource& r : table.value().resources) {
        require(r.bytes.size == 0 || (r.bytes.data >= data && r.bytes.size <= size && r.bytes.data - data <= ptrdiff_t(size - r.bytes.size)));
        require(r.bytes.size == 0 || r.file_offset == uint64_t(r.bytes.data - data));
    }
    const ResourcePictures pictures = resource_pictures(table.value());
    for (const ResourcePicture& p : pictures.pictures) {
        // Resource_<type>_<name>_<language>_<number>.<ext> at the longest.
        require(!p.file_name.empty() && p.file_name.size() <= 2 * kSafeNameLength + 40);
        require(p.file_name[0] != '.');
        for (const char c : p.file_name) require(c != '/' && c != '\\' && c != ':' && c != '\0');
    }
    return 0;
}
