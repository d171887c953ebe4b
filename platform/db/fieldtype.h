#pragma once
// Field data types and their derivation from declared column types (see TYPES.md), and the
// lenient conversion of a stored value into the Variant a field of that type hands out.
#include <string>
#include <string_view>

#include "util/variant.h"

namespace quorvel {

enum class TFieldType {
  Unknown,
  String,
  Memo,
  WideMemo,
  Smallint,
  Integer,
  AutoInc,
  LargeInt,
  Float,
  Currency,
  BCD,
  DateTime,
  Date,
  Time,
  Boolean,
  Blob,
};

// What a declared column type means for a field. size: n of VARCHAR(n) (255 for a string
// without one), the scale of DECIMAL(p,s); precision: p of DECIMAL(p,s), s of DOUBLE(p,s).
struct TColumnType {
  TFieldType type = TFieldType::Unknown;
  int size = 0;
  int precision = 0;
  bool operator==(const TColumnType&) const = default;
};

// Maps a declared type such as "VARCHAR(50)" or "INTEGER PRIMARY KEY AUTOINCREMENT".
// autoIncrement: the column is known to be an AUTOINCREMENT key. An empty declaration gives
// Unknown (the type is then inferred from the values).
TColumnType columnType(std::string_view declared, bool autoIncrement = false);

// "String", "Integer", ... for messages and listings.
const char* fieldTypeName(TFieldType t);

bool isStringType(TFieldType t);    // String, Memo, WideMemo
bool isIntegerType(TFieldType t);   // Smallint, Integer, AutoInc, LargeInt
bool isFloatType(TFieldType t);     // Float, Currency, BCD
bool isDateTimeType(TFieldType t);  // DateTime, Date, Time

// The value a field of type t holds for a value read from storage: ISO text becomes a date-time,
// 0/1 a boolean, currency is rounded to 4 decimals, text becomes bytes for a blob. A value that
// does not fit the type is handed out as it was stored, so nothing is lost.
Variant storedValue(TFieldType t, const Variant& raw);

// Rounds to the given number of decimals (currency: 4).
double roundDecimals(double v, int decimals);

}  // namespace quorvel
