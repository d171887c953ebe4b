#pragma once
// Date-time values: days counted from 30 December 1899, the fraction being the time of day
// (0.5 is noon). 0 stands for "no date". Conversions to and from calendar dates and times.
#include <string>
#include <string_view>

namespace quorvel {

using TDateTime = double;

// True and sets out when y-m-d is a valid Gregorian date (years 1..9999).
bool tryEncodeDate(int y, int m, int d, TDateTime& out);
// True and sets out (a fraction of a day) when h:n:s.ms is a valid time of day.
bool tryEncodeTime(int h, int n, int s, int ms, TDateTime& out);
// Calendar parts of a date-time value; the time is rounded to the millisecond.
void decodeDate(TDateTime t, int& y, int& m, int& d);
void decodeTime(TDateTime t, int& h, int& n, int& s, int& ms);
// 1 = Sunday ... 7 = Saturday.
int dayOfWeek(TDateTime t);

TDateTime nowLocal();    // local date and time
TDateTime todayLocal();  // local date at midnight

// Storage text: "YYYY-MM-DD" for midnight values, "YYYY-MM-DD HH:MM:SS" otherwise.
std::string isoText(TDateTime t);
// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" (also with "T"); false on anything else.
bool parseIso(std::string_view s, TDateTime& out);

}  // namespace quorvel
