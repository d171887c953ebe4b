/*
 * Table-driven checks of every function in numbers.h, including the 32-bit limits, the double
 * range and exact halves. Tests that change the process-wide FormatSettings use the LocaleTest
 * fixture, which restores the values saved when it was constructed. The other tests rely on the
 * defaults.
 */
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "util/datetime.h"
#include "util/formatsettings.h"

namespace quorvel {
namespace {

// Restores the process-wide locale after a test that changes it.
class LocaleTest : public ::testing::Test {
 protected:
  void TearDown() override { FormatSettings = saved_; }

 private:
  // This is copied when the fixture is constructed, before the test body changes the global.
  TFormatSettings saved_ = FormatSettings;
};

// Decimal reading stops at the digit that would leave the 32-bit range, so an overflowing number
// loses its last digit. Hexadecimal instead wraps into the signed range.
TEST(ToIntTest, ReadsAsFarAsItCan) {
  struct Case {
    const char* s;
    int32_t expected;
  } cases[] = {
      {"12abc", 12},
      {"-7 h", -7},
      {" 42 ", 42},
      {"+5", 5},
      {"0x1F", 31},
      {"0X1f", 31},
      {"$1F", 31},
      {"x1F", 31},
      {"-$10", -16},
      {"12.5", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"0x", 0},
      {"0xG1", 0},
      {"- 5", 0},                     // no blank after the sign
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 214748364},      // cut where it would overflow
      {"-2147483649", -214748364},
      {"99999999999", 999999999},
      {"00000000000000000012", 12},   // leading zeros never overflow
      {"$FFFFFFFF", -1},              // hexadecimal takes all 32 bits
      {"$7FFFFFFF", 2147483647},
      {"$1FFFFFFFF", 536870911},      // the ninth digit would overflow
  };
  for (const Case& c : cases) EXPECT_EQ(toInt(c.s), c.expected) << "'" << c.s << "'";
}

// Without a ".", the "," is the decimal mark, as in "1,5E-2". "'" is dropped, so "1'2'3" is 123.
TEST(ToFloatTest, EitherDecimalMarkAndThousandsMarks) {
  struct Case {
    const char* s;
    double expected;
  } cases[] = {
      {"12,5", 12.5},
      {"1'234.50", 1234.5},
      {"1,234.50", 1234.5},
      {"1.234,5", 1.2345},  // with a "." present every "," is a thousands mark
      {"3.5 h", 3.5},
      {"", 0},
      {"abc", 0},
      {"-.5", -0.5},
      {"+2.", 2},
      {".", 0},
      {"1e3", 1000},
      {"1,5E-2", 0.015},
      {"2e", 2},            // an exponent without digits is not read
      {"3.5.6", 3.5},
      {"  -4", -4},
      {"1e400", 0},         // beyond the double range
      {"1'2'3", 123},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(toFloat(c.s), c.expected) << "'" << c.s << "'";
}

TEST_F(LocaleTest, ToFloatLocalTakesTheLocaleDecimalSeparator) {
  FormatSettings.decimalSeparator = ',';
  EXPECT_DOUBLE_EQ(toFloatLocal("12,5"), 12.5);
  EXPECT_DOUBLE_EQ(toFloatLocal("1.234,5"), 1.234);  // becomes 1.234.5
  FormatSettings.decimalSeparator = ';';
  EXPECT_DOUBLE_EQ(toFloatLocal("3;25"), 3.25);
  // toFloat does not accept ";" and stops reading at it.
  EXPECT_DOUBLE_EQ(toFloat("3;25"), 3);
  FormatSettings.decimalSeparator = '.';
  // With "." as the local mark, "," still becomes the decimal mark because no "." occurs.
  EXPECT_DOUBLE_EQ(toFloatLocal("1'234,5"), 1234.5);
}

TEST(IntTextTest, Decimal) {
  EXPECT_EQ(intText(0), "0");
  EXPECT_EQ(intText(-42), "-42");
  EXPECT_EQ(intText(-2147483647 - 1), "-2147483648");
}

// 2.0 / 3 shows the rounding at the fifteenth significant digit. 1e15 is the smallest case with
// more than 15 integer digits.
TEST(NumTextTest, GeneralFormat) {
  struct Case {
    double v;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-2, "-2"},
      {100, "100"},
      {0.1 + 0.2, "0.3"},  // 15 significant digits hide the noise
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345, "123456789012345"},
      {1e15, "1E15"},      // more than 15 integer digits
      {-1.5e20, "-1.5E20"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},  // below 0.00001
      {1.5e-7, "1.5E-7"},
      {45000.75, "45000.75"},
  };
  for (const Case& c : cases) EXPECT_EQ(numText(c.v), c.expected) << c.v;
}

