/*
 * Converts Variant values to and from the forms a field type accepts, and implements TField on top
 * of its dataset. A field holds no value of its own: Value() reads the dataset's current record
 * through its index, and setValue() checks the dataset state and ReadOnly, converts with
 * convertValue and writes back through setValueAt. The As* readers convert the stored value on
 * each call, using toInteger/toFloat or convertValue, so a value that does not convert throws
 * TDbError at read time. Text access passes through the optional OnGetText and OnSetText handlers.
 */
#include "platform/db/field.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/db/dataset.h"
#include "platform/db/dberror.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

// Strips blanks, tabs, CR and LF from both ends; all-blank input gives "", which convertValue
// later treats as null for non-text types.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Accepts only a whole base-10 integer: the *end check rejects "12x", which strtoll alone would
// read as 12, and errno catches overflow such as "99999999999999999999".
bool parseInt(const std::string& s, int64_t& out) {
  if (s.empty()) return false;
  // strtoll sets errno only on a range error, so a stale value from an earlier call must not be
  // mistaken for one.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// Rejects trailing text and non-finite results, so "inf", "nan" and "1e400" (overflows to
// infinity) all fail.
bool parseFloat(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

[[noreturn]] void notValid(const Variant& v, const char* what) {
  throw TDbError("'" + valueText(v) + "' is not a valid " + what);
}

// Floats and numeric text round to nearest with llround, halves away from zero: 2.5 gives 3 and "
// 7.6 " gives 8. DateTime and Bytes reach the default branch and throw.
int64_t toInteger(const Variant& v) {
  switch (v.type()) {
    case VarType::Null:
      return 0;
    case VarType::Boolean:
      return v.asBool() ? 1 : 0;
    case VarType::Integer:
      return v.asInt();
    case VarType::Float:
      // 9.2e18 stays below the int64 maximum of about 9.22e18, so llround cannot overflow.
      if (std::fabs(v.asFloat()) < 9.2e18) return std::llround(v.asFloat());
      break;
    case VarType::Text: {
      std::string s = trimmed(v.asText());
      int64_t i;
      double f;
      if (parseInt(s, i)) return i;
      if (parseFloat(s, f) && std::fabs(f) < 9.2e18) return std::llround(f);
      break;
    }
    default:
      break;
  }
  notValid(v, "integer value");
}

// A DateTime is returned as its day-count number. Text must parse completely after trimming, and
// Bytes always throws.
double toFloat(const Variant& v) {
  switch (v.type()) {
    case VarType::Null:
      return 0;
    case VarType::Boolean:
      return v.asBool() ? 1 : 0;
    case VarType::Integer:
      return static_cast<double>(v.asInt());
    case VarType::Float:
      return v.asFloat();
    case VarType::DateTime:
      return v.asDateTime();
    case VarType::Text: {
      double f;
      if (parseFloat(trimmed(v.asText()), f)) return f;
      break;
    }
    default:
      break;
  }
  notValid(v, "floating point value");
}

}  // namespace

// Created once on first call; the mutable reference lets the program replace both functions.
TFieldFormat& fieldFormat() {
  static TFieldFormat format{
      [](TDateTime d) { return isoText(d); },
      [](std::string_view s, TDateTime& out) { return parseIso(s, out); },
  };
  return format;
}

std::string valueText(const Variant& v) {
  switch (v.type()) {
    case VarType::Null:
      return {};
    case VarType::Boolean:
      return v.asBool() ? "True" : "False";
    case VarType::Integer:
      return std::to_string(v.asInt());
    case VarType::Float: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15g", v.asFloat());
      return buf;
    }
    case VarType::Text:
      return v.asText();
    case VarType::Bytes:
      return v.asBytes();
    case VarType::DateTime:
      return fieldFormat().dateTimeText(v.asDateTime());
  }
  return {};
}

