#pragma once
// The process-wide locale settings for dates, times and numbers. Swiss German defaults;
// loadFormatSettings overrides them from a settings file at start-up, before any server thread
// runs. Read without a lock afterwards.
#include <string>

namespace quorvel {

struct TFormatSettings {
  // Date and time formats use d, dd, m, mm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz; "/" stands
  // for dateSeparator and ":" for timeSeparator; text in quotes is copied as it is.
  std::string shortDateFormat = "dd.mm.yyyy";
  std::string longTimeFormat = "hh:nn:ss";
  std::string shortTimeFormat = "hh:nn";
  char dateSeparator = '.';
  char timeSeparator = ':';
  char decimalSeparator = '.';
  char thousandSeparator = '\'';
  // Two-digit years are read as the year within this many years before the current year and
  // fewer than 100 - window years after it.
  int twoDigitYearCenturyWindow = 50;
};

extern TFormatSettings FormatSettings;

// Resets FormatSettings to the defaults, then takes these keys of the section [Locale] of the
// settings file iniFileName (as rIni names it: absolute, or relative to DatFolder) where present: ShortDateFormat, LongTimeFormat, ShortTimeFormat,
// DateSeparator, TimeSeparator, DecimalSeparator, ThousandSeparator. A separator must be one
// ASCII character, else the default stays. Without DateSeparator, the first character of
// ShortDateFormat that is not a d, m or y is the date separator. Call before any thread starts.
void loadFormatSettings(const std::string& iniFileName);

}  // namespace quorvel
