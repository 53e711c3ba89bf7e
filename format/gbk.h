// GBK from UTF-8, for the build tools: the program's own texts are written in
// UTF-8 in our sources and stored in GBK in the image.
#pragma once

#include <string>

#include "format/bytes.h"

namespace picx {

// Fails when the text is not valid UTF-8 or holds a character GBK lacks.
Result<std::string> gbk_from_utf8(const std::string& utf8);

// For texts written in our own sources, which are known to convert: a failure
// is a programming error and ends the build tool with a message.
std::string gbk(const std::string& utf8);

}  // namespace picx
