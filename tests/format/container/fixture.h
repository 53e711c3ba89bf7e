// Models and helpers shared by the container tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "format/container.h"

namespace picx::image::test {

// A small image with a little of everything: two libraries (identifiers in
// lower and upper case), two DLL commands sharing one library text, an empty
// text at const offset 0, out-of-order relocations of all three targets, an
// empty fix-up list and a fix-up site ending exactly at the end of the code.
// Its layout is pinned in writer_test.cpp; reader_test.cpp patches fields at
// those offsets.
ProgramImage small_image();

// An image with the sizes and counts of picx's own program (three DLL commands,
// the two libraries, 55 relocations, 17 + 3 + 1 + 3 fix-up sites), filled with
// placeholder code and data, so that its layout can be checked against the
// offsets picx's program image must have.
ProgramImage picx_sized_image();

// Field-by-field comparison with a readable failure for each difference.
void expect_same_image(const ProgramImage& expected, const ProgramImage& actual);

// The bytes copied into a heap block of exactly their length, so that
// AddressSanitizer reports any read past the end.
class ExactCopy {
public:
    ExactCopy(const uint8_t* data, size_t size);
    explicit ExactCopy(const std::vector<uint8_t>& bytes) : ExactCopy(bytes.data(), bytes.size()) {}
    ByteView view() const { return ByteView(data_.get(), size_); }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_;
};

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace picx::image::test
