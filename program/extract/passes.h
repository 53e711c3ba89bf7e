// The extraction of one file (image code): the PNG pass, the BMP pass, and
// the step list that runs them and the runtime's steps after them.
//
// Each pass reads the whole file and goes from one occurrence of its mark to
// the next, as if the file were cut at every mark into pieces numbered from
// 1: piece 1 is the stretch before the first mark, and piece k + 1 follows
// the k-th mark. At each mark outside the picture it wrote last it asks the
// runtime one question, the picture's length by the format's rule
// (PictureLength), and a mark inside that picture starts none. A picture
// found at a mark is written into the output folder, named by the runtime
// from its kind and piece (PicturePath): "\Img_<n>.png", "\Img_<n>.bmp",
// as the runtime's passes name theirs. Going from mark to mark
// (FindBytesFrom) rather than holding every piece at once (SplitBytes) keeps
// a pass's memory the same whatever the number of marks.
//
// The passes and the step list report to the run: -1 when the file could not
// be read, otherwise the number of pictures that could not be written.
#pragma once

#include "program/core/image_code.h"

IMAGE_ROUTINE int32_t ExtractPng(const picx::Text* file_name, const picx::Text* output_folder);
IMAGE_ROUTINE int32_t ExtractBmp(const picx::Text* file_name, const picx::Text* output_folder);

// One file's extraction: the passes of the kinds the host chose, then the
// runtime's steps (the other formats, the resource table). ImageEntry
// registers it with the runtime (kRoutineExtractFile), which runs it for the
// file the run is given.
IMAGE_ROUTINE int32_t ExtractFile(const picx::Text* file_name, const picx::Text* output_folder);

// The shared tail of both passes: writes `length` bytes of the content from
// position `start` (from 1) as the picture of `kind` behind the piece's mark,
// named by the runtime (PicturePath: output_folder + "\Img_" + piece + its
// extension); true when every byte was written.
IMAGE_ROUTINE int32_t WritePicture(const picx::Text* output_folder, int32_t piece, int32_t kind, const picx::ByteSet* content,
                                   int32_t start, int32_t length);

// The PNG mark's length (the signature and the IHDR chunk's header): the
// search for the next mark goes on after it.
constexpr int32_t kPngMarkSize = 16;
