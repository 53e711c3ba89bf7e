// The BMP pass. A "BM" starts a picture when the bytes behind it are a
// bitmap's file and info headers (format/bitmap_header.h), each field read
// through the runtime's commands; the picture is then the file size field's
// bytes from its "BM" on, so a "BM" inside the bitmap's own bytes does not
// cut it short.
#include "program/extract/passes.h"

#include "format/bitmap_header.h"
#include "program/core/commands.h"

using namespace picx;

IMAGE_ROUTINE int32_t ExtractBmp(const Text* file_name, const Text* output_folder) {
    ByteSet content = ReadFileBytes(file_name);
    if (content == nullptr) return -1;
    const int32_t content_length = byte_set_length(content);
    const ByteSet bmp_mark = &Const_BmpMark;
    int32_t not_written = 0;
    int32_t piece = 1;
    for (int32_t mark = FindBytesFrom(&content, &bmp_mark, 1); mark != -1; mark = FindBytesFrom(&content, &bmp_mark, mark + 2)) {
        ++piece;
        // A header field, unsigned, at an offset from the "B" of the mark.
        const auto field = [&content, mark](uint32_t offset, uint32_t size) -> uint32_t {
            return FieldAt(&content, mark + int32_t(offset), int32_t(size), 0);
        };
        const uint32_t room = uint32_t(content_length - (mark - 1));  // the bytes from the "B" on
        if (!bitmap::starts_bitmap(field, room)) continue;
        const int32_t size = int32_t(field(bitmap::kFileSizeAt, 4));
        if (WritePicture(output_folder, piece, Const_BmpExtension, &content, mark, size) == 0) ++not_written;
    }
    ReleaseByteSet(content);
    return not_written;
}
