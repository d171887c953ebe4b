/*
 * Reads and writes data-set fields named by name or by position, as text or as a Variant. Each
 * field's type is reduced to a raw letter, and reported and accepted letters are derived from it.
 * Readers format currency, fixed-precision floats and blobs ("0x" plus hex). setFieldValue
 * converts text by letter, puts the data set into edit and stores or clears the field. dsToLines
 * walks every record into one line each and returns to the starting record however it ends. Most
 * functions catch std::exception and give an empty or false result instead.
 */
#include "dataset/DBMod.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "util/dateformat.h"
#include "util/encode.h"
#include "util/formatsettings.h"
#include "util/numbers.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

// The field named by name, or at the zero-based position a name of digits gives; nullptr when
// there is none.
TField* findField(TDataSet* ds, std::string_view name) {
  if (!ds) return nullptr;
  // A name made only of digits is never looked up by name: "2" means the third field, and a
  // position past the end gives nullptr.
  if (isDigits(name)) {
    const int i = toInt(name);
    return i >= 0 && i < ds->FieldCount() ? &ds->Fields(i) : nullptr;
  }
  return ds->FindField(name);
}

// The raw letter of a data type; 0 for types without one.
char rawLetter(TFieldType t) {
  switch (t) {
    case TFieldType::String:
      return 's';
    case TFieldType::Smallint:
    case TFieldType::Integer:
      return 'i';
    case TFieldType::Boolean:
      return 'b';
    case TFieldType::Float:
      return 'f';
    case TFieldType::Currency:
    case TFieldType::BCD:
      return 'c';
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime:
      return 'd';
    case TFieldType::AutoInc:
      return 'a';
    case TFieldType::Blob:
      return 'x';
    case TFieldType::Memo:
    case TFieldType::WideMemo:
      return 'm';
    default:
      return 0;
  }
}

// The letters a raw letter accepts, in the order callers may rely on for runs of letters.
std::string_view acceptedLetters(char raw) {
  // For example, a currency field accepts "n", so isFieldType(ds, f, "n") is true for it, and both
  // strings and memos accept "t".
  switch (raw) {
    case 's':
      return "s,t";
    case 'i':
      return "i,n";
    case 'b':
      return "b";
    case 'f':
      return "n,f";
    case 'c':
      return "c,i,n,f";
    case 'd':
      return "d";
    case 'a':
      return "i,n,a";
    case 'x':
      return "x";
    case 'm':
      return "m,t";
    default:
      return "";
  }
}

// The numeric raw letters i, f, c and a are all reported as "n", so fieldType gives s, n, b, d, x,
// m or empty text.
std::string reportedLetter(char raw) {
  switch (raw) {
    case 'i':
    case 'f':
    case 'c':
    case 'a':
      return "n";
    case 0:
      return "";
    default:
      return std::string(1, raw);
  }
}

std::string withLocalDecimal(std::string s) {
  for (char& c : s)
    if (c == '.') c = FormatSettings.decimalSeparator;
  return s;
}

// "0.00": a currency value has four exact decimals, so the cents are rounded on those (half away
// from zero) rather than on the binary value, where 12.345 would lie just below the half.
std::string currencyText(double v) {
  char buf[400];
  const double a = std::fabs(v);
  if (std::isfinite(a) && a < 9e14) {
    // 12.345 gives 123450 units and (123450 + 50) / 100 = 1235 cents, so the text is "12.35". For
    // -0.004 the cents are 0, so no minus sign is written.
    const auto units = static_cast<int64_t>(std::llround(a * 10000));
    const int64_t cents = (units + 50) / 100;
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 && cents > 0 ? "-" : "",
                  static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
  } else {
    // Values that are not finite or are at least 9e14 in size are not scaled, which keeps a *
    // 10000 inside int64.
    std::snprintf(buf, sizeof buf, "%.2f", v);
  }
  return withLocalDecimal(buf);
}

std::string fixedText(double v, int decimals) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return withLocalDecimal(buf);
}

}  // namespace

