#pragma once
// TField: one column of an open TDataSet. The dataset owns its fields; a field reads and writes
// the dataset's current record (its edit buffer while editing) and so follows navigation. A
// TField& stays valid until the dataset is destroyed or opened on different columns (reopening
// the same columns keeps the fields with their handlers). Same thread as its dataset only.
#include <functional>
#include <string>
#include <string_view>

#include "platform/db/fieldtype.h"
#include "util/variant.h"

namespace quorvel {

class TDataSet;
class TField;

// Display or edit text of a field (displayText tells which); text arrives as the value's text.
using TFieldGetText = std::function<void(TField& sender, std::string& text, bool displayText)>;
// Takes an input text in place of the field's own conversion.
using TFieldSetText = std::function<void(TField& sender, const std::string& text)>;

// Text forms of date-time values, which depend on the locale the program sets up. Process-wide;
// set before any dataset is used, read without a lock afterwards. Defaults: ISO text.
struct TFieldFormat {
  std::function<std::string(TDateTime)> dateTimeText;
  std::function<bool(std::string_view, TDateTime&)> textToDateTime;
};
TFieldFormat& fieldFormat();

// The text of a value: "" for null, "True"/"False", decimal integers, floats with up to 15
// significant digits and "." as decimal mark, date-times through fieldFormat(), bytes as they are.
std::string valueText(const Variant& v);

// v converted for a field of type t (text is parsed, numbers rounded for integer and currency
// types, empty text becomes null for non-text types). Throws TDbError when v does not convert.
Variant convertValue(TFieldType t, const Variant& v);

class TField {
 public:
  TField(TDataSet& ds, int index, std::string name, TColumnType type, std::string origin);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const { return name_; }
  int Index() const { return index_; }
  TFieldType DataType() const { return type_.type; }
  int Size() const { return type_.size; }
  int Precision() const { return type_.precision; }
  // The table column this field is written back to; empty for an expression.
  const std::string& Origin() const { return origin_; }
  TDataSet& DataSet() const { return ds_; }
  bool IsBlob() const;

  bool IsNull() const;
  // Null when the dataset has no current record; the reference lasts until the record changes.
  const Variant& Value() const;
  // Writes need the dataset in Edit or Insert state and a field that is not ReadOnly; they
  // convert with convertValue and set the dataset's Modified flag. TDbError otherwise.
  void setValue(const Variant& v);
  void Clear() { setValue(Variant()); }

  std::string AsString() const { return valueText(Value()); }
  void setAsString(const std::string& s) { setValue(Variant(s)); }
  int64_t AsInteger() const;  // null: 0; TDbError when the value is no number
  void setAsInteger(int64_t v) { setValue(Variant(v)); }
  double AsFloat() const;  // null: 0; TDbError when the value is no number
  void setAsFloat(double v) { setValue(Variant(v)); }
  bool AsBoolean() const;  // null: false
  void setAsBoolean(bool v) { setValue(Variant(v)); }
  TDateTime AsDateTime() const;  // null: 0
  void setAsDateTime(TDateTime v) { setValue(Variant::fromDateTime(v)); }
  Bytes AsBytes() const;  // blob content; text as its bytes; null: empty
  void setAsBytes(Bytes b) { setValue(Variant::fromBytes(std::move(b))); }

  // AsString, passed through OnGetText when one is set.
  std::string DisplayText() const;
  std::string Text() const;
  // Input text: handed to OnSetText when one is set, else stored with setAsString.
  void setText(const std::string& text);

  bool ReadOnly = false;
  bool Visible = true;
  bool Required = false;
  std::string DisplayLabel;
  TFieldGetText OnGetText;
  TFieldSetText OnSetText;

 private:
  friend class TDataSet;
  std::string getText(bool display) const;

  TDataSet& ds_;
  int index_;
  std::string name_;
  TColumnType type_;
  std::string origin_;
};

}  // namespace quorvel
