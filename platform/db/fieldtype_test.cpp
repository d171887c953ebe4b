/*
 * Table-driven tests of columnType and storedValue. Each row is checked with EXPECT rather than
 * ASSERT and is tagged with its declaration or type name, so one wrong row is reported without
 * hiding the others.
 */
#include "platform/db/fieldtype.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct TTypeCase {
  const char* declared;
  bool autoIncrement;
  TColumnType expected;
};

TEST(ColumnTypeTest, DeclaredTypesMapToFieldTypes) {
  using T = TFieldType;
  // Rows worth noting: "DOUBLE PRECISION" matches on its first word DOUBLE, "UNSIGNED BIG INT"
  // reaches the INT fallback, "TIME" maps to DateTime, and the empty declaration is the only one
  // giving Unknown.
  const TTypeCase cases[] = {
      {"TEXT", false, {T::String, 255, 0}},     // Access text without a size
      {"text(40)", false, {T::String, 40, 0}},  // any case, size in parentheses
      {"VARCHAR(50)", false, {T::String, 50, 0}},
      {"VARCHAR ( 12 )", false, {T::String, 12, 0}},  // blanks around the size
      {"CHAR(3)", false, {T::String, 3, 0}},
      {"NVARCHAR(20)", false, {T::String, 20, 0}},
      {"MEMO", false, {T::Memo, 0, 0}},
      {"LONGTEXT", false, {T::Memo, 0, 0}},
      {"NTEXT", false, {T::WideMemo, 0, 0}},
      {"INTEGER", false, {T::Integer, 0, 0}},
      {"INT", false, {T::Integer, 0, 0}},
      {"integer not null", false, {T::Integer, 0, 0}},  // constraints after the type
      {"SMALLINT", false, {T::Smallint, 0, 0}},
      {"BIGINT", false, {T::LargeInt, 0, 0}},
      {"INTEGER PRIMARY KEY AUTOINCREMENT", false, {T::AutoInc, 0, 0}},
      {"INTEGER", true, {T::AutoInc, 0, 0}},  // known from the table's definition
      {"COUNTER", false, {T::AutoInc, 0, 0}},
      {"REAL", false, {T::Float, 0, 0}},
      {"DOUBLE", false, {T::Float, 0, 0}},
      {"DOUBLE PRECISION", false, {T::Float, 0, 0}},
      {"FLOAT", false, {T::Float, 0, 0}},
      {"DOUBLE(10,2)", false, {T::Float, 0, 2}},  // decimals as precision
      {"CURRENCY", false, {T::Currency, 0, 0}},
      {"MONEY", false, {T::Currency, 0, 0}},
      {"DECIMAL(10,2)", false, {T::BCD, 2, 10}},  // size = scale, precision = digits
      {"NUMERIC", false, {T::BCD, 0, 18}},
      {"DATE", false, {T::DateTime, 0, 0}},
      {"DATETIME", false, {T::DateTime, 0, 0}},
      {"TIME", false, {T::DateTime, 0, 0}},
      {"BOOLEAN", false, {T::Boolean, 0, 0}},
      {"BIT", false, {T::Boolean, 0, 0}},
      {"YESNO", false, {T::Boolean, 0, 0}},
      {"BLOB", false, {T::Blob, 0, 0}},
      {"LONGBINARY", false, {T::Blob, 0, 0}},
      {"OLEOBJECT", false, {T::Blob, 0, 0}},
      {"UNSIGNED BIG INT", false, {T::Integer, 0, 0}},  // unknown names by SQLite's affinity
      {"CHARACTER VARYING(9)", false, {T::String, 9, 0}},
      {"", false, {T::Unknown, 0, 0}},  // no declaration: inferred from values
  };
  // The three members are compared one by one rather than with operator==, so a failure names the
  // part that differs and prints the type names.
  for (const auto& c : cases) {
    TColumnType got = columnType(c.declared, c.autoIncrement);
    EXPECT_EQ(got.type, c.expected.type) << c.declared << ": " << fieldTypeName(got.type)
                                         << " instead of " << fieldTypeName(c.expected.type);
    EXPECT_EQ(got.size, c.expected.size) << c.declared;
    EXPECT_EQ(got.precision, c.expected.precision) << c.declared;
  }
}

TEST(StoredValueTest, StorageFormsBecomeTypedValues) {
  using T = TFieldType;
  TDateTime day;
  // Every date-time row depends on this value, so failing to build it stops the test.
  ASSERT_TRUE(tryEncodeDate(2015, 3, 5, day));
  struct TCase {
    T type;
    Variant raw;
    Variant expected;
  };
  // Noon is half a day in the day count, hence day + 0.5. "gestern" and 7.5 fail their conversions
  // and come back unchanged. 12.3457 compares exactly because 123457 / 10000 rounds to the same
  // double as the literal.
  const TCase cases[] = {
      {T::DateTime, Variant("2015-03-05"), Variant::fromDateTime(day)},
      {T::DateTime, Variant("2015-03-05 12:00:00"), Variant::fromDateTime(day + 0.5)},
      {T::DateTime, Variant(42.25), Variant::fromDateTime(42.25)},  // a day count
      {T::DateTime, Variant("gestern"), Variant("gestern")},        // kept, not lost
      {T::Boolean, Variant(int64_t{1}), Variant(true)},
      {T::Boolean, Variant(int64_t{0}), Variant(false)},
      {T::Boolean, Variant(int64_t{-1}), Variant(true)},  // Access' true
      {T::Currency, Variant(12.345678), Variant(12.3457)},
      {T::Currency, Variant(int64_t{3}), Variant(3.0)},
      {T::Float, Variant(int64_t{2}), Variant(2.0)},
      {T::Integer, Variant(7.0), Variant(int64_t{7})},
      {T::Integer, Variant(7.5), Variant(7.5)},  // kept, not truncated
      {T::Blob, Variant("ab"), Variant::fromBytes("ab")},
      {T::String, Variant::fromBytes("ab"), Variant("ab")},
      {T::String, Variant(), Variant()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storedValue(c.type, c.raw), c.expected) << fieldTypeName(c.type);
  }
}

}  // namespace
}  // namespace quorvel
