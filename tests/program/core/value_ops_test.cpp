// The value operations, run as the image's own machine code inside the
// runtime: what null and empty values mean, the unsigned text order, the
// index tests, the number conversions and the DLL-command stack check.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "format/const_encoding.h"
#include "platform/runtime/heap.h"
#include "format/value_model.h"
#include "tests/platform/runtime/bound_image.h"

namespace {

// Each test looks up a routine by name in the bound program, casts the address to a typed function
// pointer and calls it with arguments built by hand. Most values travel as a pointer to the
// variable that holds them, so a null value is a null variable and not a null argument. Where
// routines allocate, the count of live blocks is compared with the fixture's starting count, which
// shows both leaks and unexpected allocations. Runtime errors end the process with exit code 3, so
// they are checked through EXPECT_EXIT. The function types must match the routines' calling
// convention and argument sizes, since a cast checks neither.
#define STDCALL __attribute__((stdcall))
using Text = const char*;
using Block = const uint8_t*;

using CompareTextFn = int32_t(STDCALL*)(const Text*, const Text*);
using TextLengthFn = int32_t(STDCALL*)(const Text*);
using ConcatTextsFn = Text(STDCALL*)(int32_t, const Text*);
using ConcatByteSetsFn = Block(STDCALL*)(int32_t, const Block*);
using CopyFn = Block(STDCALL*)(const Block*);
using ArrayElementFn = const void**(STDCALL*)(const Block*, int32_t);
using NewArrayFn = Block(STDCALL*)(const int32_t*);
using ReleaseFn = void(STDCALL*)(Block);
using NumberToInt32Fn = int32_t(STDCALL*)(uint32_t, uint32_t, uint32_t);
using DoubleOpFn = int32_t(STDCALL*)(int32_t, const double*);
using TruncFn = int64_t(STDCALL*)(double);
using CallDllFn = uint32_t(STDCALL*)(uint32_t, int32_t, const uint32_t*);
using FreeBlockFn = void(STDCALL*)(const void*);

// A ByteSet block as the image lays it out: 1, length, the bytes.
std::vector<uint8_t> byte_set(const std::vector<uint8_t>& bytes) { return picx::image::encode_byte_set(bytes); }

class ValueOps : public ::testing::Test {
protected:
    picx_test::BoundProgram image;
    // Members are initialised in declaration order, so this count is taken after the program is
    // bound; anything the binding allocates belongs to the baseline and not to the test.
    size_t blocks_at_start = rtlib::live_blocks();
};

TEST_F(ValueOps, CompareTextIsUnsignedAndNullIsEmpty) {
    auto compare = image.routine<CompareTextFn>("CompareText");
    // The results are compared exactly, so a routine returning a byte difference would fail. The
    // last row fixes the unsigned order: 0x80 is 128 and sorts after 'a' (97), while as a signed
    // char it would be -128 and sort before it. A text that is a prefix of the other sorts first.
    const struct {
        Text a, b;
        int32_t expected;
    } cases[] = {
        {nullptr, nullptr, 0}, {nullptr, "", 0},   {"", nullptr, 0},  {nullptr, "a", -1}, {"a", nullptr, 1},
        {"a", "b", -1},        {"b", "a", 1},      {"ab", "ab", 0},   {"ab", "abc", -1},  {"\x80", "a", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare(&c.a, &c.b), c.expected) << "\"" << (c.a ? c.a : "(null)") << "\" vs \"" << (c.b ? c.b : "(null)") << "\"";
    }
}

TEST_F(ValueOps, TextLengthCountsBytesBeforeTheNul) {
    auto length = image.routine<TextLengthFn>("TextLength");
    // Four bytes, all above 0x7F: the length is a count of bytes, whatever characters they may
    // encode.
    Text null_text = nullptr, word = "\xcc\xe1\xca\xbe";
    EXPECT_EQ(length(&null_text), 0);
    EXPECT_EQ(length(&word), 4);
}

TEST_F(ValueOps, ConcatTextsNeverGivesNull) {
    auto concat = image.routine<ConcatTextsFn>("ConcatTexts");
    const Text nulls[] = {nullptr, nullptr};
    Text joined = concat(2, nulls);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined[0], '\0');
    // Even with nothing to join, the result is a heap block of its own that holds just the NUL, so
    // the caller has to free it like any other result.
    EXPECT_EQ(rtlib::live_blocks(), blocks_at_start + 1);
    rtlib::free_block(joined);

