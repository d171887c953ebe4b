#pragma once
// Date-time values as text in the locale of FormatSettings, and lenient reading of dates and
// times. Stateless apart from reading FormatSettings; safe on any thread.
#include <string>
#include <string_view>

#include "util/datetime.h"
#include "util/formatsettings.h"

namespace quorvel {

// t formatted by format (see TFormatSettings): yyyy, yy, m, mm, d, dd, h, hh, n, nn, s, ss,
// z, zzz; m or mm right after an hour means minutes. Empty text for a value outside the years
// 1 to 9999 (or not a number).
std::string formatDateTime(std::string_view format, TDateTime t,
                           const TFormatSettings& fs = FormatSettings);
std::string dateText(TDateTime t, const TFormatSettings& fs = FormatSettings);  // short date
std::string timeText(TDateTime t, const TFormatSettings& fs = FormatSettings);  // long time
// Short date, then a blank and the long time unless the time is exactly midnight.
std::string dateTimeText(TDateTime t, const TFormatSettings& fs = FormatSettings);

// The locale parse. A date is two or three numbers with dateSeparator between them in the
// order of shortDateFormat (two numbers: day and month of the current year); a year of one or
// two digits lies in the window of twoDigitYearCenturyWindow. A time is h:n, h:n:s or h:n:s
// with decimalSeparator and milliseconds. Blanks may stand around numbers; nothing else may
// follow. False, and out unchanged, for anything else or an impossible date or time.
bool tryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs = FormatSettings);
bool tryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs = FormatSettings);
// A date, a date followed by a time, or a time alone.
bool tryStrToDateTime(std::string_view s, TDateTime& out,
                      const TFormatSettings& fs = FormatSettings);

// Lenient: the locale parse first, then a date as month/day/year, year-month-day or
// day.month.year followed by a blank and a time. 0 when the text holds no date or time.
TDateTime toDateTime(std::string_view s);

}  // namespace quorvel
