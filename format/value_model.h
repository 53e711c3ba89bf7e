// The value model and calling interface that the program image and the runtime
// share: type tags, the TypedArg record, the helper-table slots, the command
// selectors, the property numbers and the runtime error codes.
//
// This header is included by all three kinds of code (freestanding image code,
// build tools, the runtime), so it holds only integers and plain layouts: no
// library headers beyond <stdint.h>, no functions with bodies that could emit
// data. Every list that more than one place needs (slots, selectors) is written
// here exactly once as an X-macro; the lists come first and stand alone, so
// that the runtime's assembly can include this header too.
#pragma once

// ---------------------------------------------------------------------------
// The HelperTable: slot byte offset and name. The image reaches each slot only
// through one six-byte jump stub at the end of its code; the stubs stand in
// PICX_STUB_ORDER, not in slot order. Slot 0x1c is not used by the program.
#define PICX_HELPER_SLOTS(X)        \
    X(0x00, RaiseRuntimeError)      \
    X(0x04, CallDllCommand)         \
    X(0x08, CallLibraryCommand)     \
    X(0x0C, CallCoreCommand)        \
    X(0x10, GetUnitProperty)        \
    X(0x14, SetUnitProperty)        \
    X(0x18, AllocBlock)             \
    X(0x20, FreeBlock)              \
    X(0x24, EndProgram)             \
    X(0x28, RunProgram)             \
    X(0x2C, OpenStartWindow)        \
    X(0x30, RegisterImageRoutine)

#define PICX_STUB_ORDER(X)                                                                      \
    X(0x24, EndProgram) X(0x28, RunProgram) X(0x2C, OpenStartWindow) X(0x30, RegisterImageRoutine) \
    X(0x20, FreeBlock) X(0x18, AllocBlock) X(0x0C, CallCoreCommand) X(0x00, RaiseRuntimeError)      \
    X(0x04, CallDllCommand) X(0x10, GetUnitProperty) X(0x14, SetUnitProperty) X(0x08, CallLibraryCommand)

// ---------------------------------------------------------------------------
// Commands: selector, name, and the number of arguments the image passes
// (optional ones included). Core commands go through slot 0x0C with the
// selector in EBX; library commands through slot 0x08 with EAX the library
// number.
#define PICX_CORE_COMMANDS(X)      \
    X(0x168, IntToText, 1)            \
    X(0x184, BlankText, 1)            \
    X(0x198, IntToBytes, 1)           \
    X(0x19C, BytesToNumber, 3)        \
    X(0x1A0, BytesLeft, 2)            \
    X(0x1A8, BytesMid, 3)             \
    X(0x1AC, FindBytes, 3)            \
    X(0x1C4, SplitBytes, 3)           \
    X(0x234, MakeDirectory, 1)        \
    X(0x24C, PathExists, 1)           \
    X(0x268, ReadFileBytes, 1)        \
    X(0x26C, WriteFileBytes, 2)       \
    X(0x270, WriteFilePart, 5)        \
    X(0x35C, GetWindowHandle, 1)      \
    X(0x3A4, ShowOpenDialog, 1)       \
    X(0x500, PictureKindChosen, 1)    \
    X(0x504, ExtractFormats, 2)       \
    X(0x508, ExtractResources, 2)     \
    X(0x50C, RunExtraction, 2)        \
    X(0x510, PictureLength, 3)        \
    X(0x514, PicturePath, 3)

#define PICX_APIX_COMMANDS(X) X(0x0E0, OpenWebAddress, 1)

#ifndef __ASSEMBLER__

#include <stdint.h>

