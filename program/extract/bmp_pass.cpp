// The BMP pass. A "BM" starts a picture when the bytes behind it are a
// bitmap's file and info headers, by the runtime's BMP rule (PictureLength);
// the picture is then the file size field's bytes from its "BM" on. A "BM"
// inside the bitmap written last starts none of its own, however its bytes
// look; every mark still counts as a piece.
#include "program/extract/passes.h"

#include "program/core/commands.h"

using namespace picx;

IMAGE_ROUTINE int32_t ExtractBmp(const Text* file_name, const Text* output_folder) {
    ByteSet content = ReadFileBytes(file_name);
    if (content == nullptr) return -1;
    const ByteSet bmp_mark = &Const_BmpMark;
    int32_t not_written = 0;
    int32_t piece = 1;
    int32_t picture_end = 0;  // the position after the picture written last
    for (int32_t mark = FindBytesFrom(&content, &bmp_mark, 1); mark != -1; mark = FindBytesFrom(&content, &bmp_mark, mark + 2)) {
        ++piece;
        if (mark < picture_end) continue;
        const int32_t length = PictureLength(kPictureBmp, &content, mark);
        if (length == 0) continue;
        picture_end = mark + length;
        if (WritePicture(output_folder, piece, kPictureBmp, &content, mark, length) == 0) ++not_written;
    }
    ReleaseByteSet(content);
    return not_written;
}
