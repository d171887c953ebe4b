/*
 * Tests the editor module and the table view against the SQLite fixture of TEditorTest. They cover
 * the vocabulary and salt that module creation enters, TSharedList locking while lists are
 * rebuilt, and the tables list read from the catalogue. They also cover the include/exclude
 * filter, variable lookup and writing across own, module, tables, request and session sources, and
 * the statements getSQL builds for keys, filters and sort orders. The plain TEST cases build their
 * own TWebDb. WebDsVarTest and GetSqlTest build one request, its TWebRes and a TWebDs per test,
 * and GetSqlTest lends the view a dataset on the fixture's connection.
 */
#include "tableedit/WebDb1.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

#include "dataset/DBMod.h"
#include "tableedit/test_support.h"

namespace quorvel {
namespace {

using test::makeRequest;
using test::TEditorTest;

// ---- module -----------------------------------------------------------------------------------

TEST(WebDbTest, VocabularyInItsOrderWithExactTexts) {
  TWebDb db;
  const TStringList v = db.Vars.copy();
  // Lines are checked by index, so an entry added before position 29 shifts every line compared
  // below.
  ASSERT_EQ(v.size(), 48u);
  EXPECT_EQ(v.lines()[0], "i_rec_ins=Datensatz eingefügt");
  EXPECT_EQ(v.lines()[8], "e_rec_ref=Referenz falsch");
  EXPECT_EQ(v.lines()[15],
            "bt_del=<input class=\"btn button\" type=\"submit\" name=\"btDelete\" value=\"Löschen\" "
            "onClick=\"return confirm('Delete Record?');\">");
  EXPECT_EQ(v.lines()[28],
            "bt_pgx=<input class=\"btn button\" type=\"button\" name=\"btPage-\" value=\"([x])\">");
  EXPECT_EQ(v.lines()[29], "bt_x=[x]");
  EXPECT_EQ(db.Vars.value("ListCmdRo"),
            "<a href=\"?cmd=show&tab=[Tab]&key=[Key]\"><img src=\"/show.png\" title=\"Show\" "
            "alt=\"Show\" border=\"0\"></a>");
  // This is a "*."-prefixed setting that rVar reaches through the "*" code of its source string.
  EXPECT_EQ(db.Vars.value("*.ListFields"), "5");
  EXPECT_EQ(db.Vars.value("ListBt"), "bt_ins,bt_csv,bt_back,sp,nav");
  // The salt is last: a fixed text and a number below one million.
  EXPECT_TRUE(std::regex_match(v.lines().back(), std::regex("MD5=qv7T[0-9]{1,6}")))
      << v.lines().back();
  // Tables stays empty until something assigns a tables list, as the fixture does with tablesList.
  EXPECT_TRUE(db.Tables.copy().empty());
  db.DataModuleDestroy();
  EXPECT_TRUE(db.Vars.copy().empty());
}

TEST(WebDbTest, SharedListSetValueAppendsAndRemoves) {
  TSharedList l;
  // Names ignore case, so this appends "2" to the line "a", giving "12"; setting "" then removes
  // the only line and the text is empty.
  l.setValue("a", "1");
  l.setValue("A", "2", true);
  EXPECT_EQ(l.value("a"), "12");
  l.setValue("a", "");
  EXPECT_EQ(l.text(), "");
}

// Readers must never see a list that a writer has half rebuilt: every version of the list holds
// the same number in all its lines.
TEST(WebDbTest, ReadersNeverSeeAHalfBuiltList) {
  TWebDb db;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop) {
        // copy takes the reader lock once, so every line comes from one version; each round writes
        // the same i into all four lines, so a differing value counts as a torn read.
        const TStringList l = db.Tables.copy();
        for (const std::string& line : l.lines())
          if (TStringList::valueOf(line) != TStringList::valueOf(l.lines()[0])) ++torn;
        // The result is discarded; the two lookups only run value() while the writer is busy.
        if (db.Tables.value("a") != db.Tables.value("a")) {}  // concurrent single lookups
      }
    });
  for (int i = 0; i < 2000; ++i) {
    TStringList l;
    for (const char* n : {"a", "b", "c", "d"}) l.add(std::string(n) + "=" + std::to_string(i));
    // Odd rounds swap in a whole list through assign, even rounds rebuild in place under write's
    // lock; readers must see neither half done.
    if (i % 2)
      db.Tables.assign(std::move(l));
    else
      db.Tables.write([&](TStringList& t) {
        t.clear();
        for (const std::string& line : l.lines()) t.add(line);
      });
  }
  // Readers loop until stop, so it is set only after all 2000 rounds, and join waits for their
  // last copy.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn, 0);
}

