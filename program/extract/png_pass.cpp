// The PNG pass. A picture starts at the PNG signature with the IHDR chunk's
// header (the head mark) and runs along its chunks to the end of the first
// IEND chunk (format/png_chunks.h), all within its piece: a piece whose chunks
// do not chain to an IEND before the next head mark holds no picture. Nothing
// inside a chunk is examined; the picture is written as it stands.
#include "program/extract/passes.h"

#include "format/png_chunks.h"
#include "program/core/commands.h"

using namespace picx;

IMAGE_ROUTINE int32_t ExtractPng(const Text* file_name, const Text* output_folder) {
    ByteSet content = ReadFileBytes(file_name);
    if (content == nullptr) return -1;
    const int32_t content_length = byte_set_length(content);
    const ByteSet head_mark = &Const_PngHeadMark;
    int32_t not_written = 0;
    int32_t piece = 1;
    int32_t mark = FindBytesFrom(&content, &head_mark, 1);
    while (mark != -1) {
        ++piece;
        const int32_t next = FindBytesFrom(&content, &head_mark, mark + int32_t(png::kMarkSize));
        // The picture's bytes end at the next mark at the latest.
        const uint32_t room = uint32_t((next != -1 ? next : content_length + 1) - mark);
        const auto field = [&content, mark](uint32_t offset, uint32_t size) -> uint32_t {
            return FieldAt(&content, mark + int32_t(offset), int32_t(size), 1);
        };
        const uint32_t length = png::png_length(field, room);
        if (length != 0 && WritePicture(output_folder, piece, Const_PngExtension, &content, mark, int32_t(length)) == 0) {
            ++not_written;
        }
        mark = next;
    }
    ReleaseByteSet(content);
    return not_written;
}
