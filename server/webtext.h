#pragma once
// UTF-8 decoding shared by the server's sources.
#include <string>
#include <string_view>

namespace quorvel::webtext {

// Bytes read as UTF-8; every ill-formed sequence (a maximal invalid prefix) becomes U+FFFD.
std::string utf8Text(std::string_view b);

}  // namespace quorvel::webtext