TEST_F(LocaleTest, NumTextUsesTheLocaleSeparatorAndToFloatReadsItBack) {
  FormatSettings.decimalSeparator = ',';
  EXPECT_EQ(numText(1234.5), "1234,5");
  EXPECT_EQ(numText(2.5e-9), "2,5E-9");
  const double stamp = 45284.770833333333;  // a date-time stored as text
  // numText writes "," and toFloat takes "," as the decimal mark when no "." occurs, so the value
  // comes back to the 15 digits numText keeps.
  EXPECT_NEAR(toFloat(numText(stamp)), stamp, 1e-10);
}

TEST(BoolTextTest, WordPairs) {
  EXPECT_EQ(boolText(true), "1");
  EXPECT_EQ(boolText(false), "0");
  EXPECT_EQ(boolText(true, "ja,nein"), "ja");
  EXPECT_EQ(boolText(false, "ja,nein"), "nein");
  EXPECT_EQ(boolText(false, "on;off,x"), "off,x");  // ";" wins over ","
  // A single word has no second token, so false gives empty text.
  EXPECT_EQ(boolText(false, "only"), "");
}

// Leading or trailing blanks stop a word from matching, and toInt then reads 0, so " yes" and
// "true " are false.
TEST(ToBoolTest, Words) {
  struct Case {
    const char* s;
    bool expected;
  } cases[] = {
      {"", false},     {"0", false},     {"ja", true},     {"Oui", true},   {"x", true},
      {"2", true},     {"nein", false},  {"-1", true},     {"5 Stück", true}, {"false", false},
      {"off", false},  {" yes", false},  {"WAHR", true},   {"on", true},    {"an", true},
      {"00", false},   {"0x0", false},   {"j,ja", true},   {"true ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(toBool(c.s), c.expected) << "'" << c.s << "'";
}

// The expected texts follow the default shortDateFormat and longTimeFormat, so this test needs
// FormatSettings at its defaults.
TEST(VarTextTest, TextOfEachKind) {
  TDateTime christmas, evening;
  ASSERT_TRUE(tryEncodeDate(2023, 12, 24, christmas));
  ASSERT_TRUE(tryEncodeTime(18, 30, 0, 0, evening));
  EXPECT_EQ(varText(Variant()), "");
  EXPECT_EQ(varText(Variant(true)), "True");
  EXPECT_EQ(varText(Variant(false)), "False");
  // The value lies beyond the 32-bit range and is expected in full.
  EXPECT_EQ(varText(Variant(int64_t{-9000000000})), "-9000000000");
  EXPECT_EQ(varText(Variant(2.5)), "2.5");
  EXPECT_EQ(varText(Variant("Größe")), "Größe");
  EXPECT_EQ(varText(Variant::fromBytes("\x01\x02")), "");
  EXPECT_EQ(varText(Variant::fromDateTime(christmas)), "24.12.2023");
  EXPECT_EQ(varText(Variant::fromDateTime(christmas + evening)), "24.12.2023 18:30:00");
}

// The "," rows are read through toFloat's comma rule, and the output uses "." as its decimal mark.
// "1e20" shows the whole integer part written out.
TEST(AmountTextTest, TwoDecimals) {
  struct Case {
    const char* s;
    const char* expected;
  } cases[] = {
      {"1'234.5", "1234.50"},
      {"0", "0.00"},
      {"-0,5", "-0.50"},
      {"12,5", "12.50"},
      {"-3", "-3.00"},
      {"abc", "0.00"},
      {"0.125", "0.13"},     // an exact half goes away from zero
      {"-0.125", "-0.13"},
      {"1.005", "1.00"},     // stored just below the half
      {"999.995", "1000.00"},
      {"-0.001", "0.00"},    // rounds to zero: no "-0.00"
      {"1e20", "100000000000000000000.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(amountText(c.s), c.expected) << "'" << c.s << "'";
}

TEST(RoundTest, NearestMultipleTiesToEven) {
  EXPECT_DOUBLE_EQ(roundTo(0.01, 1.2345), 1.23);
  EXPECT_DOUBLE_EQ(roundTo(1, 2.5), 2);
  EXPECT_DOUBLE_EQ(roundTo(1, 3.5), 4);
  EXPECT_DOUBLE_EQ(roundTo(0.5, 1.3), 1.5);
  EXPECT_DOUBLE_EQ(roundTo(0, 1.3), 1.3);
  // EXPECT_EQ is exact here: 0.1 + 0.2 times a million rounds to 300000, and dividing gives the
  // same double as the literal 0.3.
  EXPECT_EQ(roundFrac(1000000, 0.1 + 0.2), 0.3);
  EXPECT_DOUBLE_EQ(roundFrac(2, 1.25), 1.0);  // 2.5 halves go to the even 2
  // 0.3 times 4 is 1.2, which rounds to 1 and gives 0.25.
  EXPECT_DOUBLE_EQ(roundFrac(4, 0.3), 0.25);
  EXPECT_DOUBLE_EQ(roundFrac(0, 0.3), 0.3);
}

}  // namespace
}  // namespace quorvel
