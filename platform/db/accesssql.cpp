/*
 * Rewrites Access-dialect SQL text and analyses statements without touching a database. accessSql
 * copies the text in one pass, keeping comments and quoted runs verbatim and replacing each #...#
 * literal with quoted ISO text via parseAccessDate. simpleSelectTable tokenizes only the top level
 * through topTokens and accepts a single-table select shape. commentEnd, quotedEnd and closingMark
 * serve both scanners, so the two agree on what counts as quoted or commented.
 */
#include "platform/db/accesssql.h"

#include <cctype>
#include <vector>

#include "platform/db/dberror.h"
#include "util/datetime.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads digits at s[p...]; at least 1, at most maxDigits.
bool readNumber(std::string_view s, size_t& p, int maxDigits, int& out) {
  // maxDigits caps the run: reading "20151" with 4 gives 2015 and leaves p on the final '1'. No
  // more than four digits are read, so out cannot overflow.
  size_t start = p;
  out = 0;
  while (p < s.size() && isDigit(s[p]) && p - start < static_cast<size_t>(maxDigits))
    out = out * 10 + (s[p++] - '0');
  return p > start;
}

void skipBlanks(std::string_view s, size_t& p) {
  while (p < s.size() && s[p] == ' ') ++p;
}

// The content between the # marks as a date-time value.
bool parseAccessDate(std::string_view s, TDateTime& out) {
  size_t p = 0;
  skipBlanks(s, p);
  int a, b, c;
  // The first number may have up to four digits because its size decides the field order.
  if (!readNumber(s, p, 4, a) || p >= s.size()) return false;
  char sep = s[p];
  if (sep != '-' && sep != '/') return false;
  ++p;
  if (!readNumber(s, p, 2, b) || p >= s.size() || s[p] != sep) return false;
  ++p;
  if (!readNumber(s, p, 4, c)) return false;
  int y, m, d;
  // A first number above 31 must be a year (yyyy-mm-dd or yyyy/mm/dd). Otherwise only the slash
  // form m/d/yyyy is accepted, so #3/5/2015# is March 5 and #5-3-2015# is rejected.
  if (a > 31) {
    y = a, m = b, d = c;  // yyyy-mm-dd or yyyy/mm/dd
  } else if (sep == '/') {
    m = a, d = b, y = c;  // m/d/yyyy
  } else {
    return false;
  }
  TDateTime date, time = 0;
  // tryEncodeDate rejects impossible dates such as 2015-02-30 and month 13.
  if (!tryEncodeDate(y, m, d, date)) return false;
  skipBlanks(s, p);
  if (p < s.size()) {
    int h, n, sec = 0;
    if (!readNumber(s, p, 2, h) || p >= s.size() || s[p] != ':') return false;
    ++p;
    if (!readNumber(s, p, 2, n)) return false;
    if (p < s.size() && s[p] == ':') {
      ++p;
      if (!readNumber(s, p, 2, sec)) return false;
    }
    skipBlanks(s, p);
    // An AM/PM marker is recognised by an M or m in the second following character. With a marker,
    // the hour must be 1..12: 12 AM becomes 0, 12 PM stays 12, and 2 PM becomes 14.
    if (p + 1 < s.size() && (s[p + 1] == 'M' || s[p + 1] == 'm')) {
      char ap = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p])));
      if ((ap != 'A' && ap != 'P') || h < 1 || h > 12) return false;
      if (ap == 'A' && h == 12) h = 0;
      if (ap == 'P' && h != 12) h += 12;
      p += 2;
      skipBlanks(s, p);
    }
    // Any text left after the time makes the literal invalid, and tryEncodeTime rejects values
    // such as 25:00.
    if (p != s.size() || !tryEncodeTime(h, n, sec, 0, time)) return false;
  }
  out = date + time;
  return true;
}

