/*
 * Lists the field names of an open dataset, and expands field-list texts into names. fieldList
 * splits the text at its detected separator. It replaces the first "*" with all names and then
 * walks backwards, dropping exclusions, excluded names and later duplicates. fieldListText adds a
 * trailing comma to each name.
 */
#include <string>

#include "dataset/DBMod.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

void fieldNamesToList(TDataSet* ds, TStringList& list) {
  list.clear();
  if (!ds || !ds->Active()) return;
  for (int i = 0; i < ds->FieldCount(); ++i) list.add(ds->Fields(i).FieldName());
}

std::string fieldNamesText(TDataSet* ds) {
  std::string text;
  if (!ds || !ds->Active()) return text;
  for (int i = 0; i < ds->FieldCount(); ++i) {
    if (i > 0) text += ";";
    text += ds->Fields(i).FieldName();
  }
  return text;
}

void fieldList(TDataSet* ds, TStringList& list, std::string_view text) {
  list.clear();
  // "" and "*" go straight to fieldNamesToList, which also clears the list for a null or closed
  // dataset.
  if (text.empty() || text == "*") {
    fieldNamesToList(ds, list);
    return;
  }
  const std::string sep = findSep(text);
  // Exclusions are searched in this comma form of the original text, so names spliced in for "*"
  // never count as exclusions.
  const std::string commaText = replaceAll(text, sep, ",");
  std::string items(text);
  const size_t star = items.find('*');
  if (star != std::string::npos) {
    std::string names = fieldNamesText(ds);
    // Names are re-joined with the text's own separator, so the whole text splits with one
    // separator.
    names = replaceAll(names, findSep(names), sep);
    items.replace(star, 1, names);
  }
  list.setText(replaceAll(items, sep, "\r\n"));

  std::vector<std::string>& lines = list.lines();
  // Walking backwards keeps the first occurrence of a duplicate, and erasing never moves an index
  // still to be checked.
  for (size_t i = lines.size(); i-- > 0;) {
    const std::string& item = lines[i];
    // The "-" test is case-sensitive, unlike the duplicate test on the next line.
    bool drop = item.starts_with("-") || inList("-" + item, commaText, false);
    for (size_t j = 0; !drop && j < i; ++j) drop = sameText(lines[j], item);
    if (drop) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

std::string fieldListText(TDataSet* ds, std::string_view text) {
  if (!ds || !ds->Active()) return {};
  TStringList list;
  fieldList(ds, list, text);
  std::string r;
  for (const std::string& name : list.lines()) r += name + ",";
  return r;
}

}  // namespace quorvel
