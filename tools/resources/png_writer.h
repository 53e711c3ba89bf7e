// A minimal PNG encoder for the artwork's pictures in the documentation:
// 8-bit RGBA, no filtering, deflate in stored (uncompressed) blocks. The
// result is larger than a compressing encoder's but exact and dependency-free.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/resources/picture.h"

namespace picx::resources {

std::vector<uint8_t> encode_png(const Picture& picture);

}  // namespace picx::resources
