// format/png_chunks.h as a pass in image code would use it, with a reader
// over plain memory standing in for the runtime's commands.
#include <stdint.h>

#include "format/png_chunks.h"

extern "C" uint32_t png_picture_length(const uint8_t* bytes, uint32_t room, uint32_t* width, uint32_t* height) {
    const auto read = [bytes](uint32_t at, uint32_t size) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < size; ++i) value = value << 8 | bytes[at + i];
        return value;
    };
    const uint32_t length = picx::png::png_length(read, room);
    if (length != 0) {
        *width = picx::png::png_width(read);
        *height = picx::png::png_height(read);
    }
    return length;
}
