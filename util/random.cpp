#include "util/random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace quorvel {
namespace {

void draw(unsigned char* buf, size_t n) {
  if (RAND_bytes(buf, static_cast<int>(n)) != 1)
    throw std::runtime_error("Random generator failed");
}

}  // namespace

uint32_t randomBelow(uint32_t n) {
  if (n == 0) return 0;
  // Draws at or above the largest multiple of n are thrown back.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % n;
  for (;;) {
    uint32_t x = 0;
    draw(reinterpret_cast<unsigned char*>(&x), sizeof x);
    if (x < limit) return x % n;
  }
}

std::string randomText(size_t n, std::string_view alphabet) {
  if (alphabet.empty() || alphabet.size() > 256) throw std::invalid_argument("randomText");
  // Bytes at or above the largest multiple of the alphabet's size are thrown back.
  const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
  std::string r;
  unsigned char buf[32];
  while (r.size() < n) {
    draw(buf, sizeof buf);
    for (unsigned char b : buf) {
      if (b >= limit) continue;
      r += alphabet[b % alphabet.size()];
      if (r.size() == n) break;
    }
  }
  return r;
}

}  // namespace quorvel
