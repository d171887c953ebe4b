/*
 * Converts between raw bytes and text forms: percent-encoding for URLs, entity escaping for HTML
 * attributes and display text, and upper-case hexadecimal. urlEncode and urlDecode undo each other
 * for any byte string, because urlEncode escapes '%' and '+' and turns only spaces into '+'.
 * hexValue reads digits for both urlDecode and hexBytes, and kHex supplies digits to every
 * encoder. No state is kept between calls.
 */
#include "util/encode.h"

#include <stdexcept>

#include "util/text.h"

namespace quorvel {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The set that urlEncode copies unchanged; every other byte, '+' and '%' included, gets another
// form, so urlDecode can restore the input exactly.
bool urlSafe(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '*' || c == '-' || c == '.' || c == '/' || c == ':' || c == '@' || c == '_' ||
         c == '{' || c == '}';
}

}  // namespace

Bytes urlDecode(std::string_view bytes) {
  Bytes out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // A digit is looked up only when it lies inside the input, so a '%' in the last two
      // positions counts as missing digits and nothing is read past the end.
      const int hi = i + 1 < bytes.size() ? hexValue(bytes[i + 1]) : -1;
      const int lo = i + 2 < bytes.size() ? hexValue(bytes[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        // The position is one-based: for "ab%zz" i is 2 and the message names position 3.
        throw std::invalid_argument("Ungültige Prozentkodierung an Stelle " +
                                    std::to_string(i + 1) + ": \"%\" ohne zwei Hexadezimalziffern");
      }
      // Example: "%e4" gives 14 * 16 + 4 = 228, the byte 0xE4; either case of digit gives the same
      // byte.
      out += static_cast<char>(hi * 16 + lo);
      // Skips both digits; the loop's own increment then moves past the second.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string urlEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    // Works on the unsigned value so bytes 0x80 to 0xFF split into nibbles 0 to 15 instead of
    // going through a negative char.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '+';
    } else if (urlSafe(c)) {
      out += ch;
    } else {
      out += '%';
      // High nibble first: byte 0xE4 becomes "%E4".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string attrText(std::string_view s) {
  // The ampersand must go first; the other order would turn the "&" of each new "&#34;" into
  // "&#38;". Text already holding "&#38;" is escaped again.
  return replaceAll(replaceAll(s, "&", "&#38;"), "\"", "&#34;");
}

std::string htmlText(std::string_view s) {
  // Applied in this order over the whole text; "&" is not in the table, so existing entities
  // survive, and only the pair CR LF becomes "<br>" while a lone LF stays.
  static constexpr std::string_view kReplacements[][2] = {
      {"ä", "&auml;"}, {"ö", "&ouml;"}, {"ü", "&uuml;"}, {"Ä", "&Auml;"}, {"Ö", "&Ouml;"},
      {"Ü", "&Uuml;"}, {"ß", "&szlig;"}, {"<", "&lt;"},  {">", "&gt;"},   {"\"", "&quot;"},
      {" ", "&nbsp;"}, {"\r\n", "<br>"},
  };
  std::string r(s);
  for (const auto& [from, to] : kReplacements) replaceIn(r, from, to);
  return r;
}

std::string hexText(std::string_view bytes, size_t count) {
  // Clamps count, so hexText("\x7F", 5) yields only "7F".
  if (count > bytes.size()) count = bytes.size();
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out;
}

size_t hexBytes(std::string_view text, Bytes& buffer) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  // An odd trailing digit is ignored: "ABC" gives n = 1.
  const size_t n = text.size() / 2;
  // The buffer is only grown, never shrunk; new bytes are zero, and the extra one holds the
  // terminator at index n.
  if (buffer.size() < n + 1) buffer.resize(n + 1, '\0');
  for (size_t i = 0; i < n; ++i) {
    const int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
    // A bad pair stops the loop, yet n is still returned and the terminator still written, so
    // bytes from i to n - 1 keep their old contents: "0AzZ11" returns 3 with only buffer[0]
    // written.
    if (hi < 0 || lo < 0) break;
    buffer[i] = static_cast<char>(hi * 16 + lo);
  }
  buffer[n] = '\0';
  return n;
}

}  // namespace quorvel
