// picx's version block (RT_VERSION 1): what a file's properties show.
//
// The block is a tree of nodes, each laid out as
//
//   u16 length       bytes of the node with its children, without the padding
//                    that may follow it
//   u16 value length bytes for binary values, UTF-16 units with the NUL for text
//   u16 type         0 binary, 1 text
//   key              UTF-16 with NUL, then padding to a 4-byte boundary
//   value            then padding to a 4-byte boundary before each child
//   children
//
// and picx's tree is
//
//   "VS_VERSION_INFO"  value: the 52-byte fixed part
//     "StringFileInfo"
//       "080404B0"     the seven strings, in order
//     "VarFileInfo"
//       "Translation"  value: language 0x0804, code page 0x04B0
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/bytes.h"

namespace picx::resources {

// The key and value of each string of the string table, in order, as UTF-8;
// the comment names the host of the maker's web address (web_address.h).
std::vector<std::pair<std::string, std::string>> version_strings(const std::string& host);

// The whole block; fails when the web address has no host name to show.
Result<std::vector<uint8_t>> encode_version_block(const std::string& web_address);

// UTF-8 to UTF-16 code units; a malformed sequence becomes U+FFFD.
std::u16string utf8_to_utf16(const std::string& text);

}  // namespace picx::resources
