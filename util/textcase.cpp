#include "util/textcase.h"

namespace quorvel {
namespace {

// Latin-1 letters are the two-byte sequences C3 80..C3 BE; upper case C3 80..C3 9E (but not
// C3 97, the multiplication sign) pairs with C3 A0..C3 BE (but not C3 B7, the division sign).
std::string mapCase(std::string_view s, bool toLower) {
  std::string r(s);
  for (size_t i = 0; i < r.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(r[i]);
    if (c < 0x80) {
      if (toLower && c >= 'A' && c <= 'Z') r[i] = static_cast<char>(c + 32);
      if (!toLower && c >= 'a' && c <= 'z') r[i] = static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < r.size()) {
      unsigned char d = static_cast<unsigned char>(r[i + 1]);
      if (toLower && d >= 0x80 && d <= 0x9E && d != 0x97) r[i + 1] = static_cast<char>(d + 0x20);
      if (!toLower && d >= 0xA0 && d <= 0xBE && d != 0xB7) r[i + 1] = static_cast<char>(d - 0x20);
      ++i;
    }
  }
  return r;
}

}  // namespace

std::string lowerText(std::string_view s) { return mapCase(s, true); }
std::string upperText(std::string_view s) { return mapCase(s, false); }
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lowerText(a) == lowerText(b);
}

}  // namespace quorvel
