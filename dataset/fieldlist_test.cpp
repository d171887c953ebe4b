/*
 * Tests fieldList, fieldListText, fieldNamesToList, fieldNamesText and dsToLines on TTestDb
 * tables. The Sale table gives five known columns in order, so list texts can be checked against
 * exact results. The dsToLines cases use TTestDb's Item rows, where Alpha has values and Beta
 * mostly nulls. They check captions, separators, line-break substitution, the kept current record
 * and resumed controls, including when the walk fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/DBMod.h"
#include "dataset/testdb.h"
#include "platform/db/dberror.h"

namespace quorvel {
namespace {

using TNames = std::vector<std::string>;

class FieldListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.db.exec(
        "create table Sale (Id INTEGER PRIMARY KEY AUTOINCREMENT, Date DATE, Header TEXT,"
        " Name TEXT, Total CURRENCY)");
    ds = t.open("select * from Sale");
  }

  TTestDb t;
  std::unique_ptr<TDataSet> ds;
};

TEST_F(FieldListTest, ListTexts) {
  const TNames all = {"Id", "Date", "Header", "Name", "Total"};
  struct TCase {
    const char* text;
    TNames expected;
  };
  // Each case starts from a stale list, so every result also shows that the list is cleared first.
  const TCase cases[] = {
      {"", all},
      {"*", all},
      {"*,-Header", {"Id", "Date", "Name", "Total"}},
      {"-Header,*", {"Id", "Date", "Name", "Total"}},
      {"*,-header", all},  // exclusion compares case-sensitively
      {"Name,Id,Name", {"Name", "Id"}},
      {"Name,Id,NAME", {"Name", "Id"}},  // duplicates compare ignoring case
      {"-Id", {}},
      {"Date,*", {"Date", "Id", "Header", "Name", "Total"}},
      {"Id;Name", {"Id", "Name"}},
      {"Name;*;-Id", {"Name", "Date", "Header", "Total"}},
      {"-*", {"Date", "Header", "Name", "Total"}},  // the first name becomes an exclusion
      {"-*,Name", {"Date", "Header", "Name", "Total"}},
      {"Nope,Id", {"Nope", "Id"}},    // names are not checked against the dataset
      {"Id, Name", {"Id", " Name"}},  // items are not trimmed
      {"Id,*,*", {"Id", "Date", "Header", "Name", "Total", "*"}},  // only the first * expands
  };
  for (const TCase& c : cases) {
    TStringList list({"stale"});
    fieldList(ds.get(), list, c.text);
    EXPECT_EQ(list.lines(), c.expected) << "'" << c.text << "'";
  }
}

TEST_F(FieldListTest, ListTextWithTrailingComma) {
  EXPECT_EQ(fieldListText(ds.get(), "Date,Total"), "Date,Total,");
  EXPECT_EQ(fieldListText(ds.get(), "*,-Id,-Header"), "Date,Name,Total,");
  // Excluding the only named field leaves no names, so the text is empty, without even a comma.
  EXPECT_EQ(fieldListText(ds.get(), "-Id"), "");
  EXPECT_EQ(fieldListText(nullptr, "Date,Total"), "");
  ds->Close();
  EXPECT_EQ(fieldListText(ds.get(), "Date,Total"), "");
}

TEST_F(FieldListTest, FieldNamesOfOpenDatasetsOnly) {
  TStringList list({"stale"});
  fieldNamesToList(ds.get(), list);
  EXPECT_EQ(list.lines(), (TNames{"Id", "Date", "Header", "Name", "Total"}));
  EXPECT_EQ(fieldNamesText(ds.get()), "Id;Date;Header;Name;Total");

  ds->Close();
  fieldNamesToList(ds.get(), list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(fieldNamesText(ds.get()), "");
  list.add("stale");
  fieldList(ds.get(), list, "*");
  EXPECT_TRUE(list.empty());
  fieldNamesToList(nullptr, list);
  EXPECT_EQ(fieldNamesText(nullptr), "");
}

class DsToLinesTest : public ::testing::Test {
 protected:
  TTestDb t;
};

TEST_F(DsToLinesTest, CaptionsValuesAndLineBreaks) {
  auto ds = t.open("select * from Item order by Id");
  TStringList list({"stale"});
  // "Qty->Menge->x" splits at the first arrow, so its caption is "Menge->x".
  EXPECT_EQ(dsToLines(ds.get(), list, "Name->Caption,Note,Photo,Price,Qty->Menge->x", true, ";"),
            2);
  EXPECT_EQ(list.lines(), (TNames{
                              "Caption;Note;Photo;Price;Menge->x",
                              "Alpha;line 1|line 2;0x01FF;12.50;7",
                              "Beta;;;;",
                          }));
}

TEST_F(DsToLinesTest, OptionListWithoutHeader) {
  auto ds = t.open("select Id, Name from Item order by Id");
  TStringList list;
  // With "=" as separator the lines form name=value pairs, and "" lists every field.
  EXPECT_EQ(dsToLines(ds.get(), list, "", false, "="), 2);
  EXPECT_EQ(list.lines(), (TNames{"1=Alpha", "2=Beta"}));
}

TEST_F(DsToLinesTest, EmptyDatasetGivesTheHeaderOnly) {
  auto ds = t.open("select * from Empty");
  TStringList list;
  // Zero records still give the header line when header is set.
  EXPECT_EQ(dsToLines(ds.get(), list, "Name->Caption", true, ";"), 0);
  EXPECT_EQ(list.lines(), (TNames{"Caption"}));
  EXPECT_EQ(dsToLines(ds.get(), list, "Name->Caption", false, ";"), 0);
  EXPECT_TRUE(list.empty());
}

TEST_F(DsToLinesTest, MissingOrClosedDatasetClearsTheList) {
  auto ds = t.open("select * from Item");
  ds->Close();
  TStringList list({"stale"});
  EXPECT_EQ(dsToLines(ds.get(), list, "", true, ";"), 0);
  EXPECT_TRUE(list.empty());
  list.add("stale");
  EXPECT_EQ(dsToLines(nullptr, list, "", true, ";"), 0);
  EXPECT_TRUE(list.empty());
}

// The walk covers all 3 rows and then returns to record 2, with controls enabled again.
TEST_F(DsToLinesTest, KeepsTheCurrentRecordAndResumesControls) {
  t.db.exec("insert into Item (Name) values ('Gamma')");
  auto ds = t.open("select Id, Name from Item order by Id");
  ds->Next();
  TStringList list;
  EXPECT_EQ(dsToLines(ds.get(), list, "Name", false, ";"), 3);
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_FALSE(ds->ControlsDisabled());
}

TEST_F(DsToLinesTest, FailureReachesTheCallerWithControlsResumed) {
  auto ds = t.open("select * from Item order by Id");
  ds->Next();
  ds->Edit();
  // The pending edit fails on the walk's first move. The error reaches the caller, and controls
  // are still re-enabled.
  ds->FieldByName("Name").Clear();  // NOT NULL: the walk's first move fails to post it
  TStringList list;
  EXPECT_THROW(dsToLines(ds.get(), list, "Name", false, ";"), TDbError);
  EXPECT_FALSE(ds->ControlsDisabled());
}

}  // namespace
}  // namespace quorvel
