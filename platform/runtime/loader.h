// Loading the program image: validate everything first (a pure pass over the
// bytes that touches nothing else), then map a private copy of the constant
// data and the code, apply every relocation entry exactly once, and protect
// the copy read+execute. An image that breaks any rule is refused with one
// message naming what is wrong; nothing of it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "format/container.h"
#include "format/form_format.h"

namespace rtlib {

struct DllCommandName {
    std::string library;   // without extension, as the image names it
    std::string function;
};

struct BoundImage {
    picx::image::ReadImage read;
    picx::ui::Form form;
    std::vector<DllCommandName> dll_commands;

    // The private copy: constant data first, then the code.
    uint8_t* pages = nullptr;
    size_t pages_size = 0;
    const uint8_t* const_data = nullptr;
    uint32_t const_size = 0;
    const uint8_t* code = nullptr;
    uint32_t code_size = 0;

    uint32_t code_address(uint32_t offset) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code)) + offset; }
    bool holds_code(uint32_t address) const {
        const uintptr_t a = address, base = reinterpret_cast<uintptr_t>(code);
        return a >= base && a - base < code_size;
    }
};

// Adds each entry's target base (indexed by target) to the 32-bit value at its
// code offset. The entries must have been checked (bind_image does).
void apply_relocations(uint8_t* code, const std::vector<uint32_t>& relocations, const uint32_t (&bases)[8]);

// `helper_table` is the address the image's target-0 relocations bind to.
picx::Result<BoundImage> bind_image(picx::ByteView bytes, const void* helper_table);
void release_image(BoundImage& image);

}  // namespace rtlib
