/*
 * Formats values as SQL literal text. quoteSql doubles apostrophes and can wrap the result in
 * them. dateToSql renders a TDateTime with a delimiter and date order chosen from the dialect
 * name. textToSqlDate parses text first and returns an empty string if anything throws.
 */
#include <cstdio>
#include <exception>

#include "dataset/DBMod.h"
#include "util/dateformat.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

std::string quoteSql(std::string_view s, bool wrap) {
  std::string r = replaceAll(s, "'", "''");
  return wrap ? "'" + r + "'" : r;
}

std::string dateToSql(bool withTime, std::string_view dialect, TDateTime value) {
  const std::string d = lowerText(dialect);
  // The dialect is matched by substring after lowercasing. "acc" is tested first and gives '#'.
  // Anything containing "sql" ("mssql", "mysql") gives an apostrophe, and any other dialect gets
  // no delimiter.
  const char* delim = d.find("acc") != std::string::npos   ? "#"
                      : d.find("sql") != std::string::npos ? "'"
                                                           : "";
  int y, m, day;
  decodeDate(value, y, m, day);
  char buf[96];
  // Only mssql gets day/month/year, with day and month unpadded, e.g. 5/3/2015.
  if (d.find("mssql") != std::string::npos)
    std::snprintf(buf, sizeof buf, "%d/%d/%04d", day, m, y);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, day);
  std::string text = buf;
  if (withTime) {
    int h, n, s, ms;
    decodeTime(value, h, n, s, ms);
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", h, n, s);
    text += buf;
  }
  // Dropping " 00:00:00" turns a midnight value into the date alone, e.g. "#2015-03-05 00:00:00#"
  // becomes "#2015-03-05#".
  return replaceAll(delim + text + delim, " 00:00:00", "");
}

std::string textToSqlDate(std::string_view text, bool withTime, std::string_view dialect) {
  try {
    return dateToSql(withTime, dialect, toDateTime(text));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace quorvel
