// The ISO boxes that JP2, HEIF, AVIF and JPEG XL are made of (see
// picture_rules.h): a size, a type of four printable characters, a 64-bit
// size where the 32-bit one is 1, and a box that runs to the end where it is 0.
#include "platform/pictures/rule_span.h"

namespace picx::pictures::rules {

bool read_box(Span b, size_t at, size_t end, Box* box) {
    if (end > b.size) end = b.size;
    if (!b.step() || at > end || end - at < 8 || !b.printable_id(at + 4)) return false;
    const uint32_t size = b.be32(at);
    box->at = at;
    box->to_the_end = false;
    if (size == 1) {
        if (end - at < 16) return false;
        const uint64_t large = (uint64_t(b.be32(at + 8)) << 32) | b.be32(at + 12);
        if (large < 16 || large > end - at) return false;
        box->data = at + 16;
        box->end = at + size_t(large);
        return true;
    }
    box->data = at + 8;
    if (size == 0) {
        box->to_the_end = true;
        box->end = end;
        return true;
    }
    if (size < 8 || size > end - at) return false;
    box->end = at + size;
    return true;
}

}  // namespace picx::pictures::rules
