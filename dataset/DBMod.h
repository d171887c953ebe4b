#pragma once
// Dataset helpers: field values as the texts that travel through pages and SQL statements, SQL
// literals, field lists and named dataset commands. Free functions without state; a dataset
// pointer may be null (a missing dataset gives the empty result), and an absent field is never
// an error. A dataset belongs to the calling thread while a helper works on it.
#include <string>
#include <string_view>

#include "platform/db/dataset.h"
#include "util/datetime.h"
#include "util/stringlist.h"
#include "util/variant.h"

namespace quorvel {

// Stands for every CR LF inside a value written as a line (dsToLines).
inline constexpr std::string_view kLineBreakSubst = "|";

// ---- Field values -------------------------------------------------------------------------
// A name of digits only names the field at that zero-based position.

// The field's type letter: "s" string, "n" numeric, "b" boolean, "d" date-time, "x" blob,
// "m" memo; empty for an absent field or a type without a letter. Never throws.
std::string fieldType(TDataSet* ds, std::string_view name);
// True when letter (any case) is one the field's type accepts: besides the reported letter
// "t" (string or memo), "i" (integer-like), "f" (floating point), "c" (currency), "a" (autoinc).
bool isFieldType(TDataSet* ds, std::string_view name, std::string_view letter);
// Display text of the field: "" for absent or null, "0x..." for a blob with bytes, the get-text
// handler's text where one is set, currency as 0.00, floats with their precision. A non-empty
// quote encloses string and memo texts (doubling the quote inside). Never throws.
std::string fieldText(TDataSet* ds, std::string_view name, std::string_view quote = "");
// The field's value; null gives 0 ("n", "d"), false ("b") or ""; absent field "". Never throws.
Variant fieldValue(TDataSet* ds, std::string_view name);
// Stores a (form) value into the field, putting the dataset into edit state first: text
// converted by the field's letter, "" (or "\"\"") and unreadable dates clear to null, blob text
// beginning "0x" is decoded. Failures leave the field unchanged; nothing is reported.
void setFieldValue(TDataSet* ds, std::string_view name, const Variant& value);
// The blob's bytes as upper-case hexadecimal without prefix; "" for null or a non-blob field.
// Platform errors reach the caller.
std::string blobToHex(TDataSet* ds, std::string_view name);
// Loads hexadecimal text (optional "0x") into a blob field; the dataset must be editing.
// Platform errors reach the caller.
void hexToBlob(std::string_view hex, TDataSet* ds, std::string_view name);

// ---- SQL literals -------------------------------------------------------------------------
// A dialect is tested lower-cased by containment: "acc" uses #...#, "sql" apostrophes;
// "mssql" writes d/m/yyyy, every other dialect yyyy-mm-dd.

// Apostrophes doubled; with wrap enclosed in apostrophes.
std::string quoteSql(std::string_view s, bool wrap);
// The date literal of value, with hh:nn:ss when withTime (dropped again at midnight).
std::string dateToSql(bool withTime, std::string_view dialect, TDateTime value);
// dateToSql of the text read leniently (unreadable text gives 30 December 1899).
std::string textToSqlDate(std::string_view text, bool withTime, std::string_view dialect);

// Writes one line per record (fieldText of each listed field joined by sep, CR LF as "|"),
// after a header line of captions when header. A field-list entry "Name->Caption" captions a
// column. Returns the number of record lines; 0 for a missing or closed dataset. The current
// record is kept; platform errors reach the caller.
int dsToLines(TDataSet* ds, TStringList& list, std::string_view fields, bool header,
              std::string_view sep);

// ---- Field lists --------------------------------------------------------------------------
// A field-list text: items separated as findSep detects; "" or "*" all fields, "*" inside the
// text all field names, "-F" removes F, duplicates (ignoring case) are listed once.

void fieldList(TDataSet* ds, TStringList& list, std::string_view text);
// The names of fieldList, each followed by ","; "" for a missing or closed dataset.
std::string fieldListText(TDataSet* ds, std::string_view text);
// All field names of an open dataset in order (the list is cleared otherwise).
void fieldNamesToList(TDataSet* ds, TStringList& list);
// All field names of an open dataset joined by ";"; "" otherwise.
std::string fieldNamesText(TDataSet* ds);

// ---- Dataset commands ---------------------------------------------------------------------

// Runs a named command (any case): open, reopen, reopenx, refresh, refreshx/apost, first,
// prior, next, last, edit/update, editadd, editnew, ins/insert, app/add/append/new/neu, cancel,
// post, postx, del (asks "Datensatz löschen?"), del1. Returns the command's result; false for
// an unknown command or a missing dataset. A platform error gives false and is handled by
// policy: 0 nothing more, -1 cancel pending changes, 1 errorMsg, 2 rethrow as
// std::runtime_error with the platform's message.
bool dsCmd(TDataSet* ds, std::string_view cmd, int policy);

}  // namespace quorvel
