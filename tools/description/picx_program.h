// The description of the picx program from which the linker makes its image:
// the runtime libraries, the declared Windows functions, the constants and the
// main window.
#pragma once

#include <string>

#include "format/bytes.h"
#include "tools/linker/linker.h"

namespace picx::image {

// The program for the maker's web address in full form (a build setting).
Result<ProgramDescription> picx_program(const std::string& web_address);

}  // namespace picx::image
