// The runtime's heap; see heap.h.
#include "platform/runtime/heap.h"

#include <cstdlib>
#include <iterator>
#include <map>
#include <vector>

#include "platform/system/os.h"
#include "platform/runtime/program.h"

// Regions are the system's pages, which the address sanitizer does not watch
// on its own: what lies beyond a block and what is kept for reuse is marked
// off limits to it.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define OFF_LIMITS(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define IN_USE(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define OFF_LIMITS(p, n) ((void)(p), (void)(n))
#define IN_USE(p, n) ((void)(p), (void)(n))
#endif

namespace rtlib {
namespace {

constexpr size_t kRegionGrain = size_t(1) << 20;
// What may be kept for reuse at most, in address space (only pages that were
// touched cost memory).
constexpr size_t kMostKept = size_t(1) << 30;

struct Region {
    size_t capacity = 0;
    size_t live = 0;  // blocks in it not yet freed
    // A file view: unmapped when freed, never kept.
    bool is_view = false;
    os::View view;
    os::ViewSource source = os::kNoViewSource;
    uint64_t file_offset = 0;  // where view.bytes lie in the file
};

size_t g_live_blocks = 0;
const uint8_t* g_constants_begin = nullptr;
const uint8_t* g_constants_end = nullptr;
std::map<uintptr_t, Region> g_regions;  // by start address: regions in use
std::multimap<size_t, uintptr_t> g_kept;  // by capacity: regions kept for reuse
size_t g_kept_bytes = 0;
std::map<os::ViewSource, size_t> g_source_views;  // open sources: the regions made of each

// Room for a little more than asked, so that the next pass's slightly larger
// block (a split with more pieces, say) still fits the region this one used.
size_t region_capacity(size_t size) {
    const size_t wanted = size + size / 8;
    return (wanted + kRegionGrain - 1) / kRegionGrain * kRegionGrain;
}

uint8_t* take_region(size_t size, size_t blocks) {
    auto kept = g_kept.lower_bound(size);
    uintptr_t start;
    size_t capacity;
    if (kept != g_kept.end()) {
        capacity = kept->first;
        start = kept->second;
        g_kept.erase(kept);
        g_kept_bytes -= capacity;
    } else {
        capacity = region_capacity(size);
        if (capacity < size) return nullptr;  // the size wrapped around
        void* pages = os::map_pages(capacity);
        if (pages == nullptr) {
            release_kept_memory();  // the address space may be what is missing
            pages = os::map_pages(capacity);
            if (pages == nullptr) return nullptr;
        }
        start = reinterpret_cast<uintptr_t>(pages);
    }
    g_regions[start] = Region{capacity, blocks};
    g_live_blocks += blocks;
    uint8_t* region = reinterpret_cast<uint8_t*>(start);
    IN_USE(region, size);
    OFF_LIMITS(region + size, capacity - size);
    return region;
}

// The region a block lies in, or end().
std::map<uintptr_t, Region>::iterator region_of(const void* block) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(block);
    auto it = g_regions.upper_bound(p);
    if (it == g_regions.begin()) return g_regions.end();
    --it;
    return p - it->first < it->second.capacity ? it : g_regions.end();
}

void keep_region(uintptr_t start, size_t capacity) {
    OFF_LIMITS(reinterpret_cast<void*>(start), capacity);
    if (g_kept_bytes + capacity > kMostKept) {
        IN_USE(reinterpret_cast<void*>(start), capacity);
        os::unmap_pages(reinterpret_cast<void*>(start), capacity);
        return;
    }
    g_kept.emplace(capacity, start);
    g_kept_bytes += capacity;
}

}  // namespace

void* try_alloc_block(size_t size) {
    if (size >= kLargeBlock) return take_region(size, 1);
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) ++g_live_blocks;
    return block;
}

void* alloc_block(size_t size) {
    void* block = try_alloc_block(size);
    if (block == nullptr) out_of_memory();
    return block;
}

// A group always gets a region, whatever its size: free_block tells its
// members from malloc's blocks by the region they lie in.
uint8_t* alloc_block_group(size_t total, size_t count) {
    uint8_t* group = take_region(total == 0 ? 1 : total, count);
    if (group == nullptr) out_of_memory();
    return group;
}

void adopt_view(const os::View& view, os::ViewSource source, uint64_t file_offset, size_t blocks) {
    Region region;
    region.capacity = view.mapping_size;
    region.live = blocks;
    region.is_view = true;
    region.view = view;
    region.source = source;
    region.file_offset = file_offset;
    g_regions[reinterpret_cast<uintptr_t>(view.mapping)] = region;
    ++g_source_views[source];
    g_live_blocks += blocks;
}

bool view_of(const uint8_t* bytes, os::ViewSource* source, uint64_t* file_offset) {
    auto region = region_of(bytes);
    if (region == g_regions.end() || !region->second.is_view) return false;
    const Region& r = region->second;
    if (bytes < r.view.bytes) return false;  // the header room before the file's bytes
    *source = r.source;
    *file_offset = r.file_offset + static_cast<uint64_t>(bytes - r.view.bytes);
    return true;
}

void share_block(const void* block) {
    auto region = region_of(block);
    if (region == g_regions.end()) fatal_error("share_block: the block is no region's");
    ++region->second.live;
    ++g_live_blocks;
}

void free_block(const void* block) {
    if (block == nullptr || is_constant(block)) return;
    --g_live_blocks;
    auto region = g_regions.end();
    if (!g_regions.empty()) region = region_of(block);
    if (region == g_regions.end()) {
        std::free(const_cast<void*>(block));
        return;
    }
    if (--region->second.live == 0) {
        const Region& r = region->second;
        if (r.is_view) {
            os::unmap_view(r.view);
            auto source = g_source_views.find(r.source);
            if (--source->second == 0) {
                os::close_view_source(r.source);
                g_source_views.erase(source);
            }
        } else {
            keep_region(region->first, r.capacity);
        }
        g_regions.erase(region);
    }
}

void release_kept_memory() {
    for (const auto& [capacity, start] : g_kept) {
        IN_USE(reinterpret_cast<void*>(start), capacity);  // the next mapping there starts clean
        os::unmap_pages(reinterpret_cast<void*>(start), capacity);
    }
    g_kept.clear();
    g_kept_bytes = 0;
}

void set_constant_range(const void* begin, size_t size) {
    g_constants_begin = static_cast<const uint8_t*>(begin);
    g_constants_end = g_constants_begin + size;
}

bool is_constant(const void* p) {
    const uint8_t* byte = static_cast<const uint8_t*>(p);
    return byte >= g_constants_begin && byte < g_constants_end;
}

size_t live_blocks() { return g_live_blocks; }

}  // namespace rtlib
