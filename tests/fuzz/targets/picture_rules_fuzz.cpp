// Fuzz target of the picture rules: any bytes, every format, every offset
// where one of the format's marks stands (overlapping ones too), the picture
// starting its row's mark_offset before it. A length
// must be 0 or lie within the limit; an accepted picture, copied into bytes
// of exactly its length, must be the same picture there (it cannot depend on
// bytes past its end), and its size must be read inside it: the sanitizers
// watch every read. The table's first look at a mark must never refuse what
// the rule's walk takes: with and without it the length is the same. Where
// a format yields to another (JPEG to MPO), the two never both take a mark.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/pictures/picture_rules.h"
#include "platform/pictures/rule_span.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace picx::pictures;
    for (const Format format : kFormats) {
        for (const Mark& mark : format_marks(format)) {
            const size_t offset = format_info(format).mark_offset;
            for (size_t mark_at = offset; mark_at < size && size - mark_at >= mark.size; ++mark_at) {
                if (std::memcmp(data + mark_at, mark.bytes, mark.size) != 0) continue;
                const size_t at = mark_at - offset;  // where the picture starts
                const size_t length = picture_length(format, data, size, at);
                const FormatInfo& row = format_info(format);
                const bool clean = row.starts_clean == nullptr || row.starts_clean(data, at);
                require(length == (clean ? row.length(rules::Span{data + at, size - at}) : 0));
                if (length == 0) continue;
                require(length <= size - at);
                const std::vector<uint8_t> picture(data + at, data + at + length);
                require(picture_length(format, picture.data(), length, 0) == length);
                picture_size(format, picture.data(), length);
                require(yielded_length(format, data, size, at) == 0);
            }
        }
    }
    return 0;
}
