// The runtime's commands as image routines: each builds its TypedArg records
// and calls the command by its selector. Text and ByteSet arguments are passed
// by reference and never null on the way out (the empty constants stand in for
// null); results are fresh and the caller's.
#pragma once

#include "program/core/image_code.h"

IMAGE_ROUTINE picx::Text IntToText(int32_t value);
// `count` blank characters: a writable buffer for a Windows function.
IMAGE_ROUTINE picx::Text BlankText(int32_t count);
IMAGE_ROUTINE picx::ByteSet IntToBytes(int32_t value);
// The number of `kind` at the start of the bytes, with its TypeTag.
IMAGE_ROUTINE void BytesToNumber(const picx::ByteSet* bytes, int32_t kind, picx::TypedNumber* number);
// The same at position `start` (from 1); bytes past the end count as zero.
IMAGE_ROUTINE void BytesToNumberAt(const picx::ByteSet* bytes, int32_t kind, int32_t start, picx::TypedNumber* number);
IMAGE_ROUTINE picx::ByteSet BytesLeft(const picx::ByteSet* bytes, int32_t count);
IMAGE_ROUTINE picx::ByteSet BytesMid(const picx::ByteSet* bytes, int32_t start, int32_t count);
// 1-based position of the first occurrence; -1 when there is none.
IMAGE_ROUTINE int32_t FindBytes(const picx::ByteSet* bytes, const picx::ByteSet* pattern);
// The same from position `start` (from 1) on; -1 also once the run is to stop.
IMAGE_ROUTINE int32_t FindBytesFrom(const picx::ByteSet* bytes, const picx::ByteSet* pattern, int32_t start);
// Never null: the stretches between the delimiters, as a one-dimensional array.
IMAGE_ROUTINE picx::ValueArray SplitBytes(const picx::ByteSet* bytes, const picx::ByteSet* delimiter);
IMAGE_ROUTINE int32_t MakeDirectory(const picx::Text* path);
IMAGE_ROUTINE int32_t PathExists(const picx::Text* path);
// Null when the file cannot be read.
IMAGE_ROUTINE picx::ByteSet ReadFileBytes(const picx::Text* path);
// True only when the new file holds every byte.
IMAGE_ROUTINE int32_t WriteFileBytes(const picx::Text* path, const picx::ByteSet* bytes);
// WriteFileBytes of `count` bytes from position `start` (from 1) of the byte
// set, written straight from it, as a picture of `kind` (picx::PictureKind).
IMAGE_ROUTINE int32_t WriteFilePart(const picx::Text* path, const picx::ByteSet* bytes, int32_t start, int32_t count,
                                    int32_t kind);
// The length of the picture of `kind` whose mark stands at `position` (from
// 1) of the content, by the format's rule; 0 when none starts there.
IMAGE_ROUTINE int32_t PictureLength(int32_t kind, const picx::ByteSet* content, int32_t position);
// The path of the picture of `kind` behind the piece's mark in the folder:
// folder + "\Img_" + piece + its extension, as the runtime's passes name
// theirs; the empty text for a kind that is no format.
IMAGE_ROUTINE picx::Text PicturePath(const picx::Text* folder, int32_t kind, int32_t piece);
IMAGE_ROUTINE int32_t GetWindowHandle();
IMAGE_ROUTINE int32_t ShowOpenDialog();
// Whether the host chose this kind of picture (picx::PictureKind) for the run.
IMAGE_ROUTINE int32_t PictureKindChosen(int32_t kind);
// The runtime's steps of one file's extraction: the other formats' passes and
// the resource table's pictures. Each gives the number of pictures not
// written, or -1 when the file cannot be read.
IMAGE_ROUTINE int32_t ExtractFormats(const picx::Text* file, const picx::Text* folder);
IMAGE_ROUTINE int32_t ExtractResources(const picx::Text* file, const picx::Text* folder);
// One file's extraction into the folder, as the runtime runs it (it calls the
// routine ImageEntry registered): not written, or -1 when it cannot be read.
IMAGE_ROUTINE int32_t RunExtraction(const picx::Text* file, const picx::Text* folder);
// apix: opens a web address in the browser.
IMAGE_ROUTINE int32_t OpenWebAddress(const picx::Text* address);
