/*
 * Classifies declared column types into TColumnType values and turns raw values read from storage
 * into Variants typed for a field. columnType uppercases and splits the declaration, matches the
 * first word against fixed name lists in a set order, and falls back to substring rules so that
 * every non-empty declaration gets some type. The is*Type predicates group field types for both
 * storedValue here and convertValue in field.cpp. storedValue converts only the forms it
 * recognises and otherwise hands back the raw value.
 */
#include "platform/db/fieldtype.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "util/textcase.h"

namespace quorvel {

namespace {

struct TDeclared {
  std::string base;       // first word, upper case
  std::string upper;      // the whole declaration, upper case
  std::vector<int> args;  // numbers between the parentheses
};

// The first word is the leading run of letters, digits and underscores after blanks. Args are the
// atoi of each comma piece between the first '(' and the next ')': "VARCHAR ( 12 )" gives base
// VARCHAR and args {12}, since atoi skips leading blanks. A non-numeric piece gives 0, and a
// missing ')' takes the rest of the text.
TDeclared splitDeclared(std::string_view s) {
  TDeclared d;
  for (char c : s) d.upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t i = 0;
  while (i < d.upper.size() && std::isspace(static_cast<unsigned char>(d.upper[i]))) ++i;
  while (i < d.upper.size() &&
         (std::isalnum(static_cast<unsigned char>(d.upper[i])) || d.upper[i] == '_'))
    d.base += d.upper[i++];
  size_t open = d.upper.find('(');
  if (open != std::string::npos) {
    size_t close = d.upper.find(')', open);
    std::string inner =
        d.upper.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    size_t p = 0;
    while (p < inner.size()) {
      size_t comma = inner.find(',', p);
      if (comma == std::string::npos) comma = inner.size();
      d.args.push_back(std::atoi(inner.substr(p, comma - p).c_str()));
      p = comma + 1;
    }
  }
  return d;
}

// A match counts only when no letter or digit touches either end, so AUTOINCREMENT inside
// NOAUTOINCREMENT is ignored while an underscore still acts as a boundary.
bool hasWord(const std::string& upper, std::string_view word) {
  for (size_t p = upper.find(word); p != std::string::npos; p = upper.find(word, p + 1)) {
    bool startOk = p == 0 || !std::isalnum(static_cast<unsigned char>(upper[p - 1]));
    size_t e = p + word.size();
    bool endOk = e >= upper.size() || !std::isalnum(static_cast<unsigned char>(upper[e]));
    if (startOk && endOk) return true;
  }
  return false;
}

bool isOneOf(const std::string& s, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (s == n) return true;
  return false;
}

}  // namespace

// The AutoInc test comes first so that "INTEGER PRIMARY KEY AUTOINCREMENT" is not caught by the
// INTEGER list; any base containing INT qualifies, so "BIGINT AUTOINCREMENT" is AutoInc too.
TColumnType columnType(std::string_view declared, bool autoIncrement) {
  TDeclared d = splitDeclared(declared);
  auto arg = [&](size_t i, int fallback) { return i < d.args.size() ? d.args[i] : fallback; };
  // Empty also when the text starts with a symbol such as '(', which likewise yields Unknown.
  if (d.base.empty()) return {};
  if (d.base == "COUNTER" || d.base == "AUTOINCREMENT" ||
      (d.base.find("INT") != std::string::npos &&
       (autoIncrement || hasWord(d.upper, "AUTOINCREMENT"))))
    return {TFieldType::AutoInc, 0, 0};
  if (isOneOf(d.base,
              {"TEXT", "VARCHAR", "CHAR", "NVARCHAR", "NCHAR", "CHARACTER", "VARCHAR2", "STRING"}))
    return {TFieldType::String, arg(0, 255), 0};
  if (isOneOf(d.base, {"MEMO", "LONGTEXT", "LONGCHAR", "CLOB", "MEDIUMTEXT"}))
    return {TFieldType::Memo, 0, 0};
  if (isOneOf(d.base, {"NTEXT", "NCLOB"})) return {TFieldType::WideMemo, 0, 0};
  if (isOneOf(d.base, {"SMALLINT", "TINYINT", "BYTE", "SHORT"}))
    return {TFieldType::Smallint, 0, 0};
  if (isOneOf(d.base, {"INTEGER", "INT", "LONG", "MEDIUMINT"})) return {TFieldType::Integer, 0, 0};
  if (isOneOf(d.base, {"BIGINT", "INT8", "LARGEINT"})) return {TFieldType::LargeInt, 0, 0};
  // Only a second argument counts: DOUBLE(10,2) gives precision 2, while DOUBLE(10) gives 0.
  if (isOneOf(d.base, {"REAL", "DOUBLE", "FLOAT", "SINGLE"}))
    return {TFieldType::Float, 0, d.args.size() >= 2 ? d.args[1] : 0};
  if (isOneOf(d.base, {"CURRENCY", "MONEY"})) return {TFieldType::Currency, 0, 0};
  // Size is the scale and precision the digit count: DECIMAL(10,2) gives {BCD,2,10}, DECIMAL(8)
  // gives {BCD,0,8} and plain NUMERIC gives {BCD,0,18}.
  if (isOneOf(d.base, {"DECIMAL", "NUMERIC"})) return {TFieldType::BCD, arg(1, 0), arg(0, 18)};
  // DATE and TIME also map to DateTime, so the Date and Time field types never come from this
  // function.
  if (isOneOf(d.base, {"DATE", "DATETIME", "TIME", "TIMESTAMP"}))
    return {TFieldType::DateTime, 0, 0};
  if (isOneOf(d.base, {"BOOLEAN", "BOOL", "BIT", "YESNO", "LOGICAL"}))
    return {TFieldType::Boolean, 0, 0};
  if (isOneOf(d.base, {"BLOB", "LONGBINARY", "OLEOBJECT", "BINARY", "VARBINARY", "IMAGE"}))
    return {TFieldType::Blob, 0, 0};
  // Anything else by SQLite's own affinity rules, so every declaration gets a type.
  if (d.upper.find("INT") != std::string::npos) return {TFieldType::Integer, 0, 0};
  if (d.upper.find("CHAR") != std::string::npos || d.upper.find("CLOB") != std::string::npos ||
      d.upper.find("TEXT") != std::string::npos)
    return {TFieldType::String, arg(0, 255), 0};
  if (d.upper.find("BLOB") != std::string::npos) return {TFieldType::Blob, 0, 0};
  return {TFieldType::Float, 0, 0};
}

// The trailing return covers values outside the enumerators.
const char* fieldTypeName(TFieldType t) {
  switch (t) {
    case TFieldType::Unknown:
      return "Unknown";
    case TFieldType::String:
      return "String";
    case TFieldType::Memo:
      return "Memo";
    case TFieldType::WideMemo:
      return "WideMemo";
    case TFieldType::Smallint:
      return "Smallint";
    case TFieldType::Integer:
      return "Integer";
    case TFieldType::AutoInc:
      return "AutoInc";
    case TFieldType::LargeInt:
      return "LargeInt";
    case TFieldType::Float:
      return "Float";
    case TFieldType::Currency:
      return "Currency";
    case TFieldType::BCD:
      return "BCD";
    case TFieldType::DateTime:
      return "DateTime";
    case TFieldType::Date:
      return "Date";
    case TFieldType::Time:
      return "Time";
    case TFieldType::Boolean:
      return "Boolean";
    case TFieldType::Blob:
      return "Blob";
  }
  return "Unknown";
}

bool isStringType(TFieldType t) {
  return t == TFieldType::String || t == TFieldType::Memo || t == TFieldType::WideMemo;
}
bool isIntegerType(TFieldType t) {
  return t == TFieldType::Smallint || t == TFieldType::Integer || t == TFieldType::AutoInc ||
         t == TFieldType::LargeInt;
}
bool isFloatType(TFieldType t) {
  return t == TFieldType::Float || t == TFieldType::Currency || t == TFieldType::BCD;
}
bool isDateTimeType(TFieldType t) {
  return t == TFieldType::DateTime || t == TFieldType::Date || t == TFieldType::Time;
}

// std::round takes halves away from zero: 12.345678 at 4 decimals gives round(123456.78) = 123457,
// divided by 1e4 that is 12.3457.
double roundDecimals(double v, int decimals) {
  double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

// Date-times accept ISO text or a number as a day count, and any other text is kept as it is. For
// Boolean any nonzero number is true (-1 included), and text must match true or false through
// sameText. Currency floats are rounded to 4 decimals and integers widened. A float reaches an
// integer type only when it is whole and in range. Blob and string types swap text and bytes.
Variant storedValue(TFieldType t, const Variant& raw) {
  if (raw.isNull()) return raw;
  VarType k = raw.type();
  if (isDateTimeType(t)) {
    TDateTime d;
    if (k == VarType::Text && parseIso(raw.asText(), d)) return Variant::fromDateTime(d);
    if (k == VarType::Float) return Variant::fromDateTime(raw.asFloat());
    if (k == VarType::Integer) return Variant::fromDateTime(static_cast<double>(raw.asInt()));
    return raw;
  }
  if (t == TFieldType::Boolean) {
    if (k == VarType::Integer) return Variant(raw.asInt() != 0);
    if (k == VarType::Float) return Variant(raw.asFloat() != 0);
    if (k == VarType::Text) {
      if (sameText(raw.asText(), "true")) return Variant(true);
      if (sameText(raw.asText(), "false")) return Variant(false);
    }
    return raw;
  }
  if (t == TFieldType::Currency) {
    if (k == VarType::Float) return Variant(roundDecimals(raw.asFloat(), 4));
    if (k == VarType::Integer) return Variant(static_cast<double>(raw.asInt()));
    return raw;
  }
  if (isFloatType(t) && k == VarType::Integer) return Variant(static_cast<double>(raw.asInt()));
  if (isIntegerType(t) && k == VarType::Float) {
    double f = raw.asFloat();
    // 7.0 becomes 7 but 7.5 is kept as a float; the 9.2e18 bound keeps the cast inside the int64
    // range.
    if (f == std::floor(f) && std::fabs(f) < 9.2e18) return Variant(static_cast<int64_t>(f));
    return raw;
  }
  if (t == TFieldType::Blob && k == VarType::Text) return Variant::fromBytes(raw.asText());
  if (isStringType(t) && k == VarType::Bytes) return Variant(raw.asBytes());
  return raw;
}

}  // namespace quorvel
