// Whole-file reads and writes for the build tools. A file is written under a
// temporary name and renamed into place, so a failed build never leaves a
// half-written image behind.
#pragma once

#include <string>
#include <vector>

#include "format/bytes.h"

namespace picx {

Result<std::vector<uint8_t>> read_whole_file(const std::string& path);
Result<bool> write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace picx
