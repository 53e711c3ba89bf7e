// What every routine of the program image sees: the value types, the calling
// convention, the value operations, the calling interface into the runtime,
// and the symbols by which image code names constants and identifiers.
//
// Image code is freestanding: it owns no data of its own. Every constant lives
// in the const segment and is named by a `Const_*` symbol; every unit id, unit
// type, DLL-command index and library number written into an instruction is
// named by a symbol too, so the image linker can list the site in its fix-up
// list. Nothing here may make the compiler emit data (see picx_freestanding).
#pragma once

#include "format/value_model.h"

// Every routine of the image: C names, arguments pushed last first, the callee
// removes them.
#define IMAGE_ROUTINE extern "C" __attribute__((stdcall))
// Small helpers that must vanish into their callers (no out-of-line copies,
// which would land in COMDAT sections).
#define IMAGE_INLINE static inline __attribute__((always_inline))

namespace picx {

// ---------------------------------------------------------------------------
// Values. Every variable is one word: a number or a pointer to a heap block
// (or to a constant). Null is the empty Text / ByteSet.
struct ByteSetBlock {
    int32_t dims;    // always 1
    int32_t length;  // the bytes follow
};
struct ValueArrayBlock {
    int32_t dims;    // the counts follow, then one slot per element
};

using Text = const char*;
using ByteSet = const ByteSetBlock*;
using ValueArray = ValueArrayBlock*;
// A slot of an array of Texts or ByteSets; the array owns what it points to.
using Slot = const void*;

IMAGE_INLINE const uint8_t* byte_set_bytes(ByteSet b) { return reinterpret_cast<const uint8_t*>(b + 1); }
IMAGE_INLINE int32_t byte_set_length(ByteSet b) { return b == nullptr ? 0 : b->length; }

// A number whose kind the runtime decided: EAX, EDX and ECX of a command.
struct TypedNumber {
    uint32_t low;
    uint32_t high;
    uint32_t tag;
};

}  // namespace picx

// ---------------------------------------------------------------------------
// The calling interface (program/core/helper_calls.S): one routine per helper slot,
// each turning a plain stdcall call into the slot's register and stack
// protocol and calling the slot through its jump stub.
IMAGE_ROUTINE __attribute__((noreturn)) void RaiseRuntimeError(int32_t code);
IMAGE_ROUTINE void* AllocBlock(int32_t size);
IMAGE_ROUTINE void FreeBlock(const void* block);
// Command of rtlib: pushes the count TypedArgs (first lowest) and the count,
// EBX = selector. Returns EAX; when `number` is not null it receives EAX, EDX
// and ECX, for the one command whose result kind is decided at run time.
IMAGE_ROUTINE uint32_t CallCoreCommand(uint32_t selector, int32_t count, const picx::TypedArg* args,
                                       picx::TypedNumber* number);
// Command of a runtime library: as above with EAX = the library number.
IMAGE_ROUTINE uint32_t CallLibraryCommand(uint32_t library, uint32_t selector, int32_t count,
                                          const picx::TypedArg* args);
// Declared Windows function `index`: stores ESP, pushes the words (last
// first), calls; the function removes its own arguments. If ESP is not back
// where it was, raises error 6.
IMAGE_ROUTINE uint32_t CallDllCommand(uint32_t index, int32_t count, const uint32_t* words);
IMAGE_ROUTINE uint32_t GetUnitProperty(uint32_t window, uint32_t unit, int32_t property);
IMAGE_ROUTINE void SetUnitProperty(uint32_t window, uint32_t unit, int32_t property, uint32_t low, uint32_t high);

