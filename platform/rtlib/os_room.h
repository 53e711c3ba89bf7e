// What both system layers share for os::largest_room: from the free gaps of
// the address space to the largest size of which `count` regions fit.
#pragma once

#include <cstdint>
#include <vector>

namespace rtlib::os {

// Each region lies in one gap; a gap of g holds g / size regions of `size`.
// Regions are rounded up to whole 64 KiB, the coarsest placement a system
// here has.
inline uint64_t largest_room_in(const std::vector<uint64_t>& gaps, unsigned count) {
    constexpr uint64_t kGrain = 64 * 1024;
    auto fits = [&](uint64_t size) {
        const uint64_t rounded = (size + kGrain - 1) / kGrain * kGrain;
        uint64_t regions = 0;
        for (uint64_t gap : gaps) regions += gap / rounded;
        return regions >= count;
    };
    uint64_t low = 0, high = 0;
    for (uint64_t gap : gaps) high = gap > high ? gap : high;
    while (low < high) {  // the largest size that fits
        const uint64_t mid = low + (high - low + 1) / 2;
        if (fits(mid)) low = mid;
        else high = mid - 1;
    }
    return low;
}

}  // namespace rtlib::os
