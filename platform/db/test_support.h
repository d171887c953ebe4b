#pragma once
// For the tests of this folder: readable Variants; the temporary folder of util/test_tempdir.h.
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/db/dberror.h"
#include "platform/db/field.h"
#include "util/test_tempdir.h"
#include "util/variant.h"

namespace quorvel {

// Readable Variants in test failures.
inline void PrintTo(const Variant& v, std::ostream* os) {
  static const char* const kinds[] = {"null", "bool", "int", "float", "text", "bytes", "date"};
  *os << kinds[static_cast<int>(v.type())] << "(" << valueText(v) << ")";
}


// The message of the TDbError that fn throws, or "" when it throws none.
template <class Fn>
std::string errorOf(Fn fn) {
  try {
    fn();
  } catch (const TDbError& e) {
    return e.what();
  }
  return {};
}

}  // namespace quorvel
