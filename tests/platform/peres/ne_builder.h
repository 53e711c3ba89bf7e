// Small NE images (16-bit executables, .icl libraries) with a resource
// table, laid out byte by byte for the NE reader's tests and its fuzz
// corpus, and the offsets of the structures a test then damages.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/platform/peres/pe_builder.h"

namespace picx::peres::testing {

struct BuiltNe {
    std::vector<uint8_t> file;
    size_t ne_at = 0;     // the NE header
    size_t table_at = 0;  // the resource table (its shift count)
    size_t names_at = 0;  // the first name string, after the type list's 0
    // File offsets, in the order the resources were given.
    std::vector<size_t> type_record_at;  // the 8-byte record of its type
    std::vector<size_t> record_at;       // its 12-byte record
    std::vector<size_t> data_at;         // its bytes

    void put_u16(size_t at, uint16_t v);
};

// Resources of one type share a type record, in the order their types first
// appear; each resource's bytes start at a multiple of 1 << shift and are
// padded with zeros to the next one.
BuiltNe build_ne(const std::vector<FixtureResource>& resources, uint16_t shift = 4);

}  // namespace picx::peres::testing