// End (one past) of a quoted run that starts at s[p] with the given closing mark; a doubled
// closing mark inside the run stands for itself.
size_t quotedEnd(std::string_view s, size_t p, char close) {
  // A doubled closing mark, as in 'it''s', is stepped over. Brackets have no such escape, so the
  // first ']' closes the name. An unclosed run extends to the end of the text.
  for (size_t i = p + 1; i < s.size(); ++i) {
    if (s[i] != close) continue;
    if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return s.size();
}

// End of a comment starting at s[p], or p when none starts there.
size_t commentEnd(std::string_view s, size_t p) {
  if (s.substr(p, 2) == "--") {
    size_t e = s.find('\n', p);
    return e == std::string_view::npos ? s.size() : e;
  }
  if (s.substr(p, 2) == "/*") {
    size_t e = s.find("*/", p + 2);
    return e == std::string_view::npos ? s.size() : e + 2;
  }
  return p;
}

char closingMark(char c) {
  switch (c) {
    case '\'':
      return '\'';
    case '"':
      return '"';
    case '`':
      return '`';
    case '[':
      return ']';
    default:
      // 0 tells callers that c opens no quoted run.
      return 0;
  }
}

struct TToken {
  std::string text;   // word upper-cased, a name without its quotes, or one punctuation mark
  std::string raw;    // a word or name as written
  bool word = false;  // a bare word
  bool name = false;  // a quoted name
};

// Top-level tokens of a statement: parenthesised parts are skipped whole ("(" stands for them).
std::vector<TToken> topTokens(std::string_view s) {
  std::vector<TToken> out;
  size_t p = 0;
  int depth = 0;
  while (p < s.size()) {
    char c = s[p];
    size_t ce = commentEnd(s, p);
    if (ce != p) {
      p = ce;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++p;
      continue;
    }
    if (char close = closingMark(c)) {
      size_t e = quotedEnd(s, p, close);
      if (depth == 0) {
        TToken t;
        // A string literal becomes the single token "'", so its contents can never be taken for a
        // keyword. A quoted name keeps its contents in both text and raw.
        t.raw = std::string(s.substr(p + 1, (e > p + 1 ? e - p - 2 : 0)));
        t.name = c != '\'';
        t.text = t.name ? t.raw : "'";
        out.push_back(t);
      }
      p = e;
      continue;
    }
    if (c == '(') {
      // Only the outermost "(" yields a token, so the keywords of a subquery stay invisible at the
      // top level.
      if (depth++ == 0) out.push_back({"(", "(", false, false});
      ++p;
      continue;
    }
    if (c == ')') {
      // A stray ")" at depth 0 is ignored, so the depth never goes negative.
      if (depth > 0) --depth;
      ++p;
      continue;
    }
    // Bytes of 0x80 and above count as word characters, which keeps UTF-8 names in one piece.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' ||
        static_cast<unsigned char>(c) >= 0x80) {
      size_t e = p;
      while (e < s.size() && (std::isalnum(static_cast<unsigned char>(s[e])) || s[e] == '_' ||
                              static_cast<unsigned char>(s[e]) >= 0x80))
        ++e;
      if (depth == 0)
        out.push_back(
            {upperText(s.substr(p, e - p)), std::string(s.substr(p, e - p)), true, false});
      p = e;
      continue;
    }
    // Every other character is its own token, e.g. ",", ";" or "*".
    if (depth == 0) out.push_back({std::string(1, c), std::string(1, c), false, false});
    ++p;
  }
  return out;
}

}  // namespace

std::string accessSql(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  size_t p = 0;
  while (p < sql.size()) {
    char c = sql[p];
    size_t ce = commentEnd(sql, p);
    if (ce != p) {
      // Comments are copied unchanged, so a '#' inside one is left alone.
      out.append(sql.substr(p, ce - p));
      p = ce;
      continue;
    }
    if (char close = closingMark(c)) {
      size_t e = quotedEnd(sql, p, close);
      out.append(sql.substr(p, e - p));
      p = e;
      continue;
    }
    // A '#' outside quotes and comments must open a date literal. A missing closing '#' or
    // unparsable contents throws TDbError quoting the literal, up to the end of the text when it
    // is unclosed.
    if (c == '#') {
      size_t e = sql.find('#', p + 1);
      TDateTime d;
      if (e == std::string_view::npos || !parseAccessDate(sql.substr(p + 1, e - p - 1), d))
        throw TDbError("Invalid date literal: " +
                       std::string(sql.substr(p, e == std::string_view::npos ? e : e - p + 1)));
      out += '\'' + isoText(d) + '\'';
      // The scan resumes past the closing '#'.
      p = e + 1;
      continue;
    }
    out += c;
    ++p;
  }
  return out;
}

std::string simpleSelectTable(std::string_view sql) {
  std::vector<TToken> t = topTokens(sql);
  while (!t.empty() && t.back().text == ";") t.pop_back();
  if (t.empty() || !t[0].word || t[0].text != "SELECT") return {};
  if (t.size() > 1 && t[1].word && t[1].text == "DISTINCT") return {};
  size_t i = 1;
  while (i < t.size() && !(t[i].word && t[i].text == "FROM")) ++i;
  // The token after FROM must be a bare word or a quoted name. A derived table shows as "(" and
  // fails here, as does a missing FROM.
  if (++i >= t.size() || !(t[i].word || t[i].name)) return {};
  std::string table = t[i].raw;
  ++i;
  static const char* const kClauses[] = {"WHERE", "ORDER", "LIMIT"};
  auto isClause = [&](const TToken& k) {
    if (!k.word) return false;
    for (auto c : kClauses)
      if (k.text == c) return true;
    return false;
  };
  if (i < t.size() && t[i].word && t[i].text == "AS") ++i;
  // One optional alias is accepted. "Journal, Person" fails at the next check because "," is
  // neither an alias nor a clause. "Journal left join ..." takes LEFT as the alias and then fails
  // on JOIN.
  if (i < t.size() && (t[i].word || t[i].name) && !isClause(t[i])) ++i;  // alias
  if (i < t.size() && !isClause(t[i])) return {};
  // The remaining top-level words are scanned for grouping, set operations, windows and joins, any
  // of which rejects the statement.
  for (; i < t.size(); ++i) {
    if (!t[i].word) continue;
    const std::string& w = t[i].text;
    if (w == "GROUP" || w == "HAVING" || w == "UNION" || w == "INTERSECT" || w == "EXCEPT" ||
        w == "WINDOW" || w == "JOIN")
      return {};
  }
  return table;
}

std::string bracketName(std::string_view name) {
  std::string out = "[";
  out += name;
  out += ']';
  return out;
}

}  // namespace quorvel
