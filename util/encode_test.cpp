/*
 * Checks the encoders against worked inputs: percent-decoding and its error text, the safe set of
 * urlEncode with a round trip over all 256 byte values, the order of attribute escaping, the
 * entity table of htmlText, and the clamping, prefix, stop and growth rules of hexText and
 * hexBytes.
 */
#include "util/encode.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "util/cp1252.h"

namespace quorvel {
namespace {

TEST(UrlDecodeTest, EscapesAndPlus) {
  struct Case {
    const char* in;
    Bytes expected;
  } cases[] = {
      {"a+b%41", "a bA"},
      {"%e4%C4", "\xE4\xC4"},
      {"%00x", std::string("\0x", 2)},
      {"100%25", "100%"},
      {"%2B+", "+ "},
      {"", ""},
  };
  // Each failure names its input.
  for (const Case& c : cases) EXPECT_EQ(urlDecode(c.in), c.expected) << c.in;
}

TEST(UrlDecodeTest, PercentWithoutTwoHexDigitsIsAnError) {
  // "%%41" fails at the first '%', because the next character is not a hex digit; decoding never
  // resumes after a bad escape.
  for (const char* bad : {"%", "a%4", "%4G", "%G4", "50%", "%%41"}) {
    EXPECT_THROW(urlDecode(bad), std::invalid_argument) << bad;
  }
  try {
    urlDecode("ab%zz");
    FAIL();
  } catch (const std::invalid_argument& e) {
    // The position in the message is i + 1 for the '%' at index 2.
    EXPECT_STREQ(e.what(), "Ungültige Prozentkodierung an Stelle 3: \"%\" ohne zwei Hexadezimalziffern");
  }
}

TEST(UrlEncodeTest, SafeSetStaysEverythingElseEscaped) {
  // cp1252Bytes gives "ä" as the single byte 0xE4, hence "%E4"; "&" is outside the safe set.
  EXPECT_EQ(urlEncode(cp1252Bytes("a b&c/ä")), "a+b%26c/%E4");
  EXPECT_EQ(urlEncode("*-./:@_{}AZaz09"), "*-./:@_{}AZaz09");
  // Even '+' and '%' are escaped, which keeps decoding unambiguous.
  EXPECT_EQ(urlEncode("?=#%+~\"\n"), "%3F%3D%23%25%2B%7E%22%0A");
  EXPECT_EQ(urlEncode(std::string("\0\xFF", 2)), "%00%FF");
  const Bytes all = [] {
    Bytes b;
    for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
    return b;
  }();
  // Every byte value survives encoding then decoding, so no two bytes share an encoded form.
  EXPECT_EQ(urlDecode(urlEncode(all)), all);
}

TEST(AttrTextTest, AmpersandThenQuote) {
  EXPECT_EQ(attrText("a&b\"c"), "a&#38;b&#34;c");
  // Escaping is not idempotent: an existing entity gets its ampersand escaped once more.
  EXPECT_EQ(attrText("&#38;"), "&#38;#38;");
  EXPECT_EQ(attrText("<x y='1'>"), "<x y='1'>");
}

TEST(HtmlTextTest, EntitiesBlanksAndLineBreaks) {
  struct Case {
    const char* in;
    const char* expected;
  } cases[] = {
      {"Grösse <5>", "Gr&ouml;sse&nbsp;&lt;5&gt;"},
      {"äöüÄÖÜß", "&auml;&ouml;&uuml;&Auml;&Ouml;&Uuml;&szlig;"},
      {"a\r\nb\nc", "a<br>b\nc"},  // only CR LF pairs
      {"say \"hi\"", "say&nbsp;&quot;hi&quot;"},
      {"&amp; stays", "&amp;&nbsp;stays"},
      {"é", "é"},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlText(c.in), c.expected) << c.in;
}

TEST(HexTest, TextOfBytes) {
  EXPECT_EQ(hexText(std::string("\x00\xAB", 2), 2), "00AB");
  EXPECT_EQ(hexText("\x01\x02\x03", 2), "0102");
  EXPECT_EQ(hexText("\x7F", 5), "7F");  // never beyond the bytes
  EXPECT_EQ(hexText("", 0), "");
}

TEST(HexTest, BytesOfText) {
  Bytes buf(4, '\x55');
  EXPECT_EQ(hexBytes("0x00ab", buf), 2u);
  // Only the first n + 1 bytes are touched: two decoded bytes, a zero at index 2, and index 3
  // keeps 0x55.
  EXPECT_EQ(buf, std::string("\x00\xAB\x00\x55", 4));

  buf.assign(4, '\x55');
  EXPECT_EQ(hexBytes("0AzZ11", buf), 3u);  // stops at "zZ"; the rest stays
  // Six digits give n = 3, so the zero lands at index 3 though only one byte was decoded.
  EXPECT_EQ(buf, std::string("\x0A\x55\x55\x00", 4));

  buf.assign(3, '\x55');
  EXPECT_EQ(hexBytes("ABC", buf), 1u);  // the odd digit is dropped
  EXPECT_EQ(buf, std::string("\xAB\x00\x55", 3));

  Bytes small;
  EXPECT_EQ(hexBytes("0Xfffe", small), 2u);  // the buffer grows to n + 1
  EXPECT_EQ(small, std::string("\xFF\xFE\x00", 3));
  // hexText reads the decoded bytes back as upper-case digits.
  EXPECT_EQ(hexText(small, 2), "FFFE");
}

}  // namespace
}  // namespace quorvel