    // The null part in the middle adds nothing and does not end the joining.
    const Text parts[] = {"C:\\out", nullptr, "\\Img", "12"};
    joined = concat(4, parts);
    EXPECT_STREQ(joined, "C:\\out\\Img12");
    rtlib::free_block(joined);
    EXPECT_EQ(rtlib::live_blocks(), blocks_at_start);
}

TEST_F(ValueOps, ConcatByteSetsOfNothingIsNull) {
    auto concat = image.routine<ConcatByteSetsFn>("ConcatByteSets");
    const std::vector<uint8_t> empty = byte_set({}), bm = byte_set({'B', 'M'}), tail = byte_set({1, 2, 3});
    // A block of length 0 and a null pointer both count as no bytes. Unlike joined texts, an empty
    // result is null and allocates nothing.
    const Block two_empties[] = {empty.data(), nullptr};
    EXPECT_EQ(concat(2, two_empties), nullptr);
    EXPECT_EQ(rtlib::live_blocks(), blocks_at_start);

    const Block bm_and_null[] = {bm.data(), nullptr};
    Block joined = concat(2, bm_and_null);
    ASSERT_NE(joined, nullptr);
    // 10 bytes are two 4-byte header fields and the 2 data bytes. Comparing the header too shows
    // that the result is a complete block that can be passed on as a value.
    EXPECT_EQ(std::vector<uint8_t>(joined, joined + 10), bm);
    rtlib::free_block(joined);

    const Block three[] = {bm.data(), empty.data(), tail.data()};
    joined = concat(3, three);
    // 8 header bytes and 2 + 0 + 3 data bytes make 13; the length field has to be the sum, 5, and
    // not that of a single part.
    EXPECT_EQ(std::vector<uint8_t>(joined, joined + 13), byte_set({'B', 'M', 1, 2, 3}));
    rtlib::free_block(joined);
    EXPECT_EQ(rtlib::live_blocks(), blocks_at_start);
}

TEST_F(ValueOps, CopiesAreFreshAndNullStaysNull) {
    auto copy_text = image.routine<CopyFn>("CopyText");
    auto copy_bytes = image.routine<CopyFn>("CopyByteSet");
    Block null_value = nullptr;
    EXPECT_EQ(copy_text(&null_value), nullptr);
    EXPECT_EQ(copy_bytes(&null_value), nullptr);

    const Block text = reinterpret_cast<Block>("Img_7");
    Block copy = copy_text(&text);
    // The copy must be a separate block: the source is a string literal, which could not be freed
    // as the copy is below.
    EXPECT_NE(copy, text);
    EXPECT_STREQ(reinterpret_cast<const char*>(copy), "Img_7");
    rtlib::free_block(copy);

    const std::vector<uint8_t> bytes = byte_set({0x89, 'P', 'N', 'G'});
    const Block original = bytes.data();
    copy = copy_bytes(&original);
    // The vector's size includes the header, so 8 + 4 = 12 bytes are compared.
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + bytes.size()), bytes);
    rtlib::free_block(copy);
    EXPECT_EQ(rtlib::live_blocks(), blocks_at_start);
}

