#pragma once
// The table of content types by file extension: a built-in table for the system's own content
// and common web files, extended once from /etc/mime.types when that file exists.
#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvel {

class TMimeTable {
 public:
  TMimeTable();  // the built-in entries only
  // Adds the "type ext ext ..." lines of a mime.types file; "#" starts a comment. Extensions
  // already known keep their type, so the built-in entries win.
  void addFrom(std::istream& in);
  // The type of ext (without ".", any case); empty when none is registered.
  std::string find(std::string_view ext) const;

 private:
  std::unordered_map<std::string, std::string> types_;  // lower-case extension -> type
};

// The process's table, built on first use (thread-safe) and read-only afterwards.
const TMimeTable& mimeTable();
// The type registered for the extension of name ("application/octet-stream" when none).
std::string mimeTypeOf(std::string_view name);

}  // namespace quorvel
