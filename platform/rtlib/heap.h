// The heap behind AllocBlock and FreeBlock: every Text, ByteSet and ValueArray
// the image holds is a block from here. The heap counts live blocks, so the end
// of a program can tell whether every value was released.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtlib {

// Never null: running out of memory ends the program with a message.
void* alloc_block(size_t size);
// Null when the memory is not there; for commands that must not end the
// program over a large input (reading a file).
void* try_alloc_block(size_t size);
// Releases a block; a pointer into the bound image's constant data (which the
// image passes for its constants) is left untouched.
void free_block(const void* block);

// The bound image's constant data, which free_block never releases.
void set_constant_range(const void* begin, size_t size);
bool is_constant(const void* p);

size_t live_blocks();

}  // namespace rtlib
