// The value operations that image routines do themselves, asking the runtime
// for nothing but blocks (AllocBlock, FreeBlock) and, where a value is wrong,
// a runtime error.
//
// Null is the empty Text and the empty ByteSet on every input. Results are
// fresh blocks (or null where said) that belong to the caller.
#include "program/core/image_code.h"

using namespace picx;

namespace {

IMAGE_INLINE void copy_bytes(void* to, const void* from, uint32_t count) {
    // rep movsb: the direction flag is clear in image code.
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
}

IMAGE_INLINE uint32_t text_length(Text t) {
    uint32_t n = 0;
    if (t != nullptr) {
        while (t[n] != 0) ++n;
    }
    return n;
}

}  // namespace

// Bytes compare as unsigned values, up to the NUL; no code-page rules.
IMAGE_ROUTINE int32_t CompareText(const Text* a, const Text* b) {
    const uint8_t* x = reinterpret_cast<const uint8_t*>(*a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(*b);
    for (uint32_t i = 0;; ++i) {
        const uint8_t cx = x != nullptr ? x[i] : 0;
        const uint8_t cy = y != nullptr ? y[i] : 0;
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx == 0) return 0;
    }
}

IMAGE_ROUTINE int32_t TextLength(const Text* t) { return static_cast<int32_t>(text_length(*t)); }

// Measures every part first and allocates once; never null, so joining only
// empty texts still gives a one-byte block holding NUL.
IMAGE_ROUTINE Text ConcatTexts(int32_t count, const Text* parts) {
    uint32_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += text_length(parts[i]);
    char* out = static_cast<char*>(AllocBlock(static_cast<int32_t>(total + 1)));
    char* at = out;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t n = text_length(parts[i]);
        copy_bytes(at, parts[i], n);
        at += n;
    }
    *at = 0;
    return out;
}

// A total of zero bytes gives null and allocates nothing.
IMAGE_ROUTINE ByteSet ConcatByteSets(int32_t count, const ByteSet* parts) {
    uint32_t total = 0;
    for (int32_t i = 0; i < count; ++i) total += static_cast<uint32_t>(byte_set_length(parts[i]));
    if (total == 0) return nullptr;
    ByteSetBlock* out = static_cast<ByteSetBlock*>(AllocBlock(static_cast<int32_t>(kByteSetHeader + total)));
    out->dims = 1;
    out->length = static_cast<int32_t>(total);
    uint8_t* at = reinterpret_cast<uint8_t*>(out + 1);
    for (int32_t i = 0; i < count; ++i) {
        if (parts[i] == nullptr) continue;
        const uint32_t n = static_cast<uint32_t>(parts[i]->length);
        copy_bytes(at, byte_set_bytes(parts[i]), n);
        at += n;
    }
    return out;
}

IMAGE_ROUTINE Text CopyText(const Text* t) {
    if (*t == nullptr) return nullptr;
    const uint32_t n = text_length(*t) + 1;
    char* out = static_cast<char*>(AllocBlock(static_cast<int32_t>(n)));
    copy_bytes(out, *t, n);
    return out;
}

// The whole block, header included.
IMAGE_ROUTINE ByteSet CopyByteSet(const ByteSet* b) {
    if (*b == nullptr) return nullptr;
    const uint32_t n = kByteSetHeader + static_cast<uint32_t>((*b)->length);
    void* out = AllocBlock(static_cast<int32_t>(n));
    copy_bytes(out, *b, n);
    return static_cast<ByteSet>(out);
}

IMAGE_ROUTINE Slot* ArrayElements(const ValueArray* a, int32_t* count) {
    ValueArrayBlock* array = *a;
    if (array == nullptr) {
        *count = 0;
        return nullptr;
    }
    int32_t* counts = reinterpret_cast<int32_t*>(array + 1);
    int32_t n = array->dims > 0 ? 1 : 0;
    for (int32_t d = 0; d < array->dims; ++d) n *= counts[d];
    *count = n;
    return reinterpret_cast<Slot*>(counts + (array->dims > 0 ? array->dims : 0));
}

