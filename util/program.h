#pragma once
// The running program's own file and version.
#include <string>
#include <string_view>

namespace quorvel {

// Absolute file name of the running program (from /proc/self/exe).
std::string programFile();

// A value of the program's version information: for the running program (empty fileName or
// its own file name) "FileVersion" and "ProductVersion" give the version compiled in; any other
// file or value name gives empty text.
std::string versionValue(std::string_view fileName, std::string_view name);

}  // namespace quorvel
