#pragma once
// The Access dialect that the system writes, made readable for SQLite, and the small amount of
// statement analysis that write-back needs. Pure text functions; no database involved.
#include <string>
#include <string_view>

namespace quorvel {

// Rewrites every #date# literal outside quoted strings, quoted names and comments into quoted
// ISO text: #3/5/2015# and #2015-03-05# become '2015-03-05', #2015-03-05 14:30# becomes
// '2015-03-05 14:30:00' (m/d/yyyy and yyyy-mm-dd, optional h:mm[:ss] and AM/PM). Everything else,
// [bracketed] names and like patterns included, passes unchanged. Throws TDbError on a literal
// that is not a date.
std::string accessSql(std::string_view sql);

// The table of a "select ... from T [alias] [where ...] [order by ...] [limit ...]" statement,
// without its quotes; empty when the statement is anything else (a join, several tables, group
// by, distinct, union, not a select). Column expressions are not judged here.
std::string simpleSelectTable(std::string_view sql);

// name in brackets, for table and column names that come from the catalogue.
std::string bracketName(std::string_view name);

}  // namespace quorvel
