/*
 * Renders TDateTime values as text by walking a format pattern, and reads them back from text in
 * two stages. The strict stage is Scanner with scanDate and scanTime: it takes numbers and
 * separators from TFormatSettings in the order that shortDateFormat implies, and allows nothing
 * after them. toDateTime tries that strict reading on the whole trimmed text first. If it fails,
 * it splits off the first blank-separated token for dateValue, hands the rest to timeValue, and
 * joins the two with compose. Both stages depend on todayLocal: a two-number date takes the
 * current year, and two-digit years are expanded around it.
 */
#include "util/dateformat.h"

#include <cmath>
#include <cstdio>

#include "util/numbers.h"
#include "util/text.h"

namespace quorvel {
namespace {

// Serial day numbers of the first day of year 1 and of year 10000; formatDateTime accepts only t
// in [kMinDate, kMaxDate).
constexpr TDateTime kMinDate = -693593;  // 0001-01-01
constexpr TDateTime kMaxDate = 2958466;  // 10000-01-01

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string padded(int v, int width) {
  char buf[16];
  // %0*d takes the width from the argument, so padded(5, 2) gives "05" and padded(25, 1) gives
  // "25"; wider values are never cut.
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

// Days before 1899-12-30 carry the time of day away from zero, as the calendar decoding reads it.
TDateTime compose(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

enum class DateOrder { DMY, MDY, YMD };

// The first d, m or y in the pattern, in either case, decides the field order; a pattern with none
// of them reads as day-month-year.
DateOrder orderOf(std::string_view format) {
  for (char c : format) {
    switch (lowerAscii(c)) {
      case 'd': return DateOrder::DMY;
      case 'm': return DateOrder::MDY;
      case 'y': return DateOrder::YMD;
      default: break;
    }
  }
  return DateOrder::DMY;
}

// Puts a short year into the century window that starts window years before the current year. With
// current year 2025 and window 50, base is 1975: 24 becomes 1924, which is below base, so 2024; 80
// becomes 1980 and stays. With window 0 only the century of base is added.
int expandYear(int y, int window) {
  int current, m, d;
  decodeDate(todayLocal(), current, m, d);
  const int base = current - window;
  y += base / 100 * 100;
  if (window > 0 && y < base) y += 100;
  return y;
}

struct Scanner {
  std::string_view s;
  size_t i = 0;

  void blanks() {
    while (i < s.size() && s[i] == ' ') ++i;
  }
  // Up to nine digits; more would not fit and are not a date or time part.
  bool number(int& v, int& len) {
    blanks();
    size_t start = i;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // The check comes before a digit is added, so a tenth digit fails the whole number and v
      // never overflows int.
      if (i - start == 9) return false;
      v = v * 10 + (s[i++] - '0');
    }
    len = static_cast<int>(i - start);
    return len > 0;
  }
  bool chr(char c) {
    // Blanks before any other separator are skipped, so "24. 12" reads; a blank separator must
    // match the blank itself.
    if (c != ' ') blanks();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool atEnd() {
    blanks();
    return i == s.size();
  }
};

bool scanDate(Scanner& sc, const TFormatSettings& fs, TDateTime& out) {
  int n1, l1, n2, l2, n3 = 0, l3 = 0;
  // A date needs at least two numbers joined by dateSeparator.
  if (!(sc.number(n1, l1) && sc.chr(fs.dateSeparator) && sc.number(n2, l2))) return false;
  bool three = false;
  if (sc.chr(fs.dateSeparator)) {
    // A trailing separator with no number after it, as in "24.12.", fails rather than reading as a
    // two-number date.
    if (!sc.number(n3, l3)) return false;
    three = true;
  }
  int y, m, d, yearLen;
  DateOrder order = orderOf(fs.shortDateFormat);
  // With two numbers the year is today's and yearLen is 4, so expandYear is skipped; the
  // year-first order also lands here and reads month, then day.
  if (!three) {
    int mm;
    decodeDate(todayLocal(), y, mm, d);
    yearLen = 4;
    if (order == DateOrder::DMY) {
      d = n1, m = n2;
    } else {
      m = n1, d = n2;
    }
  } else if (order == DateOrder::DMY) {
    d = n1, m = n2, y = n3, yearLen = l3;
  } else if (order == DateOrder::MDY) {
    m = n1, d = n2, y = n3, yearLen = l3;
  } else {
    y = n1, yearLen = l1, m = n2, d = n3;
  }
  // The digit count, not the value, selects expansion: "0024" keeps year 24, while "24" is moved
  // into the window.
  if (yearLen <= 2) y = expandYear(y, fs.twoDigitYearCenturyWindow);
  return tryEncodeDate(y, m, d, out);
}

bool scanTime(Scanner& sc, const TFormatSettings& fs, TDateTime& out) {
  int h, n, s = 0, ms = 0, len;
  // len is reused because only dates need digit counts; seconds and the decimal part are optional,
  // but a separator with no number after it fails.
  if (!(sc.number(h, len) && sc.chr(fs.timeSeparator) && sc.number(n, len))) return false;
  if (sc.chr(fs.timeSeparator)) {
    if (!sc.number(s, len)) return false;
    if (sc.chr(fs.decimalSeparator) && !sc.number(ms, len)) return false;
  }
  return tryEncodeTime(h, n, s, ms, out);
}

// The date of the fallback reading: m/d/y, y-m-d or d.m.y; 0 when it is no valid date.
TDateTime dateValue(std::string s) {
  // Tries the locale reading first; otherwise the first of /, - or . present picks the field
  // order, and a blank ends the last field. The year is used as written, never expanded.
  if (s.empty()) return 0;
  TDateTime v;
  if (tryStrToDate(s, v)) return v;
  int y, m, d;
  if (s.find('/') != std::string::npos) {
    m = toInt(cutToken(s, "/"));
    d = toInt(cutToken(s, "/"));
    y = toInt(cutToken(s, " "));
  } else if (s.find('-') != std::string::npos) {
    y = toInt(cutToken(s, "-"));
    m = toInt(cutToken(s, "-"));
    d = toInt(cutToken(s, " "));
  } else if (s.find('.') != std::string::npos) {
    d = toInt(cutToken(s, "."));
    m = toInt(cutToken(s, "."));
    y = toInt(cutToken(s, " "));
  } else {
    return 0;
  }
  // A zero field rejects the date as well, so 0.0.0 gives 0.
  if (y == 0 || m == 0 || d == 0 || !tryEncodeDate(y, m, d, v)) return 0;
  return v;
}

TDateTime timeValue(std::string_view s) {
  if (s.empty()) return 0;
  TDateTime v;
  if (tryStrToTime(s, v)) return v;
  // The second blank-separated token is tried too, so in "x 08:30" the time is still found.
  if (tryStrToTime(tokenAt(s, " ", 2), v)) return v;
  return 0;
}

}  // namespace

std::string formatDateTime(std::string_view format, TDateTime t, const TFormatSettings& fs) {
  // Written as a negated range test so that NaN, which fails every comparison, also gives empty
  // text.
  if (!(t >= kMinDate && t < kMaxDate)) return {};
  int y, mo, d, h, n, s, ms;
  decodeDate(t, y, mo, d);
  decodeTime(t, h, n, s, ms);
  std::string out;
  bool afterHour = false;
  for (size_t i = 0; i < format.size();) {
    const char c = format[i];
    // Text inside single or double quotes is copied as is; an unclosed quote copies up to the end
    // of the pattern.
    if (c == '"' || c == '\'') {
      size_t end = format.find(c, i + 1);
      if (end == std::string_view::npos) end = format.size();
      out.append(format.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    const char l = lowerAscii(c);
    // Letters are grouped into runs regardless of case, so "DD" and "dd" are the same token.
    size_t run = 1;
    while (i + run < format.size() && lowerAscii(format[i + run]) == l) ++run;
    bool token = true;
    switch (l) {
      case 'y': out += run <= 2 ? padded(y % 100, 2) : padded(y, 4); break;
      // afterHour is true only when the previous token was an hour, and literals in between do not
      // reset it. So in "hh:mm" the mm prints minutes, while in "dd.mm" it prints the month.
      case 'm': out += padded(afterHour ? n : mo, run == 1 ? 1 : 2); break;
      case 'd': out += padded(d, run == 1 ? 1 : 2); break;
      case 'h': out += padded(h, run == 1 ? 1 : 2); break;
      case 'n': out += padded(n, run == 1 ? 1 : 2); break;
      case 's': out += padded(s, run == 1 ? 1 : 2); break;
      // Three or more z give milliseconds padded to three digits; one or two print them unpadded,
      // as 25 for 25 ms.
      case 'z': out += padded(ms, run >= 3 ? 3 : 1); break;
      default: token = false; break;
    }
    if (token) {
      afterHour = l == 'h';
      i += run;
      continue;
    }
    // Only / and : stand for the locale separators; any other character outside a token is copied.
    if (c == '/') {
      out += fs.dateSeparator;
    } else if (c == ':') {
      out += fs.timeSeparator;
    } else {
      out += c;
    }
    ++i;
  }
  return out;
}

std::string dateText(TDateTime t, const TFormatSettings& fs) {
  return formatDateTime(fs.shortDateFormat, t, fs);
}

std::string timeText(TDateTime t, const TFormatSettings& fs) {
  return formatDateTime(fs.longTimeFormat, t, fs);
}

std::string dateTimeText(TDateTime t, const TFormatSettings& fs) {
  std::string r = dateText(t, fs);
  if (r.empty()) return r;
  int h, n, s, ms;
  decodeTime(t, h, n, s, ms);
  // Any non-zero time part, even a single millisecond, adds the blank and the long time.
  if (h != 0 || n != 0 || s != 0 || ms != 0) {
    r += ' ';
    r += timeText(t, fs);
  }
  return r;
}

bool tryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime v;
  if (!scanDate(sc, fs, v) || !sc.atEnd()) return false;
  out = v;
  return true;
}

bool tryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime v;
  if (!scanTime(sc, fs, v) || !sc.atEnd()) return false;
  out = v;
  return true;
}

bool tryStrToDateTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime date, time;
  // Once a date is read, only a time may follow. Only when no date can be read is the text scanned
  // again from its start as a time alone, so "24.12.2023 18" fails.
  if (scanDate(sc, fs, date)) {
    if (sc.atEnd()) {
      out = date;
      return true;
    }
    if (!scanTime(sc, fs, time) || !sc.atEnd()) return false;
    out = compose(date, time);
    return true;
  }
  Scanner timeOnly{s};
  if (!scanTime(timeOnly, fs, time) || !timeOnly.atEnd()) return false;
  out = time;
  return true;
}

TDateTime toDateTime(std::string_view s) {
  // Bytes up to and including the blank, such as tabs and line breaks, are trimmed from both ends.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  std::string text(s.substr(b, e - b));
  if (text.empty()) return 0;
  TDateTime v;
  if (tryStrToDateTime(text, v)) return v;
  // Fallback: the first blank-separated token is read as a date and the rest as a time. Either may
  // be 0 on its own, so "Mo 01.05.2024 08:30" yields only the time.
  std::string datePart = cutToken(text, " ");
  return compose(dateValue(datePart), timeValue(text));
}

}  // namespace quorvel