// Order matters. Null and Unknown pass unchanged, string types take any value's text, and blobs
// take bytes or text. Only after those does blank text become null. Integer types round, Currency
// rounds to 4 decimals ("1.23456" gives 1.2346), and Boolean text accepts true/yes/false/no in any
// case or integer text, so "2" gives true but "1.0" throws.
Variant convertValue(TFieldType t, const Variant& v) {
  if (v.isNull() || t == TFieldType::Unknown) return v;
  // Computed up front but used only after the string and blob branches, so blank text stays text
  // for string fields and becomes bytes for blobs.
  bool emptyText = v.type() == VarType::Text && trimmed(v.asText()).empty();
  if (isStringType(t)) return v.type() == VarType::Text ? v : Variant(valueText(v));
  if (t == TFieldType::Blob) {
    if (v.type() == VarType::Bytes) return v;
    if (v.type() == VarType::Text) return Variant::fromBytes(v.asText());
    notValid(v, "blob value");
  }
  if (emptyText) return Variant();
  if (isIntegerType(t)) {
    if (v.type() == VarType::DateTime) notValid(v, "integer value");
    return Variant(toInteger(v));
  }
  // Tested before isFloatType, which also includes Currency, so that currency is rounded.
  if (t == TFieldType::Currency) return Variant(roundDecimals(toFloat(v), 4));
  if (isFloatType(t)) return Variant(toFloat(v));
  if (isDateTimeType(t)) {
    if (v.type() == VarType::DateTime) return v;
    if (v.type() == VarType::Text) {
      std::string s = trimmed(v.asText());
      TDateTime d;
      // The configured format is tried first, then ISO, then a plain number read as a day count:
      // "42.25" gives the date-time 42.25.
      if (fieldFormat().textToDateTime(s, d) || parseIso(s, d)) return Variant::fromDateTime(d);
      double f;
      if (parseFloat(s, f)) return Variant::fromDateTime(f);
      notValid(v, "date and time");
    }
    // Boolean, Integer and Float then go through toFloat, so true becomes day 1.
    if (v.type() == VarType::Bytes) notValid(v, "date and time");
    return Variant::fromDateTime(toFloat(v));
  }
  if (t == TFieldType::Boolean) {
    switch (v.type()) {
      case VarType::Boolean:
        return v;
      case VarType::Integer:
        return Variant(v.asInt() != 0);
      case VarType::Float:
        return Variant(v.asFloat() != 0);
      case VarType::Text: {
        std::string s = lowerText(trimmed(v.asText()));
        if (s == "true" || s == "yes") return Variant(true);
        if (s == "false" || s == "no") return Variant(false);
        int64_t i;
        if (parseInt(s, i)) return Variant(i != 0);
        break;
      }
      default:
        break;
    }
    notValid(v, "boolean value");
  }
  return v;
}

// Members initialize in declaration order, and DisplayLabel is declared before name_, so it copies
// name before name is moved into name_.
TField::TField(TDataSet& ds, int index, std::string name, TColumnType type, std::string origin)
    : DisplayLabel(name),
      ds_(ds),
      index_(index),
      name_(std::move(name)),
      type_(type),
      origin_(std::move(origin)) {}

bool TField::IsBlob() const { return type_.type == TFieldType::Blob; }

bool TField::IsNull() const { return Value().isNull(); }

const Variant& TField::Value() const { return ds_.valueAt(index_); }

// Conversion happens before setValueAt, so a value that does not convert throws and leaves the
// record unchanged.
void TField::setValue(const Variant& v) {
  if (ds_.State() != TDataSetState::Edit && ds_.State() != TDataSetState::Insert)
    throw TDbError("Dataset not in edit or insert mode");
  if (ReadOnly) throw TDbError("Field '" + name_ + "' cannot be modified");
  ds_.setValueAt(index_, convertValue(type_.type, v));
}

int64_t TField::AsInteger() const { return toInteger(Value()); }

double TField::AsFloat() const { return toFloat(Value()); }

// The explicit null check is needed because convertValue returns null unchanged and asBool would
// be called on it; text such as "yes" gives true.
bool TField::AsBoolean() const {
  const Variant& v = Value();
  if (v.isNull()) return false;
  return convertValue(TFieldType::Boolean, v).asBool();
}

// Blank text converts to null, hence the second check returning 0.
TDateTime TField::AsDateTime() const {
  const Variant& v = Value();
  if (v.isNull()) return 0;
  Variant d = convertValue(TFieldType::DateTime, v);
  return d.isNull() ? 0 : d.asDateTime();
}

// Only Bytes pass through as they are; any other value becomes its valueText, so null gives empty
// and 12 gives "12".
Bytes TField::AsBytes() const {
  const Variant& v = Value();
  if (v.type() == VarType::Bytes) return v.asBytes();
  return valueText(v);
}

// The handler receives AsString() and may change it in place; the const_cast is there because the
// handler type takes a non-const TField&.
std::string TField::getText(bool display) const {
  std::string text = AsString();
  if (OnGetText) OnGetText(const_cast<TField&>(*this), text, display);
  return text;
}

std::string TField::DisplayText() const { return getText(true); }

std::string TField::Text() const { return getText(false); }

void TField::setText(const std::string& text) {
  if (OnSetText)
    OnSetText(*this, text);
  else
    setAsString(text);
}

}  // namespace quorvel