class WebDbCatalogueTest : public TEditorTest {};

TEST_F(WebDbCatalogueTest, TablesListFromTheCatalogue) {
  const TStringList l = tablesList(conn);
  // There is one "@" line plus "T#" and "T" for each of the five fixture tables: 1 + 2 * 5 = 11.
  ASSERT_GE(l.size(), 11u);
  EXPECT_EQ(l.lines()[0], "@=Item,Code,Day,Firm,Num,");
  EXPECT_EQ(l.lines()[1], "Item#=Id");
  EXPECT_EQ(l.lines()[2], "Item=Id,Name,Kind,Qty,Weight,Price,Born,Active,Note,");
  EXPECT_EQ(l.lines()[3], "Code#=Code");
  // Matching ignores case and returns the catalogue spelling; "Items" fails because only whole
  // names of the "@" entry count.
  EXPECT_EQ(db.findTable("iTEM"), "Item");
  EXPECT_EQ(db.findTable("Items"), "");
  EXPECT_EQ(db.findTable(""), "");
}

// ---- inFilter ---------------------------------------------------------------------------------

TEST(InFilterTest, LastMatchingItemDecides) {
  struct Case {
    const char* name;
    const char* list;
    bool ignoreCase, def, result;
  } cases[] = {
      {"Header", "-Header", true, true, false},
      {"Name", "-Header", true, true, true},
      {"Text", "-*,Date", true, true, false},
      {"date", "-*,Date", true, true, true},      // case ignored
      {"date", "-*,Date", false, true, false},    // case kept: only "-*" matches
      {"X", "", false, false, false},             // empty list: default
      {"X", "", false, true, true},
      {"ro", "Active.bool,ro", false, false, true},
      {"ro", "ro,-ro", false, false, false},      // the later item wins
      {"Date", "Date;Total", false, false, true}, // ";" lists are cut at ";"
      {"Dat", "Date,Total", false, false, false}, // whole items only
  };
  // Worked case: "Text" against "-*,Date" matches only "-*", so the last match gives false; "date"
  // with case ignored also matches "Date" later and gives true.
  for (const Case& c : cases)
    EXPECT_EQ(inFilter(c.name, c.list, c.ignoreCase, c.def), c.result) << c.name << " / " << c.list;
}

// ---- view variables ---------------------------------------------------------------------------

class WebDsVarTest : public TEditorTest {
 protected:
  // "Company" is not in the tables list, yet T.n settings are still read and written as
  // "Company.n".
  WebDsVarTest() : wr(req, res, srv), ws(wr, db) { ws.Table = "Company"; }
  // The query gives the "p" source a value, and withSession attaches the fixture session for the
  // "s" codes.
  THttpRequest req = withSession(makeRequest("/tab/?p1=fromRequest"));
  THttpResponse res;
  TWebRes wr;
  TWebDs ws;
};

TEST_F(WebDsVarTest, LookupOrderOfSourceStrings) {
  db.Vars.setValue("Company.vis", "-Header");
  db.Vars.setValue("vis", "x");
  EXPECT_EQ(ws.rVar("vis", "", "1.22"), "-Header");  // table setting before general one
  ws.wVar("vis", "own", "1");
  EXPECT_EQ(ws.rVar("vis", "", "1.22"), "own");      // own value wins
  // "1.1.2*2" tries own n, own Company.n, module Company.n and module *.ListFields; only the last
  // is set.
  EXPECT_EQ(ws.rVar("ListFields", "", "1.1.2*2"), "5");  // from "*.ListFields"
  EXPECT_EQ(ws.rVar("nothing", "dflt", "1.22"), "dflt");
  EXPECT_EQ(ws.rVar("Company#", "", "t"), "");
  db.Tables.setValue("Company#", "Id");
  EXPECT_EQ(ws.rVar("Company#", "", "t"), "Id");
}

TEST_F(WebDsVarTest, RequestListsAndTheirDefault) {
  EXPECT_EQ(ws.rVar("p1", "", "p"), "fromRequest");
  // A request list hands back the default when its own lookup is empty, ending the search.
  ws.wVar("late", "own", "1");
  // The "p" lookup of "late" is empty, so it hands back "d" and the search ends before "1"; with
  // an empty default it falls through to the own value.
  EXPECT_EQ(ws.rVar("late", "d", "p1"), "d");
  EXPECT_EQ(ws.rVar("late", "", "p1"), "own");
}

