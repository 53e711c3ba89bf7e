// The runtime's commands as image routines; see commands.h.
#include "program/core/commands.h"

using namespace picx;

namespace {

// The argument count of a command call: the command list's, and the build
// fails when the call passes another number of arguments.
template <int32_t Arity, uint32_t N>
IMAGE_INLINE constexpr int32_t count_of(const TypedArg (&)[N]) {
    // N is deduced from the array itself, so the argument must be a real array and not a pointer.
    // An argument that is left out still needs its omitted_arg() record to be counted.
    static_assert(N == Arity, "the call passes another number of arguments than the command list says");
    return Arity;
}

}  // namespace

// One name yields both the selector and the arity, so the two cannot come from different commands.
// `number` is nullptr wherever the result fits in EAX alone.
#define CORE_COMMAND(name, args, number) CallCoreCommand(kCommand##name, count_of<kArity##name>(args), args, number)

IMAGE_ROUTINE Text IntToText(int32_t value) {
    const TypedArg args[] = {int_arg(value)};
    // The result word is the address of the text, hence the reinterpret_cast; numeric results
    // below take a static_cast.
    return reinterpret_cast<Text>(CORE_COMMAND(IntToText, args, nullptr));
}

IMAGE_ROUTINE Text BlankText(int32_t count) {
    const TypedArg args[] = {int_arg(count)};
    return reinterpret_cast<Text>(CORE_COMMAND(BlankText, args, nullptr));
}

IMAGE_ROUTINE ByteSet IntToBytes(int32_t value) {
    const TypedArg args[] = {int_arg(value)};
    return reinterpret_cast<ByteSet>(CORE_COMMAND(IntToBytes, args, nullptr));
}

// Returns nothing because the result takes three words: EAX, EDX and the tag from ECX go into
// *number, which NumberToInt32 can then turn into an int32. With a null `number` the result would
// be lost.
IMAGE_ROUTINE void BytesToNumber(const ByteSet* bytes, int32_t kind, TypedNumber* number) {
    // The command takes three arguments, so the missing start travels as an omitted record;
    // BytesToNumberAt fills the same place with a position.
    const TypedArg args[] = {byte_set_arg(*bytes), int_arg(kind), omitted_arg()};
    CORE_COMMAND(BytesToNumber, args, number);
}

IMAGE_ROUTINE void BytesToNumberAt(const ByteSet* bytes, int32_t kind, int32_t start, TypedNumber* number) {
    const TypedArg args[] = {byte_set_arg(*bytes), int_arg(kind), int_arg(start)};
    CORE_COMMAND(BytesToNumber, args, number);
}

IMAGE_ROUTINE ByteSet BytesLeft(const ByteSet* bytes, int32_t count) {
    // `bytes` itself is dereferenced and must point to a variable; only the ByteSet in that
    // variable may be null.
    const TypedArg args[] = {byte_set_arg(*bytes), int_arg(count)};
    return reinterpret_cast<ByteSet>(CORE_COMMAND(BytesLeft, args, nullptr));
}

IMAGE_ROUTINE ByteSet BytesMid(const ByteSet* bytes, int32_t start, int32_t count) {
    const TypedArg args[] = {byte_set_arg(*bytes), int_arg(start), int_arg(count)};
    return reinterpret_cast<ByteSet>(CORE_COMMAND(BytesMid, args, nullptr));
}

IMAGE_ROUTINE int32_t FindBytes(const ByteSet* bytes, const ByteSet* pattern) {
    const TypedArg args[] = {byte_set_arg(*bytes), byte_set_arg(*pattern), omitted_arg()};
    return static_cast<int32_t>(CORE_COMMAND(FindBytes, args, nullptr));
}

// Shares its selector with FindBytes. To go on after a hit, pass a start beyond it: a 4-byte
// pattern found at 10 is next sought from 14.
IMAGE_ROUTINE int32_t FindBytesFrom(const ByteSet* bytes, const ByteSet* pattern, int32_t start) {
    const TypedArg args[] = {byte_set_arg(*bytes), byte_set_arg(*pattern), int_arg(start)};
    return static_cast<int32_t>(CORE_COMMAND(FindBytes, args, nullptr));
}

// The array owns its pieces, so the caller frees both with ReleaseArray; FreeBlock on the array
// alone would leak the pieces.
IMAGE_ROUTINE ValueArray SplitBytes(const ByteSet* bytes, const ByteSet* delimiter) {
    const TypedArg args[] = {byte_set_arg(*bytes), byte_set_arg(*delimiter), omitted_arg()};
    return reinterpret_cast<ValueArray>(CORE_COMMAND(SplitBytes, args, nullptr));
}

