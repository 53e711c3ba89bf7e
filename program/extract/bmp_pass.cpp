// The BMP pass. A "BM" starts a picture when the bytes behind it are a
// bitmap's file and info headers (format/bitmap_header.h), each field read
// through the runtime's commands; the picture is then the file size field's
// bytes from its "BM" on, taken from the whole content, so a "BM" inside the
// bitmap's own bytes does not cut it short.
#include "program/extract/passes.h"

#include "format/bitmap_header.h"
#include "program/core/commands.h"

using namespace picx;

namespace {

// The int32 that `count` bytes at a 1-based position of the content hold, as
// the number of `kind`. Kept out of line: the header test reads up to eleven
// fields, and one copy of the reading is enough.
__attribute__((noinline)) int32_t number_at(const ByteSet* content, int32_t position, int32_t count, int32_t kind) {
    ByteSet bytes = BytesMid(content, position, count);
    TypedNumber number;
    BytesToNumber(&bytes, kind, &number);
    ReleaseByteSet(bytes);
    return NumberToInt32(number.low, number.high, number.tag);
}

}  // namespace

IMAGE_ROUTINE int32_t ExtractBmp(const Text* file_name, const Text* output_folder) {
    ByteSet content = ReadFileBytes(file_name);
    if (content == nullptr) return -1;
    const int32_t content_length = byte_set_length(content);
    const ByteSet bmp_mark = &Const_BmpMark;
    ValueArray pieces = SplitBytes(&content, &bmp_mark);
    const int32_t count = ArrayCount(&pieces);

    // The position of the "BM" that piece i follows: piece 1 ends right before
    // the first one, and each mark is two bytes.
    int32_t mark = 1 + byte_set_length(*reinterpret_cast<const ByteSet*>(ArrayElement(&pieces, 1)));
    int32_t not_written = 0;
    ByteSet picture = nullptr;
    // A header field, unsigned, at an offset from the "B" of the current mark.
    const auto field = [&content, &mark](uint32_t offset, uint32_t size) -> uint32_t {
        const int32_t kind = size == 2 ? kKindInt16 : kKindInt32;
        const int32_t value = number_at(&content, mark + int32_t(offset), int32_t(size), kind);
        return size == 2 ? uint32_t(value) & 0xFFFFu : uint32_t(value);
    };
    for (int32_t i = 2; i <= count; ++i) {
        const uint32_t room = uint32_t(content_length - (mark - 1));  // the bytes from the "B" on
        if (bitmap::starts_bitmap(field, room)) {
            assign_byte_set(&picture, BytesMid(&content, mark, int32_t(field(bitmap::kFileSizeAt, 4))));
            if (WritePicture(output_folder, i, Const_BmpExtension, &picture) == 0) ++not_written;
        }
        mark += 2 + byte_set_length(*reinterpret_cast<const ByteSet*>(ArrayElement(&pieces, i)));
    }
    ReleaseByteSet(content);
    ReleaseArray(pieces);
    ReleaseByteSet(picture);
    return not_written;
}
