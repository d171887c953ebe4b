#include "util/cp1252.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(Cp1252Test, EveryByteSurvivesTheRoundTrip) {
  Bytes all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = cp1252Text(all);
  EXPECT_TRUE(isUtf8(text));
  EXPECT_EQ(cp1252Bytes(text), all);
}

TEST(Cp1252Test, CharactersOfTheCodePage) {
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"Größe", "Gr\xF6\xDF" "e"},
      {"€", "\x80"},
      {"‚ƒ„…†‡", "\x82\x83\x84\x85\x86\x87"},
      {"ˆ‰Š‹Œ", "\x88\x89\x8A\x8B\x8C"},
      {"Ž‘’“”•–—", "\x8E\x91\x92\x93\x94\x95\x96\x97"},
      {"˜™š›œžŸ", "\x98\x99\x9A\x9B\x9C\x9E\x9F"},
      {"\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", "\x81\x8D\x8F\x90\x9D"},  // unassigned bytes
      {"\xC2\xA0ÿ", "\xA0\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp1252Bytes(c.text), c.bytes) << c.text;
    EXPECT_EQ(cp1252Text(c.bytes), c.text) << c.text;
  }
}

// ASCII runs are taken eight bytes at a time; a code page byte at any place in or after such a
// run must still be found and decoded.
TEST(Cp1252Test, HighBytesAtEveryPlaceOfLongRuns) {
  for (size_t at = 0; at < 20; ++at) {
    Bytes bytes(20, 'a');
    bytes[at] = '\x80';
    std::string text(20, 'a');
    text.replace(at, 1, "€");
    EXPECT_TRUE(hasNonAscii(bytes)) << at;
    EXPECT_EQ(cp1252Text(bytes), text) << at;
    EXPECT_EQ(cp1252Text(bytes + "\xE4" + bytes), text + "ä" + text) << at;
  }
  EXPECT_FALSE(hasNonAscii(Bytes(37, 'z')));
  EXPECT_EQ(cp1252Text(Bytes(37, 'z')), std::string(37, 'z'));
}

TEST(Cp1252Test, MissingCharactersBecomeQuestionMarks) {
  EXPECT_EQ(cp1252Bytes("a✓b"), "a?b");
  EXPECT_EQ(cp1252Bytes("\xC2\x80"), "?");          // U+0080 is not the euro sign
  EXPECT_EQ(cp1252Bytes("😀"), "?");                 // one character, one "?"
  EXPECT_EQ(cp1252Bytes("a\xC3"), "a?");             // cut sequence
  EXPECT_EQ(cp1252Bytes("\xE4pfel"), "?pfel");       // a cp1252 byte is not UTF-8
}

TEST(Cp1252Test, Utf8Validation) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"ascii", true},
      {"Größe €", true},
      {"\xF0\x9F\x98\x80", true},
      {"Gr\xF6\xDF" "e", false},  // code page 1252
      {"\xC3", false},            // cut short
      {"\xC0\xAF", false},        // overlong "/"
      {"\xE0\x80\xAF", false},    // overlong
      {"\xED\xA0\x80", false},    // surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\x80", false},            // lone continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(isUtf8(c.bytes), c.valid) << c.bytes;
  EXPECT_FALSE(hasNonAscii("plain\t\r\n"));
  EXPECT_TRUE(hasNonAscii("\x80"));
}

}  // namespace
}  // namespace quorvel
