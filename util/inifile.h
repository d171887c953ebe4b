#pragma once
// Settings files in the profile format: "[section]" header lines followed by key=value lines.
// Sections and keys match ignoring case. Nothing is cached: every call reads the file again.
#include <string>
#include <string_view>

#include "util/variant.h"

namespace quorvel {

// The value of key in section, trimmed, without one pair of enclosing quotes, at most 2047
// characters; def when the file or key is absent. Empty section means the program's base name,
// empty fileName ".ini" (the program's base name with ".ini"), empty folder DatFolder; the file
// name is expanded by expandPath against the folder.
std::string rIni(std::string_view section, std::string_view key, std::string_view def,
                 std::string_view fileName = "", std::string_view folder = "");

// Writes varText(value) for key (with the defaults of rIni) unless rIni already reads exactly
// that text: then the file is not touched. Creates missing folders and the file; keeps every
// other line, comment and line end; replaces the file atomically (a temporary file in the same
// folder, flushed to disk, renamed over it). Line breaks in the value are written as blanks.
// Writers within this process take turns. Returns true; throws std::runtime_error("In <file>
// kann nicht geschrieben werden") when the folder or file cannot be written.
bool wIni(std::string_view section, std::string_view key, const Variant& value,
          std::string_view fileName = "", std::string_view folder = "");

}  // namespace quorvel