std::string fieldType(TDataSet* ds, std::string_view name) {
  try {
    const TField* f = findField(ds, name);
    return f ? reportedLetter(rawLetter(f->DataType())) : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

bool isFieldType(TDataSet* ds, std::string_view name, std::string_view letter) {
  try {
    const TField* f = findField(ds, name);
    if (!f) return false;
    const char raw = rawLetter(f->DataType());
    // A field whose type has no raw letter matches no letter.
    return raw != 0 && inList(lowerText(letter), acceptedLetters(raw), false);
  } catch (const std::exception&) {
    return false;
  }
}

std::string fieldText(TDataSet* ds, std::string_view name, std::string_view quote) {
  std::string result;
  try {
    TField* f = findField(ds, name);
    if (!f || f->IsNull()) return result;
    if (rawLetter(f->DataType()) == 'x') {
      const std::string hex = blobToHex(ds, name);
      // A blob with no bytes gives empty text rather than a bare "0x".
      if (!hex.empty()) result = "0x" + hex;
      return result;
    }
    // A field with a text handler is read through it.
    result = f->OnGetText ? f->DisplayText() : f->AsString();
    if (!quote.empty() && isFieldType(ds, name, "t")) {
      const std::string q(quote);
      // Quoting applies only to fields accepting "t". Each quote inside is doubled, so O'Hara with
      // quote ' becomes 'O''Hara'.
      result = q + replaceAll(result, q, q + q) + q;
    }
    // Currency and fixed-precision floats replace any text built above, handler text included.
    if (isFieldType(ds, name, "c")) result = currencyText(f->AsFloat());
    if (f->DataType() == TFieldType::Float && f->Precision() > 0)
      result = fixedText(toFloat(f->AsString()), f->Precision());
  } catch (const std::exception&) {
    // The text as far as it was built.
  }
  return result;
}

Variant fieldValue(TDataSet* ds, std::string_view name) {
  try {
    const TField* f = findField(ds, name);
    if (!f) return Variant("");
    if (!f->IsNull()) return f->Value();
    const std::string t = fieldType(ds, name);
    // A null field gives a typed empty value: 0 for numbers and dates, false for booleans, and
    // empty text for the rest.
    if (t == "n" || t == "d") return Variant(0);
    if (t == "b") return Variant(false);
    return Variant("");
  } catch (const std::exception&) {
    return Variant("");
  }
}

void setFieldValue(TDataSet* ds, std::string_view name, const Variant& value) {
  try {
    TField* f = findField(ds, name);
    const std::string letter = fieldType(ds, name);
    if (!f || !inList(letter, "s,n,b,d,m,x", false) || letter.empty()) return;

    Variant v = value;
    std::string s = varText(value);
    if (!s.empty() && s.front() == '"' && s.back() == '"') {
      // Text in double quotes is unwrapped and stored as text; a lone double quote has the same
      // first and last character and becomes empty.
      s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
      v = Variant(s);
    }
    // A text handler takes the unwrapped text and does the whole store; this function neither
    // converts it nor calls edit.
    if (f->OnSetText) {
      f->setText(s);
      return;
    }

    if (letter == "n") {
      v = Variant(toFloatLocal(s));
    } else if (letter == "b") {
      v = Variant(toBool(s));
    } else if (letter == "d") {
      const TDateTime d = toDateTime(s);
      // Text that toDateTime reads as 0 becomes empty, so the field is cleared below.
      v = d == 0 ? Variant("") : Variant::fromDateTime(d);
    } else if (letter == "m") {
      std::string sep = findSep(s);
      // When findSep reports a comma, tabs become line breaks; a semicolon makes "|" the break.
      // Any other separator found is itself replaced.
      if (sep == ",")
        sep = "\t";
      else if (sep == ";")
        sep = "|";
      v = Variant(replaceAll(s, sep, "\r\n"));
    }

    // When the data set cannot enter edit, the field is left as it was.
    if (!dsCmd(ds, "edit", 0)) return;
    if (!s.empty() && !varText(v).empty()) {
      // A blob field takes only text starting with "0x"; any other text goes through setValue.
      if (letter == "x" && s.starts_with("0x"))
        hexToBlob(s, ds, name);
      else
        f->setValue(v);
    } else {
      f->Clear();
    }
  } catch (const std::exception&) {
    // A value that does not fit leaves the field as it was.
  }
}

std::string blobToHex(TDataSet* ds, std::string_view name) {
  const TField* f = findField(ds, name);
  if (!f || !f->IsBlob() || f->IsNull()) return {};
  const Bytes b = f->AsBytes();
  return hexText(b, b.size());
}

void hexToBlob(std::string_view hex, TDataSet* ds, std::string_view name) {
  TField* f = findField(ds, name);
  if (!f || !f->IsBlob() || hex.empty()) return;
  Bytes b;
  // hexBytes returns how many bytes it filled, and resize cuts the buffer to that count.
  b.resize(hexBytes(hex, b));
  f->setAsBytes(std::move(b));
}

int dsToLines(TDataSet* ds, TStringList& list, std::string_view fields, bool header,
              std::string_view sep) {
  // The list is cleared first, so a null or inactive data set gives an empty list and 0.
  list.clear();
  if (!ds || !ds->Active()) return 0;

  // Returns to the remembered record and resumes the controls on every way out.
  struct TRestore {
    TDataSet& ds;
    TBookmark mark;
    bool done = false;
    // run is called after the walk so that its own errors reach the caller. The destructor calls
    // it only when an exception left early, and drops any second error.
    void run() {
      done = true;
      ds.EnableControls();
      if (ds.BookmarkValid(mark)) ds.GotoBookmark(mark);
    }
    ~TRestore() {
      if (done) return;
      try {
        run();
      } catch (const std::exception&) {
        // The error that ended the walk is the one the caller gets.
      }
    }
  } restore{*ds, ds->GetBookmark()};
  // The bookmark is taken before controls are disabled, and run enables them again.
  ds->DisableControls();

  TStringList columns;
  fieldList(ds, columns, fields);
  std::vector<std::string> names, captions;
  for (const std::string& item : columns.lines()) {
    const size_t p = item.find("->");
    // An item "Total->Sum" reads the field Total and heads its column "Sum"; an item without "->"
    // serves as both.
    names.push_back(p == std::string::npos ? item : item.substr(0, p));
    captions.push_back(p == std::string::npos ? item : item.substr(p + 2));
  }
  auto joined = [&](const std::vector<std::string>& items) {
    std::string line;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) line += sep;
      line += items[i];
    }
    return line;
  };
  if (header) list.add(joined(captions));

  int count = 0;
  ds->First();
  // RecordCount is read once after First, and the loop takes exactly that many Next steps. The
  // count returned excludes the header.
  const int records = ds->RecordCount();
  for (; count < records; ++count) {
    std::vector<std::string> values;
    for (const std::string& n : names)
      values.push_back(replaceAll(fieldText(ds, n), "\r\n", kLineBreakSubst));
    list.add(joined(values));
    ds->Next();
  }
  restore.run();
  return count;
}

}  // namespace quorvel
