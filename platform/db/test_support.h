#pragma once
// For the tests of this folder: a temporary folder removed with everything in it.
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/db/field.h"
#include "util/variant.h"

namespace quorvel {

// Readable Variants in test failures.
inline void PrintTo(const Variant& v, std::ostream* os) {
  static const char* const kinds[] = {"null", "bool", "int", "float", "text", "bytes", "date"};
  *os << kinds[static_cast<int>(v.type())] << "(" << valueText(v) << ")";
}

class TTempDir {
 public:
  TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorvel_db_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace quorvel
