/*
 * Tests that accessSql rewrites date literals and rejects bad ones, and that simpleSelectTable
 * accepts single-table selects only.
 */
#include "platform/db/accesssql.h"

#include <gtest/gtest.h>

#include "platform/db/dberror.h"

namespace quorvel {
namespace {

TEST(AccessSqlTest, DateLiteralsBecomeIsoText) {
  struct TCase {
    const char* in;
    const char* out;
  };
  // The cases cover both date orders, added seconds, dropping midnight and the 12-hour clock. They
  // also check that '#' inside strings (including doubled apostrophes), bracketed or double-quoted
  // names and comments passes unchanged.
  const TCase cases[] = {
      {"select * from [Journal] where [Date]=#2015-03-05#",
       "select * from [Journal] where [Date]='2015-03-05'"},
      {"where d>=#3/5/2015# and d<#3/6/2015#",  // m/d/yyyy
       "where d>='2015-03-05' and d<'2015-03-06'"},
      {"d=#2015-03-05 14:30:00#", "d='2015-03-05 14:30:00'"},
      {"d=#2015-03-05 14:30#", "d='2015-03-05 14:30:00'"},  // seconds added
      {"d=#2015-03-05 00:00:00#", "d='2015-03-05'"},        // midnight is the date alone
      {"d=#12/31/2014 2:05:09 PM#", "d='2014-12-31 14:05:09'"},
      {"d=#1/1/2015 12:00 AM#", "d='2015-01-01'"},
      {"x='#2015-03-05#'", "x='#2015-03-05#'"},  // inside a string
      {"x='it''s #1/2/2015#' and d=#1/2/2015#", "x='it''s #1/2/2015#' and d='2015-01-02'"},
      {"select [a#b] from t", "select [a#b] from t"},  // inside a bracketed name
      {"select \"#x\" from t -- #comment\n", "select \"#x\" from t -- #comment\n"},
      {"where [Name] like 'M%'", "where [Name] like 'M%'"},  // like passes unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(accessSql(c.in), c.out) << c.in;
}

TEST(AccessSqlTest, LiteralThatIsNoDateIsAnError) {
  // Each literal fails a different way: month 13 (13/45/2015 reads as m/d/yyyy), no closing '#',
  // no digits, a day not in February, and hour 25.
  for (const char* bad :
       {"d=#13/45/2015#", "d=#2015-03-05", "d=#abc#", "d=#2015-02-30#", "d=#2015-03-05 25:00#"}) {
    try {
      accessSql(bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const TDbError& e) {
      // The message must quote the literal from its opening '#'.
      EXPECT_TRUE(std::string(e.what()).starts_with("Invalid date literal: #")) << e.what();
    }
  }
}

TEST(SimpleSelectTableTest, FindsTheOneTableOfASimpleSelect) {
  struct TCase {
    const char* sql;
    const char* table;  // "" when write-back is impossible
  };
  // The IN subquery passes because its parentheses collapse to one "(" token. The derived table
  // fails because "(" follows FROM. "select 1" has no FROM, and an update is not a select.
  const TCase cases[] = {
      {"select * from [Journal]", "Journal"},
      {"SELECT Id, Name FROM Address WHERE Name like 'M%' ORDER BY Name", "Address"},
      {"select * from \"Book\" b where b.Id=?", "Book"},  // alias
      {"select * from [My Table] as t order by 1;", "My Table"},
      {"select * from Journal where Person in (select Uid from Person)", "Journal"},  // subquery
      {"select * from Journal limit 10", "Journal"},
      {"select * from Journal j join Person p on p.Uid=j.Person", ""},
      {"select * from Journal, Person", ""},
      {"select * from Journal left join Person on 1=1", ""},
      {"select Person, count(*) from Journal group by Person", ""},
      {"select distinct Person from Journal", ""},
      {"select * from A union select * from B", ""},
      {"select 1", ""},
      {"update Journal set Total=0", ""},
      {"select * from (select * from Journal)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(simpleSelectTable(c.sql), c.table) << c.sql;
}

}  // namespace
}  // namespace quorvel
