// The BMP pass. After each "BM" stands, if a bitmap begins there, its file
// header: the file's total size at offsets 2..5, and (in every info header of
// 40 bytes or more) the bits per pixel at offsets 28..29. The bit count is the
// only test against chance occurrences of "BM"; a picture is then the size
// bytes of the file from its "BM" on, taken from the whole content, so a "BM"
// inside the bitmap's own bytes does not cut it short.
#include "program/extract/passes.h"

#include "program/core/commands.h"

using namespace picx;

namespace {

// The int32 that `count` bytes at a 1-based position of the content hold, as
// the number of `kind`.
int32_t number_at(const ByteSet* content, int32_t position, int32_t count, int32_t kind) {
    ByteSet bytes = BytesMid(content, position, count);
    TypedNumber number;
    BytesToNumber(&bytes, kind, &number);
    ReleaseByteSet(bytes);
    return NumberToInt32(number.low, number.high, number.tag);
}

// Bit counts of real bitmaps: 1, 4 and 32 are not among them, and neither is
// 0 (compressed bitmaps); 256 is taken everywhere a picture can stand.
bool accepted_bit_count(int32_t bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 48 || bits == 64 || bits == 128 || bits == 256;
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
    for (int32_t i = 2; i <= count; ++i) {
        const int32_t size = number_at(&content, mark + 2, 4, kKindInt32);
        const int32_t bits = number_at(&content, mark + 28, 2, kKindInt16);
        // The fields read must lie inside the picture (size 30 and more), and
        // the picture inside the file.
        const int32_t room = content_length - (mark - 1);
        if (accepted_bit_count(bits) && size >= 30 && size <= room) {
            assign_byte_set(&picture, BytesMid(&content, mark, size));
            if (WritePicture(output_folder, i, Const_BmpExtension, &picture) == 0) ++not_written;
        }
        mark += 2 + byte_set_length(*reinterpret_cast<const ByteSet*>(ArrayElement(&pieces, i)));
    }
    ReleaseByteSet(content);
    ReleaseArray(pieces);
    ReleaseByteSet(picture);
    return not_written;
}
