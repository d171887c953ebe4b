#include "util/filekind.h"

#include <gtest/gtest.h>

#include "util/program.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

TEST(FileKind, FirstMatchingSignatureDecides) {
  struct Case {
    std::string head;
    const char* word;
  } cases[] = {
      {"GIF89a123456"s, "gif"},
      {"GIF87a123456"s, ""},  // only the 89a variant is recognised
      {std::string(12, '\0'), ""},
      {"%PDF-1.4\n%xx"s, "pdf"},
      {"BM6\0\0\0\0\0\0\0\0\0"s, "bmp"},
      {"\xFF\xD8\xFF\xE0\0\x10JFIF\0\1"s, "jpg"},
      {"\x89PNG\r\n\x1A\n\0\0\0\r"s, "png"},
      {"\0\0\1\0\1\0\x20\x20\x04\0\0\0"s, "ico"},
      {"\0\0\1\0\1\0\x10\x10\x04\0\0\0"s, ""},  // a 16 x 16 icon has another signature
      {"\0\1\0\0Standard Jet DB"s, "mdb"},
      {"{\\rtf1\\ansi"s, "rtf"},
      {"ABS0LUTEDATA"s, "abs"},
      {"ABSOLUTEDATA"s, ""},  // the letter O in place of the digit zero
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0"s, "doc"},
      {"MZP\0"s, "exe"},
      {"MZ\x90\0"s, ""},
      {"B"s, ""},  // shorter than any signature
      {""s, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fileKind(c.head), c.word) << c.head;
}

TEST(VersionValue, OnlyTheRunningProgramHasAVersion) {
  EXPECT_FALSE(versionValue("", "FileVersion").empty());
  EXPECT_EQ(versionValue(programFile(), "FileVersion"), versionValue("", "FileVersion"));
  EXPECT_EQ(versionValue("", "NoSuchValue"), "");
  EXPECT_EQ(versionValue("/bin/sh", "FileVersion"), "");
}

}  // namespace
}  // namespace quorvel
