// The description of the picx program from which the linker makes its image:
// the runtime libraries, the declared Windows functions, the constants and the
// main window.
#pragma once

#include <string>

#include "format/bytes.h"
#include "tools/linker/linker.h"

namespace picx::image {

// The host name of a web address given as "http://host..." or "https://host...";
// an error names what is wrong with an address that is not of that form.
Result<std::string> short_web_address(const std::string& address);

// The program for the maker's web address in full form (a build setting).
Result<ProgramDescription> picx_program(const std::string& web_address);

}  // namespace picx::image
