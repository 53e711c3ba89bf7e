// The live views' address ranges; see view_registry.h.
#include "platform/system/view_registry.h"

#include <cstdint>
#include <map>

namespace rtlib::os {

namespace {

std::map<uintptr_t, size_t>& views() {
    static std::map<uintptr_t, size_t> ranges;
    return ranges;
}

}  // namespace

void add_view_range(const void* start, size_t size) { views()[reinterpret_cast<uintptr_t>(start)] = size; }

void remove_view_range(const void* start) { views().erase(reinterpret_cast<uintptr_t>(start)); }

bool in_view_range(const void* address) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    // upper_bound gives the first range that starts after the address, so the one before it is the
    // only candidate. With start 0x1000 and size 0x2000, 0x2FFF is inside and 0x3000 is not.
    auto it = views().upper_bound(a);
    if (it == views().begin()) return false;
    --it;
    return a - it->first < it->second;
}

}  // namespace rtlib::os
