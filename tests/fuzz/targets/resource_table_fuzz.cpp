// Fuzz target of the resource reader: any bytes as a PE image, read into a
// table and made into picture files. Beyond not crashing (the sanitizers
// watch every read), the table and its pictures must hold what
// checked_resources.h requires.
#include <cstdint>

#include "tests/fuzz/targets/checked_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace picx::peres;
    auto table = read_resource_table(picx::ByteView(data, size));
    if (!table) return 0;
    fuzzing::require_resources_inside(table.value(), data, size);
    fuzzing::CheckedPictures checked(data, size);
    make_resource_pictures(table.value(), checked);
    return 0;
}
