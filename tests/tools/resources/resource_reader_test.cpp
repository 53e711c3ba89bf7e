// The test reader must turn damaged files into errors, never into reads
// outside its input (the sanitizer build runs these too), or the resource
// tests could pass or crash on a broken file instead of naming the fault.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/tools/resources/resource_reader.h"

namespace {

using namespace picx::resource_check;
using picx::ByteView;

constexpr uint32_t kSectionDataAt = 60;  // after the file header and the one section header

std::vector<uint8_t> built_object() {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(PICX_RESOURCES_OBJECT_PATH, "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

uint32_t get_u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Only the string table (its 4-byte size) may go missing unnoticed: the
// reader needs every other byte up to it.
TEST(ResourceReader, RejectsEveryTruncationOfTheObject) {
    const std::vector<uint8_t> object = built_object();
    ASSERT_GT(object.size(), 0x400u);
    ASSERT_TRUE(read_resources(ByteView(object))) << "the intact object must read";
    for (size_t cut = 0; cut + 4 < object.size(); cut += cut < 0x400 ? 1 : 499) {
        EXPECT_FALSE(read_resources(ByteView(object.data(), cut))) << "cut at " << cut;
    }
}

TEST(ResourceReader, RejectsDamagedTrees) {
    const std::vector<uint8_t> object = built_object();
    ASSERT_GT(object.size(), 0x400u);
    const uint32_t root = kSectionDataAt;
    const uint32_t icons = kSectionDataAt + (get_u32(object, root + 16 + 4) & 0x7FFFFFFF);  // first type: RT_ICON
    const uint32_t first_language = kSectionDataAt + (get_u32(object, icons + 16 + 4) & 0x7FFFFFFF);
    const uint32_t first_data_entry = kSectionDataAt + get_u32(object, first_language + 16 + 4);

    struct Case {
        const char* what;
        uint32_t at, value;
        const char* message;
    };
    const Case cases[] = {
        {"a named entry", root + 12, 0x00030001, "named entries"},
        {"a subdirectory past the end", root + 16 + 4, 0x8FFFFFF0, "the input ends"},
        {"ids out of order", icons + 16 + 8, 9, "ascending order"},
        {"a language entry leading to a directory", first_language + 16 + 4, 0x80000000, "leads to a directory"},
        {"a data size past the section", first_data_entry + 4, 0xFFFFFFF0, "outside .rsrc"},
        {"a tree that refers to itself", icons + 16 + 4, 0x80000000 | (icons - kSectionDataAt), "leads to a directory"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = object;
        put_u32(damaged, c.at, c.value);
        auto read = read_resources(ByteView(damaged));
        ASSERT_FALSE(read) << c.what;
        EXPECT_NE(read.error().find(c.message), std::string::npos) << c.what << ": " << read.error();
    }
}

}  // namespace
