// The runtime's heap: malloc with a count of live blocks; see heap.h.
#include "platform/rtlib/heap.h"

#include <cstdlib>

#include "platform/rtlib/program.h"

namespace rtlib {
namespace {

size_t g_live_blocks = 0;
const uint8_t* g_constants_begin = nullptr;
const uint8_t* g_constants_end = nullptr;

}  // namespace

void* try_alloc_block(size_t size) {
    // malloc(0) may return null, which alloc_block would take for exhausted memory and end the
    // program; asking for one byte keeps null meaning failure.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) ++g_live_blocks;
    return block;
}

void* alloc_block(size_t size) {
    void* block = try_alloc_block(size);
    if (block == nullptr) fatal_error(format_message("out of memory: no room for a block of %zu bytes", size));
    return block;
}

void free_block(const void* block) {
    // Leaves before the decrement: try_alloc_block counted neither null nor constants, so counting
    // them down here would skew live_blocks.
    if (block == nullptr || is_constant(block)) return;
    --g_live_blocks;
    std::free(const_cast<void*>(block));
}

void set_constant_range(const void* begin, size_t size) {
    g_constants_begin = static_cast<const uint8_t*>(begin);
    // One past the last byte: with size 16, offset 15 is constant and 16 is not. Until this runs
    // both bounds are null and nothing counts as constant.
    g_constants_end = g_constants_begin + size;
}

bool is_constant(const void* p) {
    const uint8_t* byte = static_cast<const uint8_t*>(p);
    return byte >= g_constants_begin && byte < g_constants_end;
}

size_t live_blocks() { return g_live_blocks; }

}  // namespace rtlib
