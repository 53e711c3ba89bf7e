// The two extraction passes (image code). Each reads the whole file, cuts it
// at every occurrence of its mark, and writes each picture it finds after a
// mark into the output folder, named by the number of its piece:
// "\Img_<n>.png" and "\Img_<n>.bmp". Piece 1 is the stretch before the first
// mark: it follows no mark and so never holds a picture.
//
// Both report to the run: -1 when the file could not be read, otherwise the
// number of pictures that could not be written.
#pragma once

#include "program/core/image_code.h"

IMAGE_ROUTINE int32_t ExtractPng(const picx::Text* file_name, const picx::Text* output_folder);
IMAGE_ROUTINE int32_t ExtractBmp(const picx::Text* file_name, const picx::Text* output_folder);

// The shared tail of both passes: writes the picture as
// output_folder + "\Img_" + number + extension; true when every byte was written.
IMAGE_ROUTINE int32_t WritePicture(const picx::Text* output_folder, int32_t number, const char* extension,
                                   const picx::ByteSet* picture);
