// Real bitmaps of every kind the BMP pass takes, each made by a well-kept
// encoder where one writes that kind (ImageMagick's convert) and by the
// sample maker for the rest, with the kind its maker was asked for.
#pragma once

#include <string>
#include <vector>

#include "tests/program/extraction/fixtures.h"

namespace picx_test {

struct RealBitmap {
    std::string what;
    Bytes bytes;  // empty when the maker failed
    uint32_t info_size;
    uint32_t bits;
    uint32_t compression;
    bool top_down;
};

std::vector<RealBitmap> real_bitmaps();

}  // namespace picx_test
