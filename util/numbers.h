#pragma once
// Lenient number parsing and number text. Unreadable input gives 0 (or false), never an error.
// Stateless apart from reading FormatSettings; safe on any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/variant.h"

namespace quorvel {

// Leading spaces, one "+" or "-", then decimal digits, or hexadecimal digits after "$", "x",
// "X", "0x" or "0X". Reads as far as it can: "12abc" is 12, "abc" 0. Decimal digits stop where
// the 32-bit range would overflow; hexadecimal takes up to 0xFFFFFFFF, wrapping into the signed
// range.
int32_t toInt(std::string_view s);

// "." or "," as decimal mark ("," only when no "." occurs; then "," and "'" are thousands marks),
// optional exponent. Reads as far as it can; 0 when nothing (or a value beyond the double range)
// can be read.
double toFloat(std::string_view s);

// Like toFloat, also taking FormatSettings.decimalSeparator as the decimal mark.
double toFloatLocal(std::string_view s);

std::string intText(int32_t v);

// General number format: up to 15 significant digits, no trailing zeros, no thousands marks,
// FormatSettings.decimalSeparator; "1E20" / "1.5E-7" notation below 0.00001 in magnitude or
// beyond 15 integer digits.
std::string numText(double v);

// The first word of words ("1,0" when empty) for true, the second for false; the separator is
// detected with findSep.
std::string boolText(bool flag, std::string_view words = "");

// Empty text, "0" and anything that is neither a yes-word ("j", "ja", "oui", "yes", "wahr",
// "true", "on", ...) nor a non-zero toInt give false.
bool toBool(std::string_view s);

// The text of a value: "" for null and for bytes (they have no text), "True"/"False", integers
// in decimal, floats by numText, date-times by dateTimeText.
std::string varText(const Variant& v);

// toFloat of s with exactly two decimals (half away from zero) and "." as decimal mark;
// "0.00" for zero and for unreadable text.
std::string amountText(std::string_view s);

// value rounded to the nearest multiple of step / of 1/n; ties go to the even neighbour.
double roundTo(double step, double value);
double roundFrac(int64_t n, double value);

}  // namespace quorvel
