// Naming and writing one picture, shared by both passes.
#include "program/extract/passes.h"

#include "program/core/commands.h"

using namespace picx;

IMAGE_ROUTINE int32_t WritePicture(const Text* output_folder, int32_t number, const char* extension,
                                   const ByteSet* picture) {
    Text number_text = IntToText(number);
    const Text parts[] = {*output_folder, Const_PictureNamePrefix, number_text, extension};
    Text name = ConcatTexts(4, parts);
    ReleaseText(number_text);
    const int32_t written = WriteFileBytes(&name, picture);
    ReleaseText(name);
    return written;
}
