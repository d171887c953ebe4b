/*
 * Converts between decimal hours and "hh:mm" text: minutes are kept as a fraction of 100 after the
 * hour, so 8.5 hours become 8.30 before printing, and parsing turns the part after the colon back
 * into sixtieths.
 */
#include "app/varunitx.h"

#include <cmath>
#include <cstdio>

#include "util/numbers.h"

namespace quorvel {

std::string formatHours(bool blankZero, double hours) {
  if (blankZero && roundTo(0.01, hours) == 0) return {};
  double h = std::trunc(hours);
  double c = (hours - h) * 0.6;  // minutes as a fraction of 100
  // 7.9999 hours are 08:00, never 07:60; the same holds below zero.
  if (c >= 0.595) {
    c = 0;
    h += 1;
  } else if (c <= -0.595) {
    c = 0;
    h -= 1;
  }
  const double v = h + c;
  const long long cents = std::llround(std::fabs(v) * 100);  // halves away from zero
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%02lld:%02lld", v < 0 && cents > 0 ? "-" : "", cents / 100,
                cents % 100);
  return buf;
}

double parseHours(std::string_view text, bool round2) {
  double v;
  if (text.find(':') != std::string_view::npos) {
    std::string t(text);
    for (char& ch : t)
      if (ch == ':') ch = '.';
    const double read = toFloat(t);
    const double whole = std::trunc(read);
    v = whole + (read - whole) * 10 / 6;
  } else {
    v = toFloat(text);
  }
  return round2 ? roundTo(0.01, v) : roundFrac(1000000, v);
}

}  // namespace quorvel
