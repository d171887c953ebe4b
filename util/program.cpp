/*
 * Reports the running program's path and answers version queries only for that program, using the
 * version compiled in.
 */
#include "util/program.h"

#include <unistd.h>

#include <climits>

#include "quorvel_version.h"

namespace quorvel {

std::string programFile() {
  char buf[PATH_MAX];
  // readlink does not add a terminator, so its returned length sets the string's size; a failure
  // or empty result gives empty text.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string versionValue(std::string_view fileName, std::string_view name) {
  // The name must equal the /proc/self/exe path text exactly; any other spelling gives empty text.
  if (!fileName.empty() && fileName != programFile()) return {};
  if (name == "FileVersion" || name == "ProductVersion") return QUORVEL_VERSION;
  return {};
}

}  // namespace quorvel