// ---------------------------------------------------------------------------
// Value operations (program/core/value_ops.cpp). Text and ByteSet parameters are
// passed by reference, as the address of the caller's variable; results are
// fresh and the caller's.
IMAGE_ROUTINE int32_t CompareText(const picx::Text* a, const picx::Text* b);
IMAGE_ROUTINE int32_t TextLength(const picx::Text* t);
IMAGE_ROUTINE picx::Text ConcatTexts(int32_t count, const picx::Text* parts);
IMAGE_ROUTINE picx::ByteSet ConcatByteSets(int32_t count, const picx::ByteSet* parts);
IMAGE_ROUTINE picx::Text CopyText(const picx::Text* t);
IMAGE_ROUTINE picx::ByteSet CopyByteSet(const picx::ByteSet* b);
// First slot of the array; *count receives the element count (the product of
// all counts; 0 for null or for no dimensions).
IMAGE_ROUTINE picx::Slot* ArrayElements(const picx::ValueArray* a, int32_t* count);
IMAGE_ROUTINE int32_t ArrayCount(const picx::ValueArray* a);
// Element a[i], i from 1: error 4 below 1, error 1 past the end.
IMAGE_ROUTINE picx::Slot* ArrayElement(const picx::ValueArray* a, int32_t i);
// The same for a constant index, which can only run past the end.
IMAGE_ROUTINE picx::Slot* ArrayElementFixed(const picx::ValueArray* a, int32_t i);
// A fresh array variable from an array shape constant: the shape, then null
// slots. Without a size: a copy of the empty array (1, 0).
IMAGE_ROUTINE picx::ValueArray NewArray(const int32_t* shape);
IMAGE_ROUTINE void ReleaseText(picx::Text t);
IMAGE_ROUTINE void ReleaseByteSet(picx::ByteSet b);
// Releases every non-null slot, then the array block.
IMAGE_ROUTINE void ReleaseArray(picx::ValueArray a);
IMAGE_ROUTINE int64_t TruncToInt64(double x);
IMAGE_ROUTINE int32_t NumberToInt32(uint32_t low, uint32_t high, uint32_t tag);
// An int32 plus or minus a double constant: in double precision, truncated,
// low 32 bits.
IMAGE_ROUTINE int32_t AddDoubleToInt32(int32_t x, const double* constant);
IMAGE_ROUTINE int32_t SubtractDoubleFromInt32(int32_t x, const double* constant);

// The two routines that do nothing (program/core/entry.S).
IMAGE_ROUTINE void EmptyRoutine1();
IMAGE_ROUTINE void EmptyRoutine2();

// ---------------------------------------------------------------------------
// Symbols defined by the program's description (tools/description/picx_program.cpp).
// Constants are referenced by address; identifiers are values, used as
// PICX_ID(symbol) so that they stand as immediate operands in the code.
extern "C" {
extern const char Const_WebAddress[];
extern const char Const_FolderChooserTitle[];
extern const char Const_EmptyText[];
extern const char Const_OutputFolderPrefix[];
extern const char Const_DoneMessage[];
extern const char Const_DoneCaption[];
extern const picx::ByteSetBlock Const_BrowseInfoTail;
extern const picx::ByteSetBlock Const_EightZeroBytes;
extern const picx::ByteSetBlock Const_PngHeadMark;
extern const picx::ByteSetBlock Const_PngTailMark;
extern const picx::ByteSetBlock Const_EmptyByteSet;
extern const double Const_Seven;
extern const char Const_PngExtension[];
extern const char Const_PictureNamePrefix[];
extern const int32_t Const_MarksShape[];
extern const picx::ByteSetBlock Const_BmpMark;
extern const double Const_Two;
extern const char Const_BmpExtension[];
extern const char Const_ErrorCaption[];
extern const char Const_CannotCreateFolder[];
extern const char Const_CannotReadFile[];
extern const char Const_NotWrittenHead[];
extern const char Const_NotWrittenTail[];

extern char UnitId_MainWindow[];
extern char UnitId_Window[];
extern char UnitId_EditBox1[];
extern char UnitId_CommonDialog1[];
extern char UnitType_Window[];
extern char UnitType_CommonDialog[];
extern char DllCommand_MessageBoxA[];
extern char DllCommand_SHBrowseForFolder[];
extern char DllCommand_SHGetPathFromIDList[];
extern char Library_apix[];
}

#define PICX_ID(symbol) (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(symbol)))

namespace picx {

// An address as the 32-bit word that a command argument or a Windows function
// takes.
IMAGE_INLINE uint32_t address_word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A Text or ByteSet argument is never null: null travels as the empty constant.
IMAGE_INLINE TypedArg text_arg(Text t) { return TypedArg{address_word(t != nullptr ? t : Const_EmptyText), 0, kTagText}; }
IMAGE_INLINE TypedArg byte_set_arg(ByteSet b) {
    return TypedArg{address_word(b != nullptr ? b : &Const_EmptyByteSet), 0, kTagByteSet};
}
IMAGE_INLINE TypedArg int_arg(int32_t v) { return TypedArg{static_cast<uint32_t>(v), 0, kTagInt32}; }
IMAGE_INLINE TypedArg omitted_arg() { return TypedArg{0, 0, kTagOmitted}; }
IMAGE_INLINE TypedArg unit_arg(uint32_t window, uint32_t unit, uint32_t type) { return TypedArg{window, unit, type}; }

// Assignment to a variable: the new value is produced by the caller, the old
// one released, then the new one stored.
IMAGE_INLINE void assign_text(Text* variable, Text value) {
    ReleaseText(*variable);
    *variable = value;
}
IMAGE_INLINE void assign_byte_set(ByteSet* variable, ByteSet value) {
    ReleaseByteSet(*variable);
    *variable = value;
}

}  // namespace picx