TEST_F(WebDsVarTest, SessionScopedSettings) {
  ws.Table = "Address";
  // ".s" stores into the session under the table prefix, as the next assertion checks.
  ws.wVar("PageStart", "3", ".s");
  EXPECT_EQ(session->content.value("Address.PageStart"), "3");
  EXPECT_EQ(ws.rVar("PageStart", "", ".s"), "3");
  // "1.s1.2": own, session T.n, own again, module T.n
  db.Vars.setValue("Address.order", "Company");
  // The own, session Address.order and own lookups are empty here, so the module's Address.order
  // is found; the later writes each move the winner earlier in the string.
  EXPECT_EQ(ws.rVar("order", "", "1.s1.2"), "Company");
  ws.wVar("order", "Name", ".s");
  EXPECT_EQ(ws.rVar("order", "", "1.s1.2"), "Name");
  ws.wVar("order", "Id", "1");
  EXPECT_EQ(ws.rVar("order", "", "1.s1.2"), "Id");
}

TEST_F(WebDsVarTest, WritingNamesListsAppendAndRemove) {
  // A comma list writes the same value to each name, and the call returns v.
  EXPECT_EQ(ws.wVar("a,b", "1", "1"), "1");
  EXPECT_EQ(ws.Vars.value("a"), "1");
  EXPECT_EQ(ws.Vars.value("b"), "1");
  ws.wVar("a", "", "1");
  EXPECT_EQ(ws.Vars.indexOfName("a"), -1);
  ws.wVar("b", "x", "+1");
  EXPECT_EQ(ws.Vars.value("b"), "1x");
  db.Vars.setValue("b", "old");
  // "+1" appends "y" to the own "1x", then "-2" replaces the module's "old" with "y".
  ws.wVar("b", "y", "+1-2");
  EXPECT_EQ(ws.Vars.value("b"), "1xy");
  EXPECT_EQ(db.Vars.value("b"), "y");
  // ".2*2t" writes module Company.n, module *.n and the tables list entry n.
  ws.wVar("n", "v", ".2*2t");
  EXPECT_EQ(db.Vars.value("Company.n"), "v");
  EXPECT_EQ(db.Vars.value("*.n"), "v");
  EXPECT_EQ(db.Tables.value("n"), "v");
  // "+v" appends to the request's page variable, so two writes build "<p>x".
  ws.wVar("content", "<p>", "+v");
  ws.wVar("content", "x", "+v");
  EXPECT_EQ(wr.rVar("content", "", "v"), "<p>x");
}

TEST_F(WebDsVarTest, CreationTakesLangIdFromTheModule) {
  // lg is fixed when the view is built, so only a view created after LangId is set gets it.
  EXPECT_FALSE(ws.lg);
  db.Vars.setValue("LangId", "de");
  TWebDs other(wr, db);
  EXPECT_TRUE(other.lg);
}

// ---- statements -------------------------------------------------------------------------------

class GetSqlTest : public TEditorTest {
 protected:
  GetSqlTest() : wr(req, res, srv), ws(wr, db), ds(conn) { ws.Ds = &ds; }
  // Opens the table's structure, then the statement of opt; the records it found.
  int found(const std::string& table, const std::string& key, const std::string& cmd = "show") {
    ws.Table = table;
    ws.Key.clear();
    ws.Cmd = cmd;
    ws.KeyVal = key;
    EXPECT_TRUE(ws.openSQL(""));
    // getSQL("") selects "where key is null", giving the columns with no record; later statements
    // read the key type from these columns.
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(ws.openSQL("*"));
    return ds.RecordCount();
  }
  THttpRequest req = withSession(makeRequest("/tab/"));
  THttpResponse res;
  TWebRes wr;
  TWebDs ws;
  TDataSet ds;
};

TEST_F(GetSqlTest, KeyStatements) {
  ws.Table = "Item";
  ws.KeyVal = "1";
  // The "" statement ignores KeyVal and uses the key field from the tables list.
  EXPECT_EQ(ws.getSQL(""), "select * from [Item] where [Id] is null ");
  struct Case {
    const char* table;
    const char* key;
    int records;
  } cases[] = {
      {"Item", "1", 1},
      {"Item", "1x", 0},   // a number with text after it selects nothing
      {"Item", "1 ", 0},
      {"Item", "", 0},
      {"Item", "1.0", 1},  // still the number one
      {"Item", "1 or 1=1", 0},
      {"Code", "B'2", 1},  // text key, apostrophe quoted
      {"Code", "b'2", 0},
      {"Code", "' or ''='", 0},
      {"Day", "2015-03-05", 1},           // midnight: the date alone
      {"Day", "2015-03-06 14:30:00", 1},  // otherwise with the time
      {"Day", "2015-03-06", 0},
  };
  // Worked cases: "1.0" is one complete number and binds 1, while "1 " and "1x" bind null and find
  // nothing.
  for (const Case& c : cases) EXPECT_EQ(found(c.table, c.key), c.records) << c.table << " " << c.key;
}

