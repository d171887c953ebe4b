/*
 * Parses text into numbers and formats numbers as text, reading FormatSettings.decimalSeparator in
 * toFloatLocal and numText. Both float parsers go through parseWithMarks, which turns the accepted
 * decimal mark into "." and drops thousands marks before parseDecimal reads the digits. toBool
 * falls back to toInt, and varText falls back to numText. amountText rounds the result of toFloat
 * using its exact decimal expansion.
 */
#include "util/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "util/dateformat.h"
#include "util/encode.h"
#include "util/formatsettings.h"
#include "util/text.h"

namespace quorvel {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest readable prefix of s as a decimal number: spaces, sign, digits, ".", fraction,
// exponent. 0 when there are no digits or the value is beyond the double range.
double parseDecimal(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  std::string num;
  size_t digits = 0;
  for (; i < s.size() && isDigit(s[i]); ++i, ++digits) num += s[i];
  if (i < s.size() && s[i] == '.') {
    num += '.';
    for (++i; i < s.size() && isDigit(s[i]); ++i, ++digits) num += s[i];
  }
  // digits counts integer and fraction digits together, so "-.5" and "+2." are read but "." alone
  // gives 0.
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    std::string exp = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp += s[j++];
    size_t expStart = j;
    for (; j < s.size() && isDigit(s[j]); ++j) exp += s[j];
    // The exponent is added only when it has digits, so "2e" reads as 2.
    if (j > expStart) num += exp;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  (void)end;
  // from_chars reports a value beyond the double range, such as 1e400, as an error, and that gives
  // 0.
  if (ec != std::errc()) return 0;
  return neg ? -v : v;
}

double parseWithMarks(std::string s, char localSep) {
  // When a "." is present, every "," is a thousands mark: "1.234,5" becomes "1.2345" after the
  // removal below.
  if (s.find('.') == std::string::npos) replaceIn(s, ",", ".");
  // This runs after the "," step. With "," as the local mark, "1.234,5" becomes "1.234.5" and
  // reads as 1.234.
  if (localSep != '.') replaceIn(s, std::string(1, localSep), ".");
  s = removeAll(removeAll(s, ","), "'");
  return parseDecimal(s);
}

// Adds one unit in the last place of a decimal digit string ("1.99" -> "2.00", "9.99" -> "10.00").
void incrementDigits(std::string& d) {
  for (size_t i = d.size(); i-- > 0;) {
    if (d[i] == '.') continue;
    if (d[i] < '9') {
      ++d[i];
      return;
    }
    d[i] = '0';
  }
  d.insert(d.begin(), '1');
}

}  // namespace

int32_t toInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (hex) {
    uint64_t v = 0;
    for (int d; i < s.size() && (d = hexValue(s[i])) >= 0; ++i) {
      uint64_t next = v * 16 + static_cast<uint64_t>(d);
      // Reading stops before the value passes 32 bits, so "$1FFFFFFFF" keeps 0x1FFFFFFF. A minus
      // negates modulo 2^32, so "-$10" gives -16.
      if (next > 0xFFFFFFFFu) break;
      v = next;
    }
    uint32_t u = static_cast<uint32_t>(v);
    return static_cast<int32_t>(neg ? 0u - u : u);
  }
  // A negative number may reach 2147483648, so "-2147483648" is read. "2147483648" stops before
  // its last digit and gives 214748364.
  const int64_t limit = neg ? 2147483648LL : 2147483647LL;
  int64_t v = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    int64_t next = v * 10 + (s[i] - '0');
    if (next > limit) break;
    v = next;
  }
  return static_cast<int32_t>(neg ? -v : v);
}

double toFloat(std::string_view s) { return parseWithMarks(std::string(s), '.'); }

double toFloatLocal(std::string_view s) {
  return parseWithMarks(std::string(s), FormatSettings.decimalSeparator);
}

std::string intText(int32_t v) { return std::to_string(v); }

std::string numText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", v);  // d.dddddddddddddde[+-]x: 15 significant digits
  std::string_view b(buf);
  std::string out = b[0] == '-' ? "-" : "";
  if (b[0] == '-') b.remove_prefix(1);
  size_t e = b.find('e');
  std::string digits;
  for (char c : b.substr(0, e))
    if (c != '.') digits += c;
  // With %.14e the mantissa holds 15 digits. After trailing zeros are dropped, 0.1 + 0.2 gives
  // digits "3" and exponent -1, which the last branch writes as "0.3".
  int exp = std::atoi(std::string(b.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const char sep = FormatSettings.decimalSeparator;
  // An exponent of 15 (1e15) or below -5 (0.000001) switches to E notation.
  if (exp >= 15 || exp < -5) {
    out += digits[0];
    if (digits.size() > 1) out += sep + digits.substr(1);
    out += "E" + std::to_string(exp);
  } else if (exp >= 0) {
    size_t intDigits = static_cast<size_t>(exp) + 1;
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits) + sep + digits.substr(intDigits);
    }
  } else {
    out += std::string("0") + sep + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  }
  return out;
}

std::string boolText(bool flag, std::string_view words) {
  return tokenAt(words.empty() ? std::string_view("1,0") : words, "", flag ? 1 : 2);
}

bool toBool(std::string_view s) {
  if (s.empty() || s == "0") return false;
  std::string lower(s);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (inList(lower, "j,ja,o,oui,y,yes,w,wahr,x,true,an,on", false)) return true;
  // "5 Stück" reads as 5 and is true; "0x0" reads as 0 and is false.
  return toInt(s) != 0;
}

std::string varText(const Variant& v) {
  switch (v.type()) {
    case VarType::Null:
    case VarType::Bytes:
      return {};
    case VarType::Boolean:
      return v.asBool() ? "True" : "False";
    case VarType::Integer:
      return std::to_string(v.asInt());
    case VarType::Float:
      return numText(v.asFloat());
    case VarType::Text:
      return v.asText();
    case VarType::DateTime:
      return dateTimeText(v.asDateTime());
  }
  return {};
}

std::string amountText(std::string_view s) {
  const double v = toFloat(s);
  if (!std::isfinite(v)) return "0.00";
  // The exact decimal expansion, so that a half is rounded away from zero as written.
  const double a = std::fabs(v);
  char buf[400];  // 309 integer digits at most, "." and 60 decimals
  std::snprintf(buf, sizeof buf, "%.60f", a);
  const std::string exact = buf;
  size_t dot = exact.find('.');
  std::string r = exact.substr(0, dot + 3);
  // Only the third decimal decides, and the exact expansion makes that digit reliable. 0.125 is
  // exact and becomes 0.13, while 1.005 is stored below the half and stays 1.00. Because the
  // magnitude is rounded, halves go away from zero.
  if (exact[dot + 3] >= '5') incrementDigits(r);
  // A result of zero drops the sign: "-0.001" gives "0.00".
  if (r.find_first_not_of("0.") == std::string::npos) return "0.00";
  return (v < 0 ? "-" : "") + r;
}

double roundTo(double step, double value) {
  if (step == 0) return value;
  // nearbyint rounds in the current rounding mode, which by default is to nearest with ties to
  // even, so roundTo(1, 2.5) is 2.
  return step * std::nearbyint(value / step);
}

double roundFrac(int64_t n, double value) {
  if (n == 0) return value;
  const double f = static_cast<double>(n);
  return std::nearbyint(value * f) / f;
}

}  // namespace quorvel