IMAGE_ROUTINE int32_t MakeDirectory(const Text* path) {
    const TypedArg args[] = {text_arg(*path)};
    return static_cast<int32_t>(CORE_COMMAND(MakeDirectory, args, nullptr));
}

IMAGE_ROUTINE int32_t PathExists(const Text* path) {
    const TypedArg args[] = {text_arg(*path)};
    return static_cast<int32_t>(CORE_COMMAND(PathExists, args, nullptr));
}

// byte_set_length gives 0 for null, so a caller that must notice a failed read has to test the
// pointer, not the length.
IMAGE_ROUTINE ByteSet ReadFileBytes(const Text* path) {
    const TypedArg args[] = {text_arg(*path)};
    return reinterpret_cast<ByteSet>(CORE_COMMAND(ReadFileBytes, args, nullptr));
}

IMAGE_ROUTINE int32_t WriteFileBytes(const Text* path, const ByteSet* bytes) {
    const TypedArg args[] = {text_arg(*path), byte_set_arg(*bytes)};
    return static_cast<int32_t>(CORE_COMMAND(WriteFileBytes, args, nullptr));
}

IMAGE_ROUTINE int32_t WriteFilePart(const Text* path, const ByteSet* bytes, int32_t start, int32_t count, int32_t kind) {
    const TypedArg args[] = {text_arg(*path), byte_set_arg(*bytes), int_arg(start), int_arg(count), int_arg(kind)};
    return static_cast<int32_t>(CORE_COMMAND(WriteFilePart, args, nullptr));
}

IMAGE_ROUTINE int32_t PictureLength(int32_t kind, const ByteSet* content, int32_t position) {
    const TypedArg args[] = {int_arg(kind), byte_set_arg(*content), int_arg(position)};
    return static_cast<int32_t>(CORE_COMMAND(PictureLength, args, nullptr));
}

IMAGE_ROUTINE Text PicturePath(const Text* folder, int32_t kind, int32_t piece) {
    const TypedArg args[] = {text_arg(*folder), int_arg(kind), int_arg(piece)};
    return reinterpret_cast<Text>(CORE_COMMAND(PicturePath, args, nullptr));
}

IMAGE_ROUTINE int32_t PictureKindChosen(int32_t kind) {
    const TypedArg args[] = {int_arg(kind)};
    return static_cast<int32_t>(CORE_COMMAND(PictureKindChosen, args, nullptr));
}

// Test for -1 before adding this to another count: 3 pictures not written plus a -1 would pass for
// 2.
IMAGE_ROUTINE int32_t ExtractFormats(const Text* file, const Text* folder) {
    const TypedArg args[] = {text_arg(*file), text_arg(*folder)};
    return static_cast<int32_t>(CORE_COMMAND(ExtractFormats, args, nullptr));
}

IMAGE_ROUTINE int32_t ExtractResources(const Text* file, const Text* folder) {
    const TypedArg args[] = {text_arg(*file), text_arg(*folder)};
    return static_cast<int32_t>(CORE_COMMAND(ExtractResources, args, nullptr));
}

IMAGE_ROUTINE int32_t RunExtraction(const Text* file, const Text* folder) {
    const TypedArg args[] = {text_arg(*file), text_arg(*folder)};
    return static_cast<int32_t>(CORE_COMMAND(RunExtraction, args, nullptr));
}

// The main window, as the window's own unit.
IMAGE_ROUTINE int32_t GetWindowHandle() {
    // A unit record carries the window, the unit and the unit's type, the type standing where
    // other records have their tag. PICX_ID keeps each identifier a symbol, so the image linker
    // can list the site for fix-up.
    const TypedArg args[] = {unit_arg(PICX_ID(UnitId_MainWindow), PICX_ID(UnitId_Window), PICX_ID(UnitType_Window))};
    return static_cast<int32_t>(CORE_COMMAND(GetWindowHandle, args, nullptr));
}

// The common dialog unit as the file dialog; 0 when the user cancelled.
IMAGE_ROUTINE int32_t ShowOpenDialog() {
    const TypedArg args[] = {
        unit_arg(PICX_ID(UnitId_MainWindow), PICX_ID(UnitId_CommonDialog1), PICX_ID(UnitType_CommonDialog))};
    return static_cast<int32_t>(CORE_COMMAND(ShowOpenDialog, args, nullptr));
}

IMAGE_ROUTINE int32_t OpenWebAddress(const Text* address) {
    const TypedArg args[] = {text_arg(*address)};
    // CORE_COMMAND reaches only rtlib, so this call passes the library number as well. Selector
    // and arity are written out separately here and must name the same command.
    return static_cast<int32_t>(CallLibraryCommand(PICX_ID(Library_apix), kCommandOpenWebAddress, count_of<kArityOpenWebAddress>(args), args));
}
