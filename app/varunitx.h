#pragma once
// Hours values and hours text: 8.5 hours show as "08:30"; typed input may be hours text
// ("hh:mm") or a decimal number ("8,5", "8.5").
#include <string>
#include <string_view>

namespace quorvel {

// "hh:mm" (at least two hour digits, "-" before negative values); empty for a value that rounds
// to 0.00 when blankZero is set. Fractions that round up to 60 minutes carry into the hour.
std::string formatHours(bool blankZero, double hours);

// Reads hours text or decimal hours. The minutes after ":" are not checked ("8:75" is 9.25).
// Rounds to 0.01 with round2, else to six decimals.
double parseHours(std::string_view text, bool round2);

}  // namespace quorvel
