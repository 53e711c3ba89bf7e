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
IMAGE_ROUTINE picx::ByteSet BytesLeft(const picx::ByteSet* bytes, int32_t count);
IMAGE_ROUTINE picx::ByteSet BytesMid(const picx::ByteSet* bytes, int32_t start, int32_t count);
// 1-based position of the first occurrence; -1 when there is none.
IMAGE_ROUTINE int32_t FindBytes(const picx::ByteSet* bytes, const picx::ByteSet* pattern);
// Never null: the stretches between the delimiters, as a one-dimensional array.
IMAGE_ROUTINE picx::ValueArray SplitBytes(const picx::ByteSet* bytes, const picx::ByteSet* delimiter);
IMAGE_ROUTINE int32_t MakeDirectory(const picx::Text* path);
IMAGE_ROUTINE int32_t PathExists(const picx::Text* path);
// Null when the file cannot be read.
IMAGE_ROUTINE picx::ByteSet ReadFileBytes(const picx::Text* path);
// True only when the new file holds every byte.
IMAGE_ROUTINE int32_t WriteFileBytes(const picx::Text* path, const picx::ByteSet* bytes);
IMAGE_ROUTINE int32_t GetWindowHandle();
IMAGE_ROUTINE int32_t ShowOpenDialog();
// apix: opens a web address in the browser.
IMAGE_ROUTINE int32_t OpenWebAddress(const picx::Text* address);