IMAGE_ROUTINE int32_t ArrayCount(const ValueArray* a) {
    int32_t n;
    ArrayElements(a, &n);
    return n;
}

// Both tests at every access: below 1 is error 4, past the end error 1.
IMAGE_ROUTINE Slot* ArrayElement(const ValueArray* a, int32_t i) {
    int32_t n;
    Slot* first = ArrayElements(a, &n);
    if (i < 1) RaiseRuntimeError(kErrorIndexBelowOne);
    if (i > n) RaiseRuntimeError(kErrorIndexPastEnd);
    return first + (i - 1);
}

IMAGE_ROUTINE Slot* ArrayElementFixed(const ValueArray* a, int32_t i) {
    int32_t n;
    Slot* first = ArrayElements(a, &n);
    if (i > n) RaiseRuntimeError(kErrorIndexPastEnd);
    return first + (i - 1);
}

IMAGE_ROUTINE ValueArray NewArray(const int32_t* shape) {
    const int32_t dims = shape[0];
    int32_t n = dims > 0 ? 1 : 0;
    for (int32_t d = 1; d <= dims; ++d) n *= shape[d];
    const uint32_t head = 4u * static_cast<uint32_t>(1 + dims);
    uint8_t* block = static_cast<uint8_t*>(AllocBlock(static_cast<int32_t>(head + 4u * static_cast<uint32_t>(n))));
    copy_bytes(block, shape, head);
    Slot* slots = reinterpret_cast<Slot*>(block + head);
    for (int32_t i = 0; i < n; ++i) slots[i] = nullptr;
    return reinterpret_cast<ValueArray>(block);
}

IMAGE_ROUTINE void ReleaseText(Text t) {
    if (t != nullptr) FreeBlock(t);
}

IMAGE_ROUTINE void ReleaseByteSet(ByteSet b) {
    if (b != nullptr) FreeBlock(b);
}

IMAGE_ROUTINE void ReleaseArray(ValueArray a) {
    int32_t n;
    Slot* slots = ArrayElements(&a, &n);
    for (int32_t i = 0; i < n; ++i) {
        if (slots[i] != nullptr) FreeBlock(slots[i]);
    }
    if (a != nullptr) FreeBlock(a);
}

// The compiler switches the x87 control word to truncation for this one
// conversion and restores it afterwards.
IMAGE_ROUTINE int64_t TruncToInt64(double x) { return static_cast<int64_t>(x); }

// In this order of tests, as the tags are listed; any other tag is error 2.
IMAGE_ROUTINE int32_t NumberToInt32(uint32_t low, uint32_t high, uint32_t tag) {
    if (tag == kTagByte) return static_cast<int32_t>(low & 0xFFu);
    if (tag == kTagInt16) return static_cast<int16_t>(low & 0xFFFFu);
    if (tag == kTagInt32) return static_cast<int32_t>(low);
    if (tag == kTagInt64) return static_cast<int32_t>(low);
    if (tag == kTagFloat) {
        union {
            uint32_t bits;
            float value;
        } f;
        f.bits = low;
        return static_cast<int32_t>(static_cast<uint32_t>(TruncToInt64(f.value)));
    }
    if (tag == kTagDouble) {
        union {
            uint32_t words[2];
            double value;
        } d;
        d.words[0] = low;
        d.words[1] = high;
        return static_cast<int32_t>(static_cast<uint32_t>(TruncToInt64(d.value)));
    }
    RaiseRuntimeError(kErrorNumberKind);
}

// The result is stored as a double before it is truncated, so x87 extended
// precision never leaks into it.
IMAGE_ROUTINE int32_t AddDoubleToInt32(int32_t x, const double* constant) {
    volatile double sum = static_cast<double>(x) + *constant;
    return static_cast<int32_t>(static_cast<uint32_t>(TruncToInt64(sum)));
}

IMAGE_ROUTINE int32_t SubtractDoubleFromInt32(int32_t x, const double* constant) {
    volatile double difference = static_cast<double>(x) - *constant;
    return static_cast<int32_t>(static_cast<uint32_t>(TruncToInt64(difference)));
}
