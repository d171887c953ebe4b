#pragma once
// List texts, tokens and replacements. A list text holds items separated by a separator text;
// a comma list uses ",". Items are never trimmed. Stateless; safe on any thread.
#include <memory>
#include <string>
#include <string_view>

#include "util/stringlist.h"

namespace quorvel {

// s without leading and trailing blanks and control characters (bytes up to " "); the view
// borrows s.
std::string_view trimView(std::string_view s);
inline std::string trimText(std::string_view s) { return std::string(trimView(s)); }
// True when s holds nothing but blanks and control characters.
inline bool isBlank(std::string_view s) { return trimView(s).empty(); }

// True when item is one of the comma-separated items of list (an empty item only when the list
// has one: empty list, leading or trailing comma, ",,").
bool inList(std::string_view item, std::string_view list, bool ignoreCase);

// Every occurrence of from replaced by to in one left-to-right pass; replaced text is not
// searched again. An empty from changes nothing.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to,
                       bool ignoreCase = false);
void replaceIn(std::string& s, std::string_view from, std::string_view to, bool ignoreCase = false);

// Deletes the first occurrence of part and searches again from the start until none is left.
std::string removeAll(std::string_view s, std::string_view part);

// The separator the list text uses: TAB over ";" over "|" over "<br>" over ","; TAB when none.
std::string findSep(std::string_view s);

// Cuts the first token off s, together with its separator (detected on s when sep is empty).
// A trailing separator yields no extra empty token.
std::string cutToken(std::string& s, std::string_view sep = "");

// The n-th token (counted from 1) of s; empty for n < 1 or beyond the last token.
std::string tokenAt(std::string_view s, std::string_view sep, int n);

// True when every character is "0" to "9" (also for empty text).
bool isDigits(std::string_view s);

// Appends the non-blank lines of the section "[name]" of lines to list. True when the header
// line (matched ignoring case at the start of a line) was found. list is not cleared first.
bool sectionLines(const TStringList& lines, TStringList& list, std::string_view name);

// Empties the variable, then destroys the list it held; nothing it raises escapes.
void freeStrings(std::unique_ptr<TStringList>& list) noexcept;

}  // namespace quorvel
