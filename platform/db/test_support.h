#pragma once
// For the tests of this folder: readable Variants; the temporary folder of util/test_tempdir.h.
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/db/field.h"
#include "util/test_tempdir.h"
#include "util/variant.h"

namespace quorvel {

// Readable Variants in test failures.
inline void PrintTo(const Variant& v, std::ostream* os) {
  static const char* const kinds[] = {"null", "bool", "int", "float", "text", "bytes", "date"};
  *os << kinds[static_cast<int>(v.type())] << "(" << valueText(v) << ")";
}


}  // namespace quorvel
