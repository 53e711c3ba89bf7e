// The heap behind AllocBlock and FreeBlock: every Text, ByteSet and ValueArray
// the image holds is a block from here. The heap counts live blocks, so the end
// of a program can tell whether every value was released.
//
// Large blocks get memory of their own: regions mapped for them, kept when
// freed and handed out again to the next large block, so that a later step
// runs in memory an earlier one already touched. The regions kept are given
// back when the handler that used them returns. A file's content is a region
// too: a view of the file (file_view.h), which the run shares out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system/file_view.h"

namespace rtlib {

// From this size on a block gets a region of its own.
constexpr size_t kLargeBlock = size_t(1) << 20;

// Never null: running out of memory ends the program with the runtime's
// out-of-memory line (out_of_memory in program.h).
void* alloc_block(size_t size);
// Null when the memory is not there; for commands that must not end the
// program over a large input (reading a file).
void* try_alloc_block(size_t size);
// Memory for `count` blocks of `total` bytes in all, which the caller carves
// out back to back; each is released on its own with free_block, and the
// memory goes when the last one does. Never null.
uint8_t* alloc_block_group(size_t total, size_t count);
// Makes a file view (os::map_view) a region of the heap that holds `blocks`
// blocks, which the caller places in it, each a header right before its
// bytes, and which are released one by one with free_block; the view goes
// back to the system with the last of them. `file_offset` is where
// `view.bytes` lie in the file. Each region holds a reference on its source,
// which is closed with the last region made from it, so a source outlives
// every view of it and no later file can take its number while one remains.
void adopt_view(const os::View& view, os::ViewSource source, uint64_t file_offset, size_t blocks);
// Whether the block that `bytes` lie in is a file view, and if so its file
// and the file offset of `bytes`.
bool view_of(const uint8_t* bytes, os::ViewSource* source, uint64_t* file_offset);
// Hands a block of a region (a view or a group) out once more: it is then
// released once more with free_block, and the region goes with the last
// release. The run shares its one view of a file so.
void share_block(const void* block);

// Releases a block; a pointer into the bound image's constant data (which the
// image passes for its constants) is left untouched.
void free_block(const void* block);
// Gives the system back the large regions kept for reuse.
void release_kept_memory();

// The bound image's constant data, which free_block never releases.
void set_constant_range(const void* begin, size_t size);
bool is_constant(const void* p);

size_t live_blocks();

}  // namespace rtlib
