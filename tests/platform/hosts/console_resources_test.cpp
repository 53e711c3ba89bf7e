// --resources' writing on the console host: a picture whose name is taken in
// the folder is not written over (the file there keeps its bytes, the others
// are written, and the outcome says something failed), and a listing writes
// nothing at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/hosts/console_resources.h"
#include "platform/system/os.h"
#include "tests/platform/peres/pe_builder.h"

namespace rtlib {
namespace {

using picx::peres::ResourceId;
using picx::peres::testing::build_pe;

// A 1 × 1 24-bit bitmap resource: info header and one padded row.
std::vector<uint8_t> one_pixel_bitmap() {
    // Width 1 at 24 bits takes 3 bytes, and bitmap rows are padded to a multiple of 4, so the
    // buffer is 40 + 4 = 44 bytes. Fields not set below stay zero.
    std::vector<uint8_t> dib(44, 0);
    picx::store_u32le(&dib[0], 40);
    picx::store_u32le(&dib[4], 1);
    picx::store_u32le(&dib[8], 1);
    dib[12] = 1;
    dib[14] = 24;
    return dib;
}

// A file that cannot be opened gives an empty string, just as an empty one does;
// AListingWritesNothing relies on this for a file that must not exist.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ConsoleResources : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp puts the folder's real name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char folder[] = "/tmp/picx-console-resources-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        work_ = folder;
        const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1,
                                          8, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        // Type 2 with name 1 becomes Bitmap_1.bmp, and type 10 with name 2 becomes
        // Resource_10_2.png; both tests expect these names.
        const picx::peres::testing::BuiltPe pe = build_pe({{ResourceId::of(2), ResourceId::of(1), 0, one_pixel_bitmap()},
                                                          {ResourceId::of(10), ResourceId::of(2), 0, png}});
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a test reads it.
        std::ofstream(work_ + "/app.dll", std::ios::binary).write(reinterpret_cast<const char*>(pe.file.data()), pe.file.size());
        mkdir((work_ + "/out").c_str(), 0777);
    }
    // Runs even when SetUp stops at its assertion; work_ is then empty and the command removes
    // nothing.
    void TearDown() override { std::system(("rm -rf " + work_).c_str()); }

    std::string work_;
};

TEST_F(ConsoleResources, NeverWritesOverAFileThatIsThere) {
    std::ofstream(work_ + "/out/Bitmap_1.bmp") << "old";
    std::vector<PictureEntry> entries;
    // Only the bitmap's name is taken, so one failure must not stop the PNG: the outcome is
    // failed, yet it counts one picture and lists one entry, the written one.
    const ResourceOutcome outcome = add_resource_pictures(os::program_path(work_ + "/app.dll"), os::program_path(work_ + "/out"), &entries);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(outcome.pictures, 1u);
    EXPECT_EQ(read_all(work_ + "/out/Bitmap_1.bmp"), "old");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Resource_10_2.png");
    EXPECT_EQ(read_all(work_ + "/out/Resource_10_2.png").size(), entries[0].length);
}

TEST_F(ConsoleResources, AListingWritesNothing) {
    std::vector<PictureEntry> entries;
    // The empty folder asks for a listing: both pictures are described, and their paths stay
    // empty.
    const ResourceOutcome outcome = add_resource_pictures(os::program_path(work_ + "/app.dll"), std::string(), &entries);
    EXPECT_FALSE(outcome.failed);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Bitmap_1.bmp");
    EXPECT_EQ(entries[0].format, "bmp");
    EXPECT_EQ(entries[0].resource_type, "2");
    EXPECT_EQ(entries[0].resource_language, "0000");
    EXPECT_TRUE(entries[0].path.empty());
    EXPECT_EQ(read_all(work_ + "/out/Bitmap_1.bmp"), "");
}

}  // namespace
}  // namespace rtlib
