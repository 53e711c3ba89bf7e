// The runtime's commands as image routines; see commands.h.
#include "program/core/commands.h"

using namespace picx;

IMAGE_ROUTINE Text IntToText(int32_t value) {
    const TypedArg args[] = {int_arg(value)};
    return reinterpret_cast<Text>(CallCoreCommand(kCommandIntToText, 1, args, nullptr));
}

IMAGE_ROUTINE Text BlankText(int32_t count) {
    const TypedArg args[] = {int_arg(count)};
    return reinterpret_cast<Text>(CallCoreCommand(kCommandBlankText, 1, args, nullptr));
}

IMAGE_ROUTINE ByteSet IntToBytes(int32_t value) {
    const TypedArg args[] = {int_arg(value)};
    return reinterpret_cast<ByteSet>(CallCoreCommand(kCommandIntToBytes, 1, args, nullptr));
}

IMAGE_ROUTINE void BytesToNumber(const ByteSet* bytes, int32_t kind, TypedNumber* number) {
    const TypedArg args[] = {byte_set_arg(*bytes), int_arg(kind), omitted_arg()};
    CallCoreCommand(kCommandBytesToNumber, 3, args, number);
}

IMAGE_ROUTINE ByteSet BytesLeft(const ByteSet* bytes, int32_t count) {
    const TypedArg args[] = {byte_set_arg(*bytes), int_arg(count)};
    return reinterpret_cast<ByteSet>(CallCoreCommand(kCommandBytesLeft, 2, args, nullptr));
}

IMAGE_ROUTINE ByteSet BytesMid(const ByteSet* bytes, int32_t start, int32_t count) {
    const TypedArg args[] = {byte_set_arg(*bytes), int_arg(start), int_arg(count)};
    return reinterpret_cast<ByteSet>(CallCoreCommand(kCommandBytesMid, 3, args, nullptr));
}

IMAGE_ROUTINE int32_t FindBytes(const ByteSet* bytes, const ByteSet* pattern) {
    const TypedArg args[] = {byte_set_arg(*bytes), byte_set_arg(*pattern), omitted_arg()};
    return static_cast<int32_t>(CallCoreCommand(kCommandFindBytes, 3, args, nullptr));
}

IMAGE_ROUTINE ValueArray SplitBytes(const ByteSet* bytes, const ByteSet* delimiter) {
    const TypedArg args[] = {byte_set_arg(*bytes), byte_set_arg(*delimiter), omitted_arg()};
    return reinterpret_cast<ValueArray>(CallCoreCommand(kCommandSplitBytes, 3, args, nullptr));
}

IMAGE_ROUTINE int32_t MakeDirectory(const Text* path) {
    const TypedArg args[] = {text_arg(*path)};
    return static_cast<int32_t>(CallCoreCommand(kCommandMakeDirectory, 1, args, nullptr));
}

IMAGE_ROUTINE int32_t PathExists(const Text* path) {
    const TypedArg args[] = {text_arg(*path)};
    return static_cast<int32_t>(CallCoreCommand(kCommandPathExists, 1, args, nullptr));
}

IMAGE_ROUTINE ByteSet ReadFileBytes(const Text* path) {
    const TypedArg args[] = {text_arg(*path)};
    return reinterpret_cast<ByteSet>(CallCoreCommand(kCommandReadFileBytes, 1, args, nullptr));
}

IMAGE_ROUTINE int32_t WriteFileBytes(const Text* path, const ByteSet* bytes) {
    const TypedArg args[] = {text_arg(*path), byte_set_arg(*bytes)};
    return static_cast<int32_t>(CallCoreCommand(kCommandWriteFileBytes, 2, args, nullptr));
}

// The main window, as the window's own unit.
IMAGE_ROUTINE int32_t GetWindowHandle() {
    const TypedArg args[] = {unit_arg(PICX_ID(UnitId_MainWindow), PICX_ID(UnitId_Window), PICX_ID(UnitType_Window))};
    return static_cast<int32_t>(CallCoreCommand(kCommandGetWindowHandle, 1, args, nullptr));
}

// The common dialog unit as the file dialog; 0 when the user cancelled.
IMAGE_ROUTINE int32_t ShowOpenDialog() {
    const TypedArg args[] = {
        unit_arg(PICX_ID(UnitId_MainWindow), PICX_ID(UnitId_CommonDialog1), PICX_ID(UnitType_CommonDialog))};
    return static_cast<int32_t>(CallCoreCommand(kCommandShowOpenDialog, 1, args, nullptr));
}

IMAGE_ROUTINE int32_t OpenWebAddress(const Text* address) {
    const TypedArg args[] = {text_arg(*address)};
    return static_cast<int32_t>(CallLibraryCommand(PICX_ID(Library_apix), kCommandOpenWebAddress, 1, args));
}
