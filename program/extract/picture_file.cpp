// Naming and writing one picture: shared by both passes.
#include "program/extract/passes.h"

#include "program/core/commands.h"

using namespace picx;

IMAGE_ROUTINE int32_t WritePicture(const Text* output_folder, int32_t number, const char* extension, int32_t kind,
                                   const ByteSet* content, int32_t start, int32_t length) {
    Text number_text = IntToText(number);
    const Text parts[] = {*output_folder, Const_PictureNamePrefix, number_text, extension};
    Text name = ConcatTexts(4, parts);
    ReleaseText(number_text);
    const int32_t written = WriteFilePart(&name, content, start, length, kind);
    ReleaseText(name);
    return written;
}
