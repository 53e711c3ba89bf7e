// The maker's web address (a build setting), as the link label and the
// version block show it in short: its host name alone.
#pragma once

#include <string>

#include "format/bytes.h"

namespace picx {

// The host name of "http://[user[:password]@]host[:port][/path][?query][#part]"
// (or https://): user and password are never shown, so they are dropped with
// the port and the rest. An error names what is wrong with an address of
// another form, or whose host name is empty or not plain ASCII letters,
// digits, dots and dashes.
Result<std::string> web_address_host(const std::string& address);

}  // namespace picx
