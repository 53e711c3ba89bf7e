// The PNG pass. A picture starts at the PNG signature with the IHDR chunk's
// header (the head mark) and runs along its chunks to the end of the first
// IEND chunk, by the runtime's PNG rule (PictureLength). A head mark inside
// the picture written last starts none of its own: a PNG that keeps a
// preview PNG in a private chunk is written whole, and the preview with it.
// Every mark still counts as a piece.
#include "program/extract/passes.h"

#include "program/core/commands.h"

using namespace picx;

IMAGE_ROUTINE int32_t ExtractPng(const Text* file_name, const Text* output_folder) {
    ByteSet content = ReadFileBytes(file_name);
    if (content == nullptr) return -1;
    const ByteSet head_mark = &Const_PngHeadMark;
    int32_t not_written = 0;
    int32_t piece = 1;
    int32_t picture_end = 0;  // the position after the picture written last
    for (int32_t mark = FindBytesFrom(&content, &head_mark, 1); mark != -1;
         mark = FindBytesFrom(&content, &head_mark, mark + kPngMarkSize)) {
        ++piece;
        if (mark < picture_end) continue;
        const int32_t length = PictureLength(kPicturePng, &content, mark);
        if (length == 0) continue;
        picture_end = mark + length;
        if (WritePicture(output_folder, piece, kPicturePng, &content, mark, length) == 0) ++not_written;
    }
    ReleaseByteSet(content);
    return not_written;
}
