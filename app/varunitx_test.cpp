/*
 * Table tests for the hours text: formatting with its carry and blank-zero cases, parsing of colon
 * and decimal forms, and a round trip over whole minutes.
 */
#include "app/varunitx.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(FormatHours, HoursText) {
  struct Case {
    bool blankZero;
    double hours;
    const char* text;
  } cases[] = {
      {false, 8.5, "08:30"},
      {false, 7.99, "07:59"},
      {false, 7.9999, "08:00"},   // never 07:60
      {false, -7.9999, "-08:00"},  // nor -07:60
      {false, 0, "00:00"},
      {true, 0, ""},
      {true, 0.004, ""},          // rounds to zero
      {false, 0.004, "00:00"},
      {true, 0.01, "00:01"},
      {false, -1.5, "-01:30"},
      {false, 123.25, "123:15"},
      {false, 4.25, "04:15"},
      {false, 13.75, "13:45"},
      {false, 0.5, "00:30"},
      {false, 1.0 / 60, "00:01"},
      {false, -0.25, "-00:15"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatHours(c.blankZero, c.hours), c.text) << c.hours;
}

TEST(ParseHours, HoursTextAndDecimals) {
  struct Case {
    const char* text;
    bool round2;
    double hours;
  } cases[] = {
      {"08:30", false, 8.5},
      {"8:75", false, 9.25},        // minutes are not checked
      {"8:5", false, 8.833333},     // read as 8.50, that is 50 minutes
      {"8,5", false, 8.5},          // decimal comma
      {"8.5", false, 8.5},
      {"-01:30", false, -1.5},
      {"", false, 0},
      {"abc", false, 0},
      {"00:20", true, 0.33},
      {"00:20", false, 0.333333},
      {"123:15", false, 123.25},
      {" 7:45 h", false, 7.75},     // lenient like every number input
  };
  // EXPECT_DOUBLE_EQ allows only a few units in the last place, so 8.833333 holds because
  // parseHours rounds to six decimals when round2 is false.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseHours(c.text, c.round2), c.hours) << c.text;
}

TEST(HoursText, RoundTripsWholeMinutes) {
  // Every seventh minute from -600 to 1500, that is -10 to 25 hours, covering negative values and
  // more than a day.
  for (int minutes = -600; minutes <= 1500; minutes += 7) {
    const double hours = minutes / 60.0;
    // The text is only exact to the minute, so the round trip is compared within 1e-6.
    EXPECT_NEAR(parseHours(formatHours(false, hours), false), hours, 1e-6) << minutes;
  }
}

}  // namespace
}  // namespace quorvel
