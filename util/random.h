#pragma once
// Numbers and texts from OpenSSL's random generator, every result equally likely. Both throw
// std::runtime_error when the generator fails. Safe on any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// A number in [0, n); 0 for n = 0.
uint32_t randomBelow(uint32_t n);

// n characters drawn from alphabet (at most 256 characters).
std::string randomText(size_t n, std::string_view alphabet);

}  // namespace quorvel
