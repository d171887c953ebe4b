/*
 * Converts between the serial day count of TDateTime and calendar fields. Dates go through
 * daysFromCivil and civilFromDays, which count days from 1970-01-01, and are then shifted by
 * kEpochOffset; times are fractions of a day in milliseconds. split is the shared step every
 * decode uses: it separates the whole day from the time of day and rounds the time to the
 * millisecond. nowLocal builds the current local value from the system clock, and isoText and
 * parseIso handle the fixed storage form.
 */
#include "util/datetime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace quorvel {
namespace {

constexpr int kEpochOffset = 25569;  // days from 1899-12-30 to 1970-01-01
constexpr double kMsPerDay = 86400000.0;

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; tryEncodeDate tests the month before calling here, so the table is never
  // indexed out of range.
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long daysFromCivil(long y, unsigned m, unsigned d) {
  // The year is counted from March, so the leap day falls at its end; 1970-01-01 gives 0 and
  // 1899-12-30 gives -25569, which kEpochOffset turns into 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void civilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

void split(TDateTime t, long& day, long long& msOfDay) {
  // trunc goes toward zero and the fraction is taken as a magnitude, so -1.25 splits into day -1
  // and 6 hours; decodeTime gives the same time for positive and negative values.
  double whole = std::trunc(t);
  long long ms = std::llround(std::fabs(t - whole) * kMsPerDay);
  day = static_cast<long>(whole);
  if (ms >= 86400000LL) {  // rounding up to the next midnight
    ms -= 86400000LL;
    // The carry moves away from zero, in the direction of the day's sign.
    day += t < 0 ? -1 : 1;
  }
  msOfDay = ms;
}

}  // namespace

bool tryEncodeDate(int y, int m, int d, TDateTime& out) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return false;
  // So 1970-01-01 encodes as 25569.
  out = static_cast<double>(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) +
                            kEpochOffset);
  return true;
}

bool tryEncodeTime(int h, int n, int s, int ms, TDateTime& out) {
  if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
  // Computed in double, so 12:00 gives exactly 0.5.
  out = (((h * 60.0 + n) * 60.0 + s) * 1000.0 + ms) / kMsPerDay;
  return true;
}

void decodeDate(TDateTime t, int& y, int& m, int& d) {
  long day;
  long long ms;
  split(t, day, ms);
  civilFromDays(day - kEpochOffset, y, m, d);
}

void decodeTime(TDateTime t, int& h, int& n, int& s, int& ms) {
  long day;
  long long total;
  split(t, day, total);
  // total is the millisecond of the day from split, always below 86400000, so h stays at most 23.
  ms = static_cast<int>(total % 1000);
  total /= 1000;
  s = static_cast<int>(total % 60);
  total /= 60;
  n = static_cast<int>(total % 60);
  h = static_cast<int>(total / 60);
}

int dayOfWeek(TDateTime t) {
  long day = static_cast<long>(std::trunc(t));
  // 1899-12-30 was a Saturday (7).
  long r = ((day % 7) + 7 + 6) % 7;
  // Day 0 gives (0 + 13) % 7 = 6, hence 7; day 1 gives 0, hence Sunday 1. The + 7 keeps the
  // remainder of negative days non-negative, so day -1 gives 6 for Friday.
  return static_cast<int>(r) + 1;
}

TDateTime nowLocal() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t tt = system_clock::to_time_t(now);
  std::tm lt{};
  // localtime_r is the re-entrant POSIX call, so lt is filled without a shared static buffer.
  localtime_r(&tt, &lt);
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  TDateTime d = 0, tm = 0;
  tryEncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, d);
  // A leap second (tm_sec 60) is clamped to 59, since tryEncodeTime rejects 60.
  tryEncodeTime(lt.tm_hour, lt.tm_min, lt.tm_sec > 59 ? 59 : lt.tm_sec, ms, tm);
  return d + tm;
}

TDateTime todayLocal() { return std::floor(nowLocal()); }

std::string isoText(TDateTime t) {
  int y, m, d, h, n, s, ms;
  decodeDate(t, y, m, d);
  decodeTime(t, h, n, s, ms);
  char buf[40];
  // Midnight values print the date alone; otherwise seconds are the last field and milliseconds
  // are dropped.
  if (h == 0 && n == 0 && s == 0 && ms == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, n, s);
  return buf;
}

bool parseIso(std::string_view s, TDateTime& out) {
  // Reads exactly len digits at pos; false when the text is too short or a character is not a
  // digit.
  auto num = [&](size_t pos, size_t len, int& v) {
    if (pos + len > s.size()) return false;
    v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, m, d, h = 0, n = 0, sec = 0, ms = 0;
  // Fields sit at fixed positions: a four-digit year, then a two-digit month and day, with hyphens
  // at 4 and 7.
  if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, m) || s[7] != '-' ||
      !num(8, 2, d))
    return false;
  TDateTime date, time = 0;
  if (!tryEncodeDate(y, m, d, date)) return false;
  if (s.size() > 10) {
    if ((s[10] != ' ' && s[10] != 'T') || !num(11, 2, h) || s.size() < 16 || s[13] != ':' ||
        !num(14, 2, n))
      return false;
    size_t p = 16;
    if (p < s.size()) {
      if (s[p] != ':' || !num(p + 1, 2, sec)) return false;
      p += 3;
      if (p < s.size()) {
        if (s[p] != '.') return false;
        size_t digits = 0;
        // Any number of fraction digits is accepted, but only the first three count and fewer are
        // scaled up, so ".5" gives 500 ms and ".1234" gives 123.
        for (++p; p < s.size(); ++p, ++digits) {
          if (s[p] < '0' || s[p] > '9') return false;
          if (digits < 3) ms = ms * 10 + (s[p] - '0');
        }
        if (digits == 0) return false;
        for (; digits < 3; ++digits) ms *= 10;
      }
    }
    if (!tryEncodeTime(h, n, sec, ms, time)) return false;
  }
  // out is written only after every check has passed.
  out = date + time;
  return true;
}

}  // namespace quorvel
