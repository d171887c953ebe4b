/*
 * Checks formatting, the strict locale parse and the lenient toDateTime against values built with
 * tryEncodeDate and tryEncodeTime. Expected values that depend on today use currentYear, so the
 * results hold in any year. Most tests pass their own TFormatSettings. The rest read the global
 * FormatSettings, which LoadFormatSettingsTest changes through loadFormatSettings and restores
 * afterwards.
 */
#include "util/dateformat.h"

#include <gtest/gtest.h>

#include <cmath>

#include "util/test_tempdir.h"

namespace quorvel {
namespace {

// Fails the calling test when the fields are no valid date, so a wrong expected value cannot pass
// silently as 0.
TDateTime date(int y, int m, int d) {
  TDateTime t = 0;
  EXPECT_TRUE(tryEncodeDate(y, m, d, t));
  return t;
}

TDateTime time(int h, int n, int s = 0, int ms = 0) {
  TDateTime t = 0;
  EXPECT_TRUE(tryEncodeTime(h, n, s, ms, t));
  return t;
}

int currentYear() {
  int y, m, d;
  decodeDate(todayLocal(), y, m, d);
  return y;
}

TEST(FormatDateTimeTest, Tokens) {
  // The fields 2023-12-04 08:05:07.025 test padding throughout: one-digit day, hour, minute and
  // second, and 25 ms.
  const TDateTime t = date(2023, 12, 4) + time(8, 5, 7, 25);
  TFormatSettings fs;
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"dd.mm.yyyy", "04.12.2023"},
      {"d.m.yy", "4.12.23"},
      {"hh:nn:ss", "08:05:07"},
      {"h:n:s", "8:5:7"},
      {"hh:mm", "08:05"},  // m after an hour means minutes
      {"zzz z", "025 25"},
      {"yyyy-mm-dd'T'hh:nn", "2023-12-04T08:05"},
      {"\"day\" d", "day 4"},
      {"DD.MM.YYYY", "04.12.2023"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatDateTime(c.format, t, fs), c.expected) << c.format;
  // With dateSeparator '-' and timeSeparator 'h', the / and : of the pattern turn into them, while
  // letters still print fields.
  fs.dateSeparator = '-';
  fs.timeSeparator = 'h';
  EXPECT_EQ(formatDateTime("dd/mm/yyyy hh:nn", t, fs), "04-12-2023 08h05");
  // Out-of-range and NaN values both give empty text.
  EXPECT_EQ(formatDateTime("dd.mm.yyyy", 1e300, fs), "");
  EXPECT_EQ(formatDateTime("dd.mm.yyyy", std::nan(""), fs), "");
}

TEST(FormatDateTimeTest, DateTimeTextOmitsMidnight) {
  // These use the global FormatSettings; the expected text assumes the dd.mm.yyyy and hh:nn:ss
  // settings.
  EXPECT_EQ(dateTimeText(date(2024, 2, 29)), "29.02.2024");
  EXPECT_EQ(dateTimeText(date(2024, 2, 29) + time(0, 0, 1)), "29.02.2024 00:00:01");
  EXPECT_EQ(dateText(date(1, 1, 1)), "01.01.0001");
  EXPECT_EQ(timeText(time(23, 59, 59)), "23:59:59");
}

TEST(LocaleParseTest, Dates) {
  // Two-number dates take the current year, read at test time.
  const int year = currentYear();
  TFormatSettings dmy;
  struct Case {
    const char* s;
    bool ok;
    int y, m, d;
  } cases[] = {
      {"24.12.2023", true, 2023, 12, 24},
      {" 24. 12. 2023 ", true, 2023, 12, 24},
      {"1.5.24", true, 2024, 5, 1},  // two-digit year in the window
      {"24.12", true, year, 12, 24},
      {"29.2.2023", false, 0, 0, 0},
      {"31.4.2024", false, 0, 0, 0},
      {"24.12.", false, 0, 0, 0},
      {"24/12/2023", false, 0, 0, 0},
      {"24.12.2023x", false, 0, 0, 0},
      {"24.12.2023 18:30", false, 0, 0, 0},  // a time is not a date
      {"24", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"1.1.99999999999", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // t starts at -1 so the test can see that a failed parse leaves out unchanged.
    TDateTime t = -1;
    EXPECT_EQ(tryStrToDate(c.s, t, dmy), c.ok) << c.s;
    EXPECT_EQ(t, c.ok ? date(c.y, c.m, c.d) : -1) << c.s;
  }
  TFormatSettings mdy;
  mdy.shortDateFormat = "m/d/yyyy";
  mdy.dateSeparator = '/';
  TDateTime t = 0;
  EXPECT_TRUE(tryStrToDate("12/24/2023", t, mdy));
  EXPECT_EQ(t, date(2023, 12, 24));
  TFormatSettings ymd;
  ymd.shortDateFormat = "yyyy-mm-dd";
  ymd.dateSeparator = '-';
  EXPECT_TRUE(tryStrToDate("2023-12-24", t, ymd));
  EXPECT_EQ(t, date(2023, 12, 24));
}

TEST(LocaleParseTest, TwoDigitYearsLieInTheWindow) {
  const int year = currentYear();
  TFormatSettings fs;
  TDateTime t;
  // year + 49 and year - 50, cut to two digits, are the outer ends expected inside the window; a
  // year with four digits is never expanded.
  ASSERT_TRUE(tryStrToDate("1.1." + std::to_string((year + 49) % 100), t, fs));
  EXPECT_EQ(t, date(year + 49, 1, 1));
  ASSERT_TRUE(tryStrToDate("1.1." + std::to_string((year - 50) % 100), t, fs));
  EXPECT_EQ(t, date(year - 50, 1, 1));
  ASSERT_TRUE(tryStrToDate("1.1.0024", t, fs));  // four digits are taken as written
  EXPECT_EQ(t, date(24, 1, 1));
}

TEST(LocaleParseTest, Times) {
  TFormatSettings fs;
  struct Case {
    const char* s;
    bool ok;
    int h, n, sec, ms;
  } cases[] = {
      {"18:30", true, 18, 30, 0, 0},
      {"8:05:09", true, 8, 5, 9, 0},
      {"18:30:15.250", true, 18, 30, 15, 250},
      {" 0:00 ", true, 0, 0, 0, 0},
      {"24:00", false, 0, 0, 0, 0},
      {"18:60", false, 0, 0, 0, 0},
      {"18", false, 0, 0, 0, 0},
      {"18:", false, 0, 0, 0, 0},
      {"18:30 Uhr", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TDateTime t = -1;
    EXPECT_EQ(tryStrToTime(c.s, t, fs), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(t, time(c.h, c.n, c.sec, c.ms)) << c.s;
    }
  }
  TDateTime t;
  ASSERT_TRUE(tryStrToDateTime("24.12.2023 18:30", t, fs));
  EXPECT_EQ(t, date(2023, 12, 24) + time(18, 30));
  ASSERT_TRUE(tryStrToDateTime("18:30", t, fs));
  EXPECT_EQ(t, time(18, 30));
  // A date followed by a number that is not a time fails; tryStrToDateTime does not fall back to
  // reading less.
  EXPECT_FALSE(tryStrToDateTime("24.12.2023 18", t, fs));
}

TEST(ToDateTimeTest, LocaleThenFallbackForms) {
  struct Case {
    const char* s;
    TDateTime expected;
  } cases[] = {
      {"24.12.2023", date(2023, 12, 24)},
      {"2023-12-24 18:30", date(2023, 12, 24) + time(18, 30)},
      {"12/24/2023", date(2023, 12, 24)},
      {"12/24/2023 8:15", date(2023, 12, 24) + time(8, 15)},
      {"2023-02-30", 0},
      {"", 0},
      {"  \t ", 0},
      {" 24.12.2023 18:30:05 ", date(2023, 12, 24) + time(18, 30, 5)},
      {"18:30", time(18, 30)},
      {"24.12.2023 x 08:30", date(2023, 12, 24) + time(8, 30)},  // time in the second token
      {"Mo 01.05.2024 08:30", time(8, 30)},  // no date in "Mo"
      {"2023-12-24 junk", date(2023, 12, 24)},
      {"24.12.23.5", date(23, 12, 24)},  // the fallback takes the year as written
      {"1/2", 0},  // no year
      {"0.0.0", 0},
      {"abc", 0},
      {"31.04.2024 10:00", time(10, 0)},  // day 31 in April is no date
      {"99999999999-1-1", 0},
      {"-5.-5.-5", 0},
      {"1.1.1 25:00", date(2001, 1, 1)},  // the locale reads the date, 25:00 is no time
  };
  // In "1.1.1 25:00" the strict date parse inside the fallback reads the date, with year 1
  // expanded through the window to 2001, while the invalid 25:00 gives no time.
  for (const Case& c : cases) EXPECT_EQ(toDateTime(c.s), c.expected) << "'" << c.s << "'";
}

class LoadFormatSettingsTest : public ::testing::Test {
 protected:
  // Restores the global settings copied when the fixture was built, before the test body ran, so
  // later tests see them unchanged.
  void TearDown() override { FormatSettings = saved_; }
  TTempDir dir_;

 private:
  TFormatSettings saved_ = FormatSettings;
};

TEST_F(LoadFormatSettingsTest, KeysOverrideTheDefaults) {
  const std::string ini = dir_ / "quorvel.ini";
  TTempDir::write(ini,
                  "[Quorvel]\nPort=80\n[Locale]\nShortDateFormat=yyyy-mm-dd\n"
                  "DecimalSeparator=\",\"\nThousandSeparator=xx\n");
  // The changed longTimeFormat is expected back as hh:nn:ss after loading, so keys absent from the
  // file return to their defaults instead of keeping earlier values.
  FormatSettings.longTimeFormat = "changed";
  loadFormatSettings(ini);
  EXPECT_EQ(FormatSettings.shortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(FormatSettings.dateSeparator, '-');      // from the format
  EXPECT_EQ(FormatSettings.decimalSeparator, ',');
  EXPECT_EQ(FormatSettings.thousandSeparator, '\'');  // not one character: default stays
  EXPECT_EQ(FormatSettings.longTimeFormat, "hh:nn:ss");
  // The loaded yyyy-mm-dd order reaches both toDateTime and dateText through the global settings.
  EXPECT_EQ(toDateTime("2023-12-24"), date(2023, 12, 24));
  EXPECT_EQ(dateText(date(2023, 12, 24)), "2023-12-24");
}

TEST_F(LoadFormatSettingsTest, MissingFileGivesSwissDefaults) {
  // A comma set before loading must be replaced by the default '.'.
  FormatSettings.decimalSeparator = ',';
  loadFormatSettings(dir_ / "absent.ini");
  const TFormatSettings defaults;
  EXPECT_EQ(FormatSettings.shortDateFormat, "dd.mm.yyyy");
  EXPECT_EQ(FormatSettings.dateSeparator, '.');
  EXPECT_EQ(FormatSettings.longTimeFormat, "hh:nn:ss");
  EXPECT_EQ(FormatSettings.shortTimeFormat, "hh:nn");
  EXPECT_EQ(FormatSettings.decimalSeparator, '.');
  EXPECT_EQ(FormatSettings.thousandSeparator, '\'');
}

}  // namespace
}  // namespace quorvel
