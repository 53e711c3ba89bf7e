// Naming and writing one picture, and reading a header field: shared by both
// passes.
#include "program/extract/passes.h"

#include "program/core/commands.h"

using namespace picx;

IMAGE_ROUTINE int32_t WritePicture(const Text* output_folder, int32_t number, const char* extension, const ByteSet* content,
                                   int32_t start, int32_t length) {
    Text number_text = IntToText(number);
    const Text parts[] = {*output_folder, Const_PictureNamePrefix, number_text, extension};
    Text name = ConcatTexts(4, parts);
    ReleaseText(number_text);
    const int32_t written = WriteFilePart(&name, content, start, length);
    ReleaseText(name);
    return written;
}

// A field is read through the runtime's commands, as every byte the image
// looks at is: the number the bytes at the position hold, in one command
// (a field past the end reads as zero, and the rules never read one).
IMAGE_ROUTINE uint32_t FieldAt(const ByteSet* content, int32_t position, int32_t size, int32_t big_endian) {
    TypedNumber number;
    BytesToNumberAt(content, size == 2 ? kKindInt16 : kKindInt32, position, &number);
    uint32_t value = uint32_t(NumberToInt32(number.low, number.high, number.tag));
    if (size == 2) value &= 0xFFFFu;
    if (big_endian != 0) {
        value = size == 2 ? ((value & 0xFF) << 8) | (value >> 8)
                          : (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
    }
    return value;
}
