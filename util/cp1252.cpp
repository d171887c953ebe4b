/*
 * Converts between UTF-8 text and code page 1252 bytes, and checks byte strings for well-formed
 * UTF-8 or any non-ASCII byte. Encoding reads one UTF-8 sequence at a time with decodeOne and maps
 * its code point to a byte with encodeChar, which takes ASCII and 0xA0–0xFF as they are and
 * searches kHigh for the rest. Decoding copies ASCII runs found by asciiPrefix and expands each
 * other byte through kHigh or its own value with appendUtf8. Because both directions use the same
 * kHigh, decoding and encoding again give back the original bytes.
 */
#include "util/cp1252.h"

#include <cstdint>
#include <cstring>

namespace quorvel {
namespace {

// Characters of the bytes 0x80 to 0x9F; the unassigned bytes keep their own value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Writes at most three bytes, which is enough here because its callers pass either a kHigh entry
// or a byte value, all below 0x10000. Example: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is not well-formed.
size_t decodeOne(std::string_view s, size_t i, uint32_t& c) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = b(i);
  size_t len;
  uint32_t min;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off at the end of the input is rejected before any of its missing bytes is
  // read.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF. Example: E0 80 80 decodes to 0,
  // below min 0x800; ED A0 80 gives 0xD800, a surrogate.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

// Length of the leading run of bytes below 0x80, tested eight at a time.
size_t asciiPrefix(std::string_view s) {
  size_t i = 0;
  // memcpy reads eight bytes without alignment concerns; the mask tests the high bit of each byte.
  // On a hit, the loop below finds the exact byte inside that word.
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

int encodeChar(uint32_t c) {
  // Below 0x80 and from 0xA0 to 0xFF the byte equals the code point. A code point found at
  // kHigh[k] becomes byte 0x80+k; anything else gives -1, which the caller turns into '?'.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int k = 0; k < 32; ++k)
    if (kHigh[k] == c) return 0x80 + k;
  return -1;
}

}  // namespace

Bytes cp1252Bytes(std::string_view text) {
  Bytes out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t c;
    size_t len = decodeOne(text, i, c);
    // Only one byte is skipped, so a stray continuation byte after a bad lead byte also becomes
    // its own '?'.
    if (len == 0) {
      out += '?';
      ++i;
      continue;
    }
    int b = encodeChar(c);
    out += b < 0 ? '?' : static_cast<char>(b);
    i += len;
  }
  return out;
}

std::string cp1252Text(std::string_view bytes) {
  std::string out;
  // The extra quarter allows for bytes at 0x80 or above growing to two or three UTF-8 bytes; it
  // only sets the starting capacity.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (size_t i = 0; i < bytes.size();) {
    const size_t run = asciiPrefix(bytes.substr(i));
    out.append(bytes.data() + i, run);
    i += run;
    if (i == bytes.size()) break;
    // The ASCII run stopped here, so b is at least 0x80, and b - 0x80 stays within 0..31 whenever
    // b < 0xA0.
    const unsigned char b = static_cast<unsigned char>(bytes[i++]);
    appendUtf8(out, b < 0xA0 ? kHigh[b - 0x80] : b);
  }
  return out;
}

bool isUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    uint32_t c;
    size_t len = decodeOne(bytes, i, c);
    // An empty input never enters the loop and counts as valid.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool hasNonAscii(std::string_view bytes) { return asciiPrefix(bytes) < bytes.size(); }

}  // namespace quorvel
