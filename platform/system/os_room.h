// What both system layers share for os::largest_room: the largest size of
// which `count` regions can be reserved now, found by reserving them (the
// system's own account of its free address space is not what it hands out:
// Wine, for one, keeps areas of its own that it gives to programs).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtlib::os {

// `reserve(size)` takes address space without memory (null when there is
// none), `release(p, size)` gives it back.
template <typename Reserve, typename Release>
uint64_t largest_room_by(unsigned count, Reserve reserve, Release release) {
    constexpr uint64_t kGrain = 64 * 1024;  // the coarsest placement of a system here
    constexpr unsigned kMostRegions = 8;
    if (count == 0 || count > kMostRegions) return 0;
    auto fits = [&](uint64_t size) {
        void* taken[kMostRegions] = {};
        unsigned n = 0;
        while (n < count && (taken[n] = reserve(static_cast<size_t>(size))) != nullptr) ++n;
        for (unsigned i = 0; i < n; ++i) release(taken[i], static_cast<size_t>(size));
        return n == count;
    };
    uint64_t low = 0, high = ((uint64_t(1) << (8 * sizeof(void*))) / count) / kGrain;  // in grains
    while (low < high) {  // the most grains that fit
        const uint64_t mid = low + (high - low + 1) / 2;
        if (fits(mid * kGrain)) low = mid;
        else high = mid - 1;
    }
    return low * kGrain;
}

}  // namespace rtlib::os
