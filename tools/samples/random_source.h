// The one source of randomness of picx-sample: a SplitMix64 generator, so that
// a seed gives the same file on every machine and with every C++ library (the
// standard distributions are not specified bit for bit).
#pragma once

#include <cstddef>
#include <cstdint>

namespace picx::samples {

class RandomSource {
public:
    explicit RandomSource(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A number in [0, bound); bound 0 gives 0. Bounds below 2^32 take the high
    // half of a 32 x 32-bit product (no 64-bit division on a 32-bit host); the
    // slight bias of either way does not matter for sample files.
    uint64_t below(uint64_t bound) {
        if (bound == 0) return 0;
        if (bound <= 0xFFFFFFFFu) return (uint64_t(uint32_t(next() >> 32)) * bound) >> 32;
        return next() % bound;
    }
    // A number in [low, high], both included.
    int64_t between(int64_t low, int64_t high) { return low + int64_t(below(uint64_t(high - low) + 1)); }
    uint8_t byte() { return uint8_t(next() >> 56); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    // A value in [0, 1).
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

    // An independent generator for one part of the file, so that changing how
    // much one part draws does not shift every part after it.
    RandomSource fork() { return RandomSource(next()); }

private:
    uint64_t state_;
};

}  // namespace picx::samples
