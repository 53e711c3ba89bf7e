// Writing one picture: shared by both passes. The runtime names it by its
// kind and piece (PicturePath), as it names the pictures of its own passes.
#include "program/extract/passes.h"

#include "program/core/commands.h"

using namespace picx;

IMAGE_ROUTINE int32_t WritePicture(const Text* output_folder, int32_t piece, int32_t kind, const ByteSet* content,
                                   int32_t start, int32_t length) {
    Text path = PicturePath(output_folder, kind, piece);
    const int32_t written = WriteFilePart(&path, content, start, length, kind);
    ReleaseText(path);
    return written;
}
