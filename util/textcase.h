#pragma once
// Case folding for comparisons that ignore case: ASCII and Latin-1 letters (umlauts included)
// in UTF-8 text; every other character is kept as it is.
#include <string>
#include <string_view>

namespace quorvel {

std::string lowerText(std::string_view s);
std::string upperText(std::string_view s);
bool sameText(std::string_view a, std::string_view b);  // equal ignoring case

}  // namespace quorvel
