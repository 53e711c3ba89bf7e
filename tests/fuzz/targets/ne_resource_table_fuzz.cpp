// Fuzz target of the NE resource reader: any bytes as an NE image, read into
// a table and made into picture files. Beyond not crashing (the sanitizers
// watch every read), the table and its pictures must hold what
// checked_resources.h requires, every resource is language 0 (NE has no
// languages), and the padding stays within one unit of the largest shift.
#include <cstdint>

#include "platform/peres/ne_resource_table.h"
#include "tests/fuzz/targets/checked_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace picx::peres;
    picx::pictures::WalkBound work;
    work.limit = 1 << 20;
    auto table = read_ne_resource_table(picx::ByteView(data, size), &work);
    if (!table) return 0;
    fuzzing::require(table.value().padding < (1u << 16));
    fuzzing::require_resources_inside(table.value(), data, size);
    for (const Resource& r : table.value().resources) fuzzing::require(r.language == 0);
    fuzzing::CheckedPictures checked(data, size);
    checked.language_must_be_neutral = true;
    make_resource_pictures(table.value(), checked, &work);
    return 0;
}
