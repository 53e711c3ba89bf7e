// The PNG pass. A picture is the PNG signature with the IHDR chunk's header
// (the head mark) followed by its piece up to and including the end of the
// first IEND chunk (the tail mark: "IEND" and its fixed CRC). Nothing else of
// the picture is examined; it is copied as it stands.
#include "program/extract/passes.h"

#include "program/core/commands.h"

using namespace picx;

IMAGE_ROUTINE int32_t ExtractPng(const Text* file_name, const Text* output_folder) {
    ValueArray marks = NewArray(Const_MarksShape);  // head mark, tail mark
    ByteSet content = ReadFileBytes(file_name);
    if (content == nullptr) {
        ReleaseArray(marks);
        return -1;
    }
    ByteSet head_constant = &Const_PngHeadMark, tail_constant = &Const_PngTailMark;
    ByteSet* head_mark = reinterpret_cast<ByteSet*>(ArrayElementFixed(&marks, 1));
    assign_byte_set(head_mark, CopyByteSet(&head_constant));
    ByteSet* tail_mark = reinterpret_cast<ByteSet*>(ArrayElementFixed(&marks, 2));
    assign_byte_set(tail_mark, CopyByteSet(&tail_constant));

    ValueArray pieces = SplitBytes(&content, head_mark);
    const int32_t count = ArrayCount(&pieces);
    int32_t not_written = 0;
    ByteSet picture = nullptr;
    for (int32_t i = 2; i <= count; ++i) {
        const ByteSet* piece = reinterpret_cast<const ByteSet*>(ArrayElement(&pieces, i));
        const int32_t position = FindBytes(piece, reinterpret_cast<const ByteSet*>(ArrayElementFixed(&marks, 2)));
        if (position == -1) continue;  // cut off: no picture, and no file of this number
        const int32_t length = AddDoubleToInt32(position, &Const_Seven);  // the tail mark's last byte
        ByteSet body = BytesLeft(piece, length);
        const ByteSet parts[] = {*reinterpret_cast<const ByteSet*>(ArrayElementFixed(&marks, 1)), body};
        assign_byte_set(&picture, ConcatByteSets(2, parts));
        ReleaseByteSet(body);
        if (WritePicture(output_folder, i, Const_PngExtension, &picture) == 0) ++not_written;
    }
    ReleaseByteSet(content);
    ReleaseArray(marks);
    ReleaseArray(pieces);
    ReleaseByteSet(picture);
    return not_written;
}