namespace picx {

constexpr uint32_t kHelperTableSlots = 13;  // 0x00 .. 0x30 inclusive
constexpr uint32_t kJumpStubSize = 6;       // FF 25 <slot address>

// ---------------------------------------------------------------------------
// Type tags: the kind of a value in a TypedArg, or of a number that a command
// hands back in EAX/EDX with its tag in ECX. The six numeric tags share one
// form: top bit set, low byte 1, the kind number 1..6 in the second byte.
enum TypeTag : uint32_t {
    kTagOmitted = 0,
    kTagText = 0x80000004u,
    kTagByteSet = 0x80000005u,
    kTagByte = 0x80000101u,
    kTagInt16 = 0x80000201u,
    kTagInt32 = 0x80000301u,
    kTagInt64 = 0x80000401u,
    kTagFloat = 0x80000501u,
    kTagDouble = 0x80000601u,
};

// The number kinds that BytesToNumber takes as its second argument; kind k
// reads the width of the tag 0x80000k01.
enum NumberKind : int32_t {
    kKindByte = 1,
    kKindInt16 = 2,
    kKindInt32 = 3,
    kKindInt64 = 4,
    kKindFloat = 5,
    kKindDouble = 6,
};

constexpr uint32_t tag_of_kind(int32_t kind) { return 0x80000001u | (uint32_t(kind) << 8); }

// One argument of a runtime command, three words in this order in memory. A unit
// travels as: low = its window's UnitId, high = its own UnitId, tag = UnitType.
// An omitted optional argument is all zeros.
struct TypedArg {
    uint32_t low;
    uint32_t high;
    uint32_t tag;
};
static_assert(sizeof(TypedArg) == 12, "TypedArg is three words");

// ---------------------------------------------------------------------------
// Heap value layouts. Every variable of image code is one 32-bit word; these are
// the blocks its pointers lead to.
//
//   Text       bytes ... NUL              (null = empty text)
//   ByteSet    int32 1, int32 n, n bytes   (null = empty byte set)
//   ValueArray int32 d, d x int32 counts, then one 4-byte slot per element
//
// A ByteSet is laid out as a one-dimensional array of bytes, so the 8 bytes
// (1, 0) are both the empty byte set and the empty one-dimensional array.
constexpr uint32_t kByteSetHeader = 8;

// ---------------------------------------------------------------------------
// Property numbers by unit kind, for GetUnitProperty and SetUnitProperty.
// Number 8 is a unit's text on every kind that shows one; the common dialog
// uses 8 for its mode (0: pick one existing file to open), 9 for its filter and
// 10 for the chosen file's full path.
enum PropertyNumber : int32_t {
    kPropertyText = 8,
    kPropertyDialogMode = 8,
    kPropertyDialogFilter = 9,
    kPropertyDialogFileName = 10,
};

enum CommandSelector : uint32_t {
#define PICX_DEFINE_SELECTOR(value, name, arity) kCommand##name = value,
    PICX_CORE_COMMANDS(PICX_DEFINE_SELECTOR) PICX_APIX_COMMANDS(PICX_DEFINE_SELECTOR)
#undef PICX_DEFINE_SELECTOR
};

// The number of arguments each command takes, as kArity<name>; image code
// checks its calls against these when it is compiled.
enum CommandArity : int32_t {
#define PICX_DEFINE_ARITY(value, name, arity) kArity##name = arity,
    PICX_CORE_COMMANDS(PICX_DEFINE_ARITY) PICX_APIX_COMMANDS(PICX_DEFINE_ARITY)
#undef PICX_DEFINE_ARITY
};

enum HelperSlot : uint32_t {
#define PICX_DEFINE_SLOT(offset, name) kSlot##name = offset,
    PICX_HELPER_SLOTS(PICX_DEFINE_SLOT)
#undef PICX_DEFINE_SLOT
};

// ---------------------------------------------------------------------------
// The kinds of picture a run writes, in the order it writes them: the
// program's two passes, the runtime's passes of the other formats, and the
// pictures of a resource table, then the members of the containers (zip,
// gzip, tar) the file holds, each read as a file of its own. A host chooses among them (the console's
// --formats); the program asks PictureKindChosen before each of its passes,
// PictureLength at each of its marks, has the runtime name each picture by
// its kind and piece (PicturePath), and names the kind of each picture it
// writes (WriteFilePart). The formats' numbers are their rows in the hosted
// table of formats (platform/pictures/picture_rules.cpp), which checks that
// they agree.
enum PictureKind : int32_t {
    kPicturePng = 0,
    kPictureBmp = 1,
    kPictureGif = 2,
    kPictureJpeg = 3,
    kPictureIco = 4,
    kPictureCur = 5,
    kPictureWebp = 6,
    kPictureAni = 7,
    kPictureIcns = 8,
    kPictureJp2 = 9,
    kPictureJ2k = 10,
    kPictureHeic = 11,
    kPictureAvif = 12,
    kPictureJxl = 13,
    kPictureTiff = 14,
    kPictureMpo = 15,
    kPicturePsd = 16,
    kPictureEmf = 17,
    kPictureWmf = 18,
    kPictureSvg = 19,
    kPictureResources = 20,
    kPictureContainers = 21,
};
constexpr int32_t kPictureKindCount = 22;

// The kind of the image routine that ImageEntry registers for one file's
// extraction (RegisterImageRoutine; kind 3 is the empty routine).
constexpr uint32_t kRoutineExtractFile = 4;

// ---------------------------------------------------------------------------
// Runtime errors that image code raises through RaiseRuntimeError.
enum RuntimeError : int32_t {
    kErrorIndexPastEnd = 1,
    kErrorNumberKind = 2,
    kErrorIndexBelowOne = 4,
    kErrorStackUnbalanced = 6,
};

}  // namespace picx

#endif  // __ASSEMBLER__
