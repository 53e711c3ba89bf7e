// The heap's large blocks: regions of their own from the threshold on, kept
// when freed and handed to the next large block, groups of blocks that go
// with their last member, and file views as regions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/heap.h"
#include "platform/system/file_view.h"
#include "platform/system/os.h"

namespace {

using rtlib::kLargeBlock;

class LargeBlocks : public ::testing::Test {
protected:
    LargeBlocks() : blocks(rtlib::live_blocks()) { rtlib::release_kept_memory(); }
    ~LargeBlocks() override {
        EXPECT_EQ(rtlib::live_blocks(), blocks);
        rtlib::release_kept_memory();
    }
    size_t blocks;
};

// Every byte asked for is there and writable, on both sides of the threshold
// and across region sizes (regions come in whole MiB, with some room).
TEST_F(LargeBlocks, EveryByteOfABlockIsItsOwn) {
    const size_t sizes[] = {kLargeBlock - 1, kLargeBlock, kLargeBlock + 1, 8 * kLargeBlock + 3, 0};
    for (size_t size : sizes) {
        uint8_t* a = static_cast<uint8_t*>(rtlib::alloc_block(size));
        uint8_t* b = static_cast<uint8_t*>(rtlib::alloc_block(size));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(rtlib::live_blocks(), blocks + 2) << size;
        std::memset(a, 0xA5, size);
        std::memset(b, 0x5A, size);
        EXPECT_TRUE(size == 0 || (a[0] == 0xA5 && a[size - 1] == 0xA5)) << size << ": another block overlaps";
        rtlib::free_block(a);
        rtlib::free_block(b);
    }
}

// A freed region goes to the next large block that fits it, and only once.
TEST_F(LargeBlocks, AFreedRegionIsHandedOnToTheNextThatFits) {
    void* first = rtlib::alloc_block(4 * kLargeBlock);
    rtlib::free_block(first);
    void* smaller = rtlib::alloc_block(4 * kLargeBlock - 100);
    void* again = rtlib::alloc_block(4 * kLargeBlock - 100);
    EXPECT_EQ(smaller, first);
    EXPECT_NE(again, first);
    rtlib::free_block(smaller);
    rtlib::free_block(again);
    void* small = rtlib::alloc_block(kLargeBlock - 1);  // malloc's, not a kept region
    EXPECT_NE(small, first);
    rtlib::free_block(small);
}

// The members of a group are released one by one in any order; the region is
// free (and handed on) with the last of them, never before.
TEST_F(LargeBlocks, AGroupGoesWithItsLastMemberInAnyOrder) {
    std::vector<int> order = {0, 1, 2};
    const size_t member = 3 * kLargeBlock / 2;
    do {
        uint8_t* group = rtlib::alloc_block_group(3 * member, 3);
        const uint8_t* members[] = {group, group + member, group + 2 * member};
        std::memset(group, 1, 3 * member);
        EXPECT_EQ(rtlib::live_blocks(), blocks + 3);
        rtlib::free_block(members[order[0]]);
        rtlib::free_block(members[order[1]]);
        void* meanwhile = rtlib::alloc_block(3 * member);
        EXPECT_NE(meanwhile, group) << "the region was handed on with a member still live";
        rtlib::free_block(members[order[2]]);
        void* after = rtlib::alloc_block(3 * member);
        EXPECT_TRUE(after == group || after == meanwhile) << "a kept region was not reused";
        rtlib::free_block(meanwhile);
        rtlib::free_block(after);
        rtlib::release_kept_memory();
    } while (std::next_permutation(order.begin(), order.end()));
    // A group whose size is 0 still gets a region of its own.
    rtlib::free_block(rtlib::alloc_block_group(0, 1));
}

// A view is a region too: its bytes map to file offsets up to its last byte,
// and an address right at its end belongs to no region; so is a whole run's
// view of a small file, a copy read at once (what the file holds after the
// read is not its bytes), and of a large one, mapped.
TEST_F(LargeBlocks, AViewRegionEndsAtItsLastByte) {
    char name[] = "/tmp/picx-heap-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    std::string bytes(3 * 4096 + 17, 'v');
    for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = char('a' + i % 26);
    const std::string large(100 * 1024, 'L');
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ASSERT_EQ(write(fd, large.data(), large.size()), ssize_t(large.size()));
    close(fd);
    const struct {
        uint64_t offset;
        size_t length;
        bool whole_run;
        bool copy;
    } cases[] = {{0, bytes.size(), false, false},
                 {4096 + 3, 2 * 4096, false, false},
                 {100, bytes.size() - 100, false, false},
                 {0, bytes.size(), true, true},
                 {0, bytes.size() + large.size(), true, false}};
    for (const auto& c : cases) {
        // The region takes the source over: it is closed with the view.
        rtlib::os::FileStamp stamp;
        rtlib::os::Failure why;
        rtlib::text::ProgramText path;
        ASSERT_TRUE(rtlib::text::program_path(rtlib::text::NativePath{name}, &path));
        const rtlib::os::ViewSource source = rtlib::os::open_view_source(path, 1 << 20, &stamp, &why);
        ASSERT_NE(source, rtlib::os::kNoViewSource) << why.text;
        const rtlib::os::View view = rtlib::os::map_view(source, c.offset, c.length, 8, c.whole_run);
        ASSERT_NE(view.bytes, nullptr) << c.offset;
        std::memcpy(view.bytes - 8, "header..", 8);  // the header's room is writable
        rtlib::adopt_view(view, source, c.offset, 1);
        rtlib::os::ViewSource found;
        uint64_t offset = 0;
        EXPECT_TRUE(rtlib::view_of(view.bytes + c.length - 1, &found, &offset));
        EXPECT_EQ(found, source);
        EXPECT_EQ(offset, c.offset + c.length - 1);
        const uint8_t* end = static_cast<const uint8_t*>(view.mapping) + view.mapping_size;
        EXPECT_FALSE(rtlib::view_of(end, &found, &offset)) << "the address after the region";
        EXPECT_FALSE(rtlib::view_of(view.bytes - 8, &found, &offset)) << "the header's room is not the file's";
        const std::string file = bytes + large;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.bytes), c.length), file.substr(c.offset, c.length));
        EXPECT_EQ(view.copy, c.copy) << c.length;
        // Written over after the view was made (its last byte, on a page the
        // header's write did not copy): a mapping shows the new bytes, a copy
        // keeps those it read.
        const size_t last = c.offset + c.length - 1;
        const int writer = open(name, O_WRONLY);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(pwrite(writer, "W", 1, off_t(last)), 1);
        EXPECT_EQ(view.bytes[c.length - 1], c.copy ? uint8_t(file[last]) : uint8_t('W')) << c.length;
        ASSERT_EQ(pwrite(writer, file.data() + last, 1, off_t(last)), 1);  // as it was, for the next case
        close(writer);
        rtlib::free_block(view.bytes - 8);
    }
    unlink(name);
}

}  // namespace
