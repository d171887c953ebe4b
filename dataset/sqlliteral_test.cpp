/*
 * Table-driven tests for the SQL literal helpers: apostrophe quoting, date formatting per dialect,
 * and dates read from text.
 */
#include <gtest/gtest.h>

#include "dataset/DBMod.h"

namespace quorvel {
namespace {

TEST(QuoteSqlTest, DoublesApostrophes) {
  struct TCase {
    const char* text;
    bool wrap;
    const char* expected;
  };
  const TCase cases[] = {
      {"Meier", false, "Meier"},  // nothing to quote: unchanged
      {"Meier", true, "'Meier'"}, {"it's", false, "it''s"}, {"it's", true, "'it''s'"},
      {"''", false, "''''"},      {"", true, "''"},         {"", false, ""},
  };
  // The streamed text names the failing case in the test output.
  for (const TCase& c : cases) EXPECT_EQ(quoteSql(c.text, c.wrap), c.expected) << c.text;
}

// Builds a TDateTime as the sum of its date and time parts. The test fails if either part does not
// encode.
TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(tryEncodeDate(y, m, d, date));
  EXPECT_TRUE(tryEncodeTime(h, n, s, 0, time));
  return date + time;
}

TEST(DateToSqlTest, DialectsChooseDelimiterAndDateForm) {
  struct TCase {
    bool withTime;
    const char* dialect;
    TDateTime value;
    const char* expected;
  };
  // "MSSQL" shows that the dialect is matched without regard to case, and "mysql" shows the
  // substring match. Value 0 is day 0, 1899-12-30, with no time. Year 999 is padded to four
  // digits.
  const TCase cases[] = {
      {true, "acc", at(2015, 3, 5, 14, 30), "#2015-03-05 14:30:00#"},
      {true, "acc", at(2015, 3, 5), "#2015-03-05#"},  // midnight: the date alone
      {false, "acc", at(2015, 3, 5, 14, 30), "#2015-03-05#"},
      {true, "sql", at(2015, 3, 5, 9, 5, 7), "'2015-03-05 09:05:07'"},
      {false, "mssql", at(2015, 3, 5, 14, 30), "'5/3/2015'"},
      {true, "mssql", at(2015, 3, 5, 14, 30), "'5/3/2015 14:30:00'"},
      {true, "MSSQL", at(2015, 12, 24, 14, 30), "'24/12/2015 14:30:00'"},
      {false, "", at(2015, 3, 5), "2015-03-05"},  // no delimiter
      {true, "", at(2015, 3, 5, 0, 0, 1), "2015-03-05 00:00:01"},
      {false, "Access", at(2015, 3, 5), "#2015-03-05#"},  // contains "acc"
      {false, "mysql", at(2015, 3, 5), "'2015-03-05'"},   // contains "sql", not "mssql"
      {false, "acc", 0, "#1899-12-30#"},
      {false, "acc", at(999, 1, 2), "#0999-01-02#"},
  };
  // The dialect, the time flag and the raw value are streamed so that a failing case can be told
  // apart.
  for (const TCase& c : cases)
    EXPECT_EQ(dateToSql(c.withTime, c.dialect, c.value), c.expected)
        << c.dialect << " " << c.withTime << " " << c.value;
}

TEST(DateToSqlTest, TextIsReadLeniently) {
  struct TCase {
    const char* text;
    bool withTime;
    const char* dialect;
    const char* expected;
  };
  // Empty and unreadable text yield day 0 (1899-12-30), not the empty string of the exception
  // path. "05.03.2015 14:30" in mssql form shows that seconds are added.
  const TCase cases[] = {
      {"", false, "acc", "#1899-12-30#"},  // no date: day 0
      {"", true, "acc", "#1899-12-30#"},
      {"unreadable", false, "sql", "'1899-12-30'"},
      {"5.3.2015", false, "acc", "#2015-03-05#"},
      {"05.03.2015 14:30", true, "mssql", "'5/3/2015 14:30:00'"},
      {"2015-03-05 14:30:15", true, "acc", "#2015-03-05 14:30:15#"},
      {"2015-03-05 14:30:15", false, "", "2015-03-05"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(textToSqlDate(c.text, c.withTime, c.dialect), c.expected) << c.text;
}

}  // namespace
}  // namespace quorvel
