#pragma once
// Variant: a simple value as the database layer and the settings functions pass it around:
// null, boolean, integer, float, text, bytes or date-time. Text is UTF-8; bytes are raw.
#include <cstdint>
#include <string>
#include <variant>

#include "util/datetime.h"

namespace quorvel {

// Raw 8-bit bytes (file contents, blobs, code page 1252 text). Functions say "Bytes" where the
// content is bytes rather than UTF-8 text.
using Bytes = std::string;

enum class VarType { Null, Boolean, Integer, Float, Text, Bytes, DateTime };

class Variant {
 public:
  Variant() = default;  // null
  Variant(bool b) : v_(b) {}
  Variant(int i) : v_(static_cast<int64_t>(i)) {}
  Variant(int64_t i) : v_(i) {}
  Variant(double d) : v_(d) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(std::string s) : v_(std::move(s)) {}

  static Variant fromBytes(Bytes b) { Variant v; v.v_ = BytesBox{std::move(b)}; return v; }
  static Variant fromDateTime(TDateTime d) { Variant v; v.v_ = DateBox{d}; return v; }

  VarType type() const { return static_cast<VarType>(v_.index()); }
  bool isNull() const { return v_.index() == 0; }

  // Typed access; each requires the matching type().
  bool asBool() const { return std::get<bool>(v_); }
  int64_t asInt() const { return std::get<int64_t>(v_); }
  double asFloat() const { return std::get<double>(v_); }
  const std::string& asText() const { return std::get<std::string>(v_); }
  const Bytes& asBytes() const { return std::get<BytesBox>(v_).b; }
  TDateTime asDateTime() const { return std::get<DateBox>(v_).d; }

  bool operator==(const Variant& o) const = default;

 private:
  struct BytesBox { Bytes b; bool operator==(const BytesBox&) const = default; };
  struct DateBox { TDateTime d; bool operator==(const DateBox&) const = default; };
  // Order matches VarType.
  std::variant<std::monostate, bool, int64_t, double, std::string, BytesBox, DateBox> v_;
};

}  // namespace quorvel
