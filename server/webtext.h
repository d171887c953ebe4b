#pragma once
// Small text helpers shared by the server's sources (kept in their own namespace so that
// util may grow functions of the same names).
#include <string>
#include <string_view>

namespace quorvel::webtext {

// s without leading and trailing blanks and control characters (bytes up to " ").
inline std::string trimText(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// True when s holds nothing but blanks and control characters.
inline bool isBlank(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

// Bytes read as UTF-8; every ill-formed sequence (a maximal invalid prefix) becomes U+FFFD.
std::string utf8Text(std::string_view b);

inline bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace quorvel::webtext