TEST_F(GetSqlTest, TheNumericKeyIsBound) {
  found("Item", "2");
  // The numeric key appears as "?" and is bound as a 64-bit integer.
  EXPECT_EQ(ds.SQL, "select * from [Item] where [Id]=?");
  ASSERT_EQ(ds.Params.size(), 1u);
  EXPECT_EQ(ds.Params[0], Variant(int64_t(2)));
  found("Item", "2x");
  ASSERT_EQ(ds.Params.size(), 1u);
  EXPECT_TRUE(ds.Params[0].isNull());
  found("Day", "2015-03-06 14:30:00");
  // A date key is written into the statement as a #...# literal, without a bound parameter.
  EXPECT_EQ(ds.SQL, "select * from [Day] where [Date]=#2015-03-06 14:30:00#");
}

TEST_F(GetSqlTest, FilterAndOrder) {
  ws.wVar("where", "Qty>0", "1");
  EXPECT_EQ(found("Item", "1"), 1);
  // The filter is added in parentheses with "and", so it also limits record access.
  EXPECT_EQ(ds.SQL, "select * from [Item] where [Id]=? and (Qty>0)");
  EXPECT_EQ(found("Item", "2"), 0);  // the filter also guards record access

  ws.Cmd = "list";
  // For "list", "*" acts as "x": the filter goes in without parentheses and without a key.
  EXPECT_EQ(ws.getSQL("*"), "select * from [Item] where Qty>0");
  ws.wVar("where", "", "1");
  struct Case {
    const char* order;
    const char* sql;
  } cases[] = {
      {"Name,Qty", "select * from [Item] order by Name,Qty"},
      {"name DESC,[Qty] asc", "select * from [Item] order by name DESC,[Qty] asc"},
      {"Nope", "select * from [Item]"},             // not a field of the table
      {"Name;drop table Item", "select * from [Item]"},
      {"Name,", "select * from [Item]"},            // an empty item
      {",Name", "select * from [Item]"},
  };
  for (const Case& c : cases) {
    // The order comes from the module setting Item.order; a single bad or empty item drops the
    // whole "order by".
    db.Vars.setValue("Item.order", c.order);
    EXPECT_EQ(ws.getSQL("x"), c.sql) << c.order;
  }
}

TEST_F(GetSqlTest, OnlyCatalogueTablesReachTheStatement) {
  // A name not in the tables list gives an empty statement, and openSQL returns false without
  // opening.
  ws.Table = "Item]; drop table Item; --";
  EXPECT_EQ(ws.getSQL("x"), "");
  EXPECT_FALSE(ws.openSQL("x"));
  ws.Table = "item";
  EXPECT_EQ(ws.getSQL("x"), "select * from [Item]");
}

TEST_F(GetSqlTest, KeyValues) {
  EXPECT_EQ(found("Item", "1"), 1);
  EXPECT_EQ(ws.getKey("f"), "Id");
  EXPECT_EQ(ws.getKey("v"), "1");
  EXPECT_EQ(found("Code", "B'2"), 1);
  EXPECT_EQ(ws.getKey("url"), "B%272");
  EXPECT_EQ(ws.getKey(""), "Code");
  // An empty dataset: a numeric key gives "0", a text key the empty text.
  ws.openSQL("");
  EXPECT_EQ(ws.getKey("v"), "");
  found("Item", "7");
  EXPECT_EQ(ws.getKey("v"), "0");
}

TEST_F(GetSqlTest, FieldsMirrorTheForm) {
  found("Item", "1");
  // rFields copies display texts into own Vars under "Fld_" + name because q is "1".
  ws.rFields("Name,Kind", "1");
  EXPECT_EQ(ws.Vars.value("Fld_Name"), "Müller & <Söhne>");
  EXPECT_EQ(ws.Vars.value("Fld_Kind"), "A");
  // wFields from own variables: read-only Qty and hidden Weight stay, a missing Note clears.
  ws.wVar("Fld_Qty", "99", "1");
  ws.wVar("Fld_Weight", "9", "1");
  ws.wVar("Fld_Name", "Neu", "1");
  // Qty is read-only through Item.ro and Weight is hidden through Item.vis, so both keep their
  // values; Note has no Fld_Note, so it is cleared.
  ws.wFields("Name,Qty,Weight,Note", "1");
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Neu");
  EXPECT_EQ(ds.FieldByName("Qty").AsString(), "3");
  EXPECT_EQ(ds.FieldByName("Weight").AsString(), "1.5");
  EXPECT_TRUE(ds.FieldByName("Note").IsNull());
  // This discards the field edits, so nothing reaches the database.
  ds.Cancel();
}

}  // namespace
}  // namespace quorvel