TEST_F(ValueOps, ElementAccessReachesTheSlotsInRange) {
    auto new_array = image.routine<NewArrayFn>("NewArray");
    auto element = image.routine<ArrayElementFn>("ArrayElement");
    auto release = image.routine<ReleaseFn>("ReleaseArray");
    const int32_t shape[] = {1, 2};
    Block array = new_array(shape);
    // The block starts with the two numbers of the shape as little-endian int32 values, followed
    // by one 4-byte null slot for each element: 8 + 2 * 4 = 16 bytes.
    EXPECT_EQ(std::vector<uint8_t>(array, array + 16), std::vector<uint8_t>({1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Indexes start at 1, so element i lies at offset 8 + 4 * (i - 1): 8 for the first and 12 for
    // the second.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(element(&array, 1)), array + 8);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(element(&array, 2)), array + 12);
    // An array whose slots are all null releases only its own block.
    EXPECT_EQ(rtlib::live_blocks(), blocks_at_start + 1);
    release(array);
    EXPECT_EQ(rtlib::live_blocks(), blocks_at_start);
}

TEST_F(ValueOps, ReleasingAnArrayReleasesWhatItsSlotsHold) {
    auto new_array = image.routine<NewArrayFn>("NewArray");
    auto element = image.routine<ArrayElementFn>("ArrayElement");
    auto release = image.routine<ReleaseFn>("ReleaseArray");
    const int32_t shape[] = {1, 3};
    Block array = new_array(shape);
    *element(&array, 1) = rtlib::alloc_block(4);
    *element(&array, 3) = rtlib::alloc_block(4);
    // Slot 2 is still null, so the release has to step over a null between two filled slots. Three
    // blocks must go: those in slots 1 and 3 and the array itself.
    release(array);
    EXPECT_EQ(rtlib::live_blocks(), blocks_at_start);
}

using ValueOpsDeath = ValueOps;

TEST_F(ValueOpsDeath, IndexesOutsideTheArrayAreRuntimeErrors) {
    auto new_array = image.routine<NewArrayFn>("NewArray");
    auto element = image.routine<ArrayElementFn>("ArrayElement");
    const int32_t shape[] = {1, 2}, empty_shape[] = {1, 0};
    Block array = new_array(shape);
    Block empty = new_array(empty_shape);
    // EXPECT_EXIT runs the call in a child process, so the error ends the child and the arrays
    // here stay usable for the next check.
    EXPECT_EXIT(element(&array, 0), ::testing::ExitedWithCode(3), "runtime error 4: array index below 1");
    EXPECT_EXIT(element(&array, 3), ::testing::ExitedWithCode(3), "runtime error 1: array index past the end");
    EXPECT_EXIT(element(&empty, 1), ::testing::ExitedWithCode(3), "runtime error 1");
    // INT_MIN catches a check made after subtracting 1: the index would wrap to INT_MAX and be
    // reported as past the end, error 1, in place of error 4.
    EXPECT_EXIT(element(&array, INT_MIN), ::testing::ExitedWithCode(3), "runtime error 4");
    // No slot was filled, so freeing each array's own block is enough.
    rtlib::free_block(array);
    rtlib::free_block(empty);
}

TEST_F(ValueOps, NumberToInt32GoesByTheTag) {
    auto to_int32 = image.routine<NumberToInt32Fn>("NumberToInt32");
    float f = 3.9f;
    uint32_t float_bits;
    std::memcpy(&float_bits, &f, 4);
    double d = -2.7;
    uint32_t double_words[2];
    std::memcpy(double_words, &d, 8);
    // A number arrives as two 32-bit words and a tag that says how to read them. A byte uses the
    // low 8 bits only, so 0xFFFFFF80 gives 128; an int16 is sign-extended, so 0xFFFF gives -1; an
    // int64 of 2^32 + 5 keeps its low word, 5. Fractions are cut toward zero: 3.9 gives 3 and -2.7
    // gives -2.
    const struct {
        uint32_t low, high, tag;
        int32_t expected;
    } cases[] = {
        {0xFF, 0, picx::kTagByte, 255},
        {0xFFFFFF80, 0, picx::kTagByte, 128},
        {0xFFFF, 0, picx::kTagInt16, -1},
        {0x7FFF, 0, picx::kTagInt16, 32767},
        {0x80000000, 0, picx::kTagInt32, INT_MIN},
        {5, 1, picx::kTagInt64, 5},
        {float_bits, 0, picx::kTagFloat, 3},
        {double_words[0], double_words[1], picx::kTagDouble, -2},
    };
    for (const auto& c : cases) EXPECT_EQ(to_int32(c.low, c.high, c.tag), c.expected) << std::hex << c.tag;
    EXPECT_EXIT(to_int32(0, 0, picx::kTagText), ::testing::ExitedWithCode(3), "runtime error 2: a number of an unexpected kind");
}

TEST_F(ValueOps, DoubleConstantsWorkInDoublePrecisionAndWrap) {
    auto add = image.routine<DoubleOpFn>("AddDoubleToInt32");
    auto subtract = image.routine<DoubleOpFn>("SubtractDoubleFromInt32");
    auto trunc = image.routine<TruncFn>("TruncToInt64");
    const double* seven = reinterpret_cast<const double*>(image.constant(0x95));
    const double* two = reinterpret_cast<const double*>(image.constant(0xBA));
    double stored[2];  // the constants are unaligned, as everything in the image
    std::memcpy(&stored[0], seven, 8);
    std::memcpy(&stored[1], two, 8);
    // These assertions stop the test if the offsets do not lead to 7 and 2, since every sum below
    // depends on them.
    ASSERT_EQ(stored[0], 7.0);
    ASSERT_EQ(stored[1], 2.0);
    EXPECT_EQ(add(1, seven), 8);
    EXPECT_EQ(add(-10, seven), -3);
    EXPECT_EQ(subtract(40, two), 38);
    // Beyond the int32 range the low 32 bits of the exact result are taken.
    EXPECT_EQ(add(INT_MAX, seven), INT_MIN + 6);
    // The exact result is -2147483650; adding 2^32 gives 2147483646, which is INT_MAX - 1. A
    // double holds such values exactly, so no rounding is involved.
    EXPECT_EQ(subtract(INT_MIN, two), INT_MAX - 1);
    EXPECT_EQ(subtract(INT_MIN + 1, two), INT_MAX);
    EXPECT_EQ(trunc(-2.7), -2);
    // 3000000000 is above INT_MAX, so this passes only if the full 64-bit result comes back.
    EXPECT_EQ(trunc(3.0e9), 3000000000LL);
}

// The digits show the argument order: 4 and 2 give 42, while swapped arguments would give 24.
int32_t RTLIB_CALLED_FROM_IMAGE balanced_two_arguments(int32_t a, int32_t b) { return a * 10 + b; }
// Under cdecl the caller removes the arguments, so after the return 8 bytes are still on the
// stack, which is the imbalance the test needs.
int32_t __attribute__((cdecl, force_align_arg_pointer)) leaves_its_arguments(int32_t a, int32_t b) { return a + b; }

TEST_F(ValueOpsDeath, ADllCommandThatLeavesItsArgumentsIsError6) {
    auto call_dll = image.routine<CallDllFn>("CallDllCommand");
    const uint32_t words[] = {4, 2};
    image.host().dll_functions["user32!MessageBoxA"] = reinterpret_cast<void*>(&balanced_two_arguments);
    EXPECT_EQ(call_dll(0, 2, words), 42u);
    // Replacing the entry under the same name changes what the same call reaches, so the function
    // must be looked up again at each call.
    image.host().dll_functions["user32!MessageBoxA"] = reinterpret_cast<void*>(&leaves_its_arguments);
    EXPECT_EXIT(call_dll(0, 2, words), ::testing::ExitedWithCode(3), "runtime error 6: the stack was not balanced");
}

TEST_F(ValueOps, FreeBlockLeavesConstantsAlone) {
    auto free_block = image.routine<FreeBlockFn>("FreeBlock");
    auto copy_text = image.routine<CopyFn>("CopyText");
    const Block prefix = image.constant(0xA2);  // "\Img_"
    // The constant lies inside the image and not on the heap, so the routine must tell the two
    // apart by the pointer; the copy below goes through the same routine and is really freed.
    free_block(prefix);
    EXPECT_EQ(rtlib::live_blocks(), blocks_at_start);
    EXPECT_STREQ(reinterpret_cast<const char*>(prefix), "\\Img_");
    Block copy = copy_text(&prefix);
    EXPECT_STREQ(reinterpret_cast<const char*>(copy), "\\Img_");
    free_block(copy);
    EXPECT_EQ(rtlib::live_blocks(), blocks_at_start);
}

}  // namespace
