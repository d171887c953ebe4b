/*
 * Exercises TDataSet against a real SQLite file that each test gets fresh from the fixture, which
 * creates three tables and seeds their rows. Each test opens a dataset on the shared connection
 * and drives navigation, editing, hooks or conversion through it. It then checks both what the
 * dataset shows and what an independent query through stored reads back from the file, so a change
 * that only lives in memory fails. Address has an AutoInc key and one column of each mapped type,
 * Project has no declared key so its first column Code serves as the key, and Person only exists
 * to make joins. Errors are compared by their message text.
 */
#include "platform/db/dataset.h"

#include <gtest/gtest.h>

#include "platform/db/dberror.h"
#include "platform/db/sqliteconnection.h"
#include "platform/db/test_support.h"

namespace quorvel {
namespace {

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.open(dir.file("quorvel.db"), true);
    // AUTOINCREMENT numbers the seeded rows in insert order, so Meier is Id 1, Muster 2 and Zoller
    // 3, and the next row a dataset appends receives 4; several tests below rely on these Ids.
    // Score's DEFAULT is what makes it not Required and what a row read back after an insert
    // shows.
    db.exec(
        "create table Address (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(50) NOT NULL,"
        " Firstname TEXT, Born DATE, Active BOOLEAN, Salary CURRENCY, Photo BLOB, Note MEMO,"
        " Score REAL DEFAULT 1.5);"
        "create table Project (Code VARCHAR(10), Text VARCHAR(50));"
        "create table Person (Uid VARCHAR(20), Name TEXT);"
        "insert into Address (Name, Firstname) values ('Meier', 'Anna'), ('Muster', 'Hans'),"
        " ('Zoller', 'Eva');"
        "insert into Project values ('P1', 'Alpha'), ('P2', 'Beta');"
        "insert into Person values ('anna', 'Meier')");
  }

  // A value as a fresh query reads it from the file.
  Variant stored(const std::string& sql, TParams params = {}) {
    // Queries db directly rather than through a dataset, so the result reflects what Post or
    // Delete actually wrote to the file; only the first column of the first row is returned.
    auto r = db.select(sql, params);
    // A fixed text comes back when the query yields no row, so a missing row fails the comparison
    // instead of indexing an empty vector.
    return r.rows.empty() ? Variant("<no row>") : r.rows[0][0];
  }

  // Declared before db, so it is destroyed after it: members are destroyed in reverse order, which
  // closes the connection before the directory goes away.
  TTempDir dir;
  TSqliteConnection db;
};

TEST_F(DataSetTest, FieldsOfATableCarryTheMappedTypes) {
  TDataSet ds(db);
  ds.Open("select * from [Address]");
  struct TCase {
    const char* name;
    TFieldType type;
    int size;
  };
  // A TEXT column without a length reports size 255 while VARCHAR(50) keeps its declared 50; types
  // that carry no length report 0.
  const TCase expected[] = {
      {"Id", TFieldType::AutoInc, 0},         {"Name", TFieldType::String, 50},
      {"Firstname", TFieldType::String, 255}, {"Born", TFieldType::DateTime, 0},
      {"Active", TFieldType::Boolean, 0},     {"Salary", TFieldType::Currency, 0},
      {"Photo", TFieldType::Blob, 0},         {"Note", TFieldType::Memo, 0},
      {"Score", TFieldType::Float, 0},
  };
  // ASSERT rather than EXPECT, so the loop below never indexes expected past its end when the
  // count differs.
  ASSERT_EQ(ds.FieldCount(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < ds.FieldCount(); ++i) {
    EXPECT_EQ(ds.Fields(i).FieldName(), expected[i].name);
    EXPECT_EQ(ds.Fields(i).DataType(), expected[i].type) << expected[i].name;
    EXPECT_EQ(ds.Fields(i).Size(), expected[i].size) << expected[i].name;
  }
  EXPECT_TRUE(ds.FieldByName("name").Required);  // NOT NULL without a default
  EXPECT_FALSE(ds.FieldByName("Id").Required);   // numbered by the database
  EXPECT_FALSE(ds.FieldByName("Score").Required);
  // With no label set, DisplayLabel falls back to the column name.
  EXPECT_EQ(ds.FieldByName("Born").DisplayLabel, "Born");
}

TEST_F(DataSetTest, FieldLookupIgnoresCase) {
  TDataSet ds(db);
  ds.Open("select * from Address");
  // Comparing addresses shows both lookups hand out the one TField object the dataset owns.
  EXPECT_EQ(&ds.FieldByName("FIRSTNAME"), &ds.Fields(2));
  EXPECT_EQ(ds.FindField("firstname"), &ds.Fields(2));
  EXPECT_EQ(ds.FindField("Nope"), nullptr);
  EXPECT_EQ(errorOf([&] { ds.FieldByName("Nope"); }), "Field 'Nope' not found");
  ds.Close();
  EXPECT_EQ(ds.FindField("Name"), nullptr);  // a closed dataset has no fields
  EXPECT_EQ(ds.FieldCount(), 0);
}

TEST_F(DataSetTest, EditWritesBackByKey) {
  TDataSet ds(db);
  ds.Open("select * from Address order by Name");
  // In Name order the rows are Meier, Muster, Zoller, so one Next lands on Muster.
  ds.Next();
  ASSERT_EQ(ds.FieldByName("Name").AsString(), "Muster");
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::Edit);
  // Entering Edit alone is no change; only the first assignment sets Modified.
  EXPECT_FALSE(ds.Modified());
  ds.FieldByName("Firstname").setAsString("Fritz");
  EXPECT_TRUE(ds.Modified());
  ds.Post();
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_FALSE(ds.Modified());
  EXPECT_EQ(ds.FieldByName("Firstname").AsString(), "Fritz");
  EXPECT_EQ(stored("select Firstname from Address where Name='Muster'"), Variant("Fritz"));
  // The untouched row is checked too, showing the UPDATE was limited to the row whose key was
  // read.
  EXPECT_EQ(stored("select Firstname from Address where Name='Meier'"), Variant("Anna"));
}

TEST_F(DataSetTest, ChangedKeyIsWrittenWhereTheOldKeyWas) {
  TDataSet ds(db);
  // Project's key is its first column Code, since the table declares none.
  ds.Open("select * from Project where Code=?", {"P1"});
  ds.Edit();
  ds.FieldByName("Code").setAsString("P9");
  ds.Post();
  // The UPDATE is located by the key as it was read (P1), so the row is rewritten in place rather
  // than a new one added; the count staying at 2 confirms it.
  EXPECT_EQ(stored("select Text from Project where Code='P9'"), Variant("Alpha"));
  EXPECT_EQ(stored("select count(*) from Project"), Variant(int64_t{2}));
}

TEST_F(DataSetTest, AppendedRowGetsItsAutoIncKeyAndDefaults) {
  TDataSet ds(db);
  // The condition matches nothing, giving an empty dataset that is still modifiable, since the
  // select is simple and includes the key.
  ds.Open("select * from Address where Id is null");
  EXPECT_TRUE(ds.IsEmpty());
  ds.Append();
  EXPECT_EQ(ds.State(), TDataSetState::Insert);
  ds.FieldByName("Name").setAsString("Neu");
  ds.Post();
  // Three rows were seeded, so AUTOINCREMENT hands out 4.
  EXPECT_EQ(ds.FieldByName("Id").Value(), Variant(int64_t{4}));
  EXPECT_EQ(ds.FieldByName("Score").Value(), Variant(1.5));  // read back after the insert
  EXPECT_EQ(ds.RecordCount(), 1);
  ds.Append();
  ds.FieldByName("Name").setAsString("Noch");
  ds.Post();
  EXPECT_EQ(ds.FieldByName("Id").AsInteger(), 5);
  // Append always adds at the end, so the second new row is record 2 of 2.
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(stored("select Name from Address where Id=5"), Variant("Noch"));
}

TEST_F(DataSetTest, InsertPlacesTheRowBeforeTheCurrentOne) {
  TDataSet ds(db);
  ds.Open("select * from Project order by Code");
  // Last puts the cursor on P2, record 2 of 2.
  ds.Last();
  ds.Insert();
  // The new row takes P2's place as record 2, and P2 shifts to 3.
  EXPECT_EQ(ds.RecNo(), 2);
  ds.FieldByName("Code").setAsString("P0");
  ds.FieldByName("Text").setAsString("Null");
  ds.Post();
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_EQ(ds.RecordCount(), 3);
  std::vector<std::string> codes;
  for (ds.First(); !ds.Eof(); ds.Next()) codes.push_back(ds.FieldByName("Code").AsString());
  // The new row stays where Insert put it; the dataset is not re-sorted by the ORDER BY after
  // Post.
  EXPECT_EQ(codes, (std::vector<std::string>{"P1", "P0", "P2"}));
  EXPECT_EQ(stored("select Text from Project where Code='P0'"), Variant("Null"));
}

TEST_F(DataSetTest, DeleteRemovesTheRowFromTableAndDataset) {
  TDataSet ds(db);
  // Next moves to Muster, Id 2, the middle row.
  ds.Open("select * from Address order by Id");
  ds.Next();
  ds.Delete();
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Zoller");  // the next row is current
  EXPECT_EQ(stored("select count(*) from Address where Name='Muster'"), Variant(int64_t{0}));
  ds.Delete();  // the last row: the new last one becomes current
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Meier");
  ds.Delete();
  EXPECT_TRUE(ds.IsEmpty());
  // After the last row is gone both ends hold, as on any empty dataset.
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  EXPECT_EQ(errorOf([&] { ds.Delete(); }), "Cannot perform this operation on an empty dataset");
  EXPECT_EQ(stored("select count(*) from Address"), Variant(int64_t{0}));
}

TEST_F(DataSetTest, RowGoneFromTheTableCannotBeWritten) {
  TDataSet ds(db);
  ds.Open("select * from Address order by Id");
  // The row is removed behind the dataset's back, so the dataset still holds Id 1 in memory.
  db.exec("delete from Address where Id=1");
  ds.Edit();
  ds.FieldByName("Firstname").setAsString("x");
  // The UPDATE located by the old key matches no row, which is reported instead of silently
  // writing nothing.
  EXPECT_EQ(errorOf([&] { ds.Post(); }), "Row cannot be located for updating");
  EXPECT_EQ(ds.State(), TDataSetState::Edit);  // the change is still there to cancel
  ds.Cancel();
  // Delete locates the row by key the same way and fails with the same message.
  EXPECT_EQ(errorOf([&] { ds.Delete(); }), "Row cannot be located for updating");
}

TEST_F(DataSetTest, CancelDiscardsEditsAndNewRows) {
  TDataSet ds(db);
  ds.Open("select * from Address order by Id");
  ds.Edit();
  ds.FieldByName("Name").setAsString("Anders");
  // Cancel restores the record as it was read, without touching the table.
  ds.Cancel();
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_FALSE(ds.Modified());
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Meier");
  ds.Next();
  // Append starts from record 2; Cancel must return there.
  ds.Append();
  ds.FieldByName("Name").setAsString("Weg");
  ds.Cancel();
  EXPECT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.RecNo(), 2);  // back where Append started
  EXPECT_EQ(stored("select count(*) from Address"), Variant(int64_t{3}));
  EXPECT_EQ(stored("select Name from Address where Id=1"), Variant("Meier"));
}

TEST_F(DataSetTest, NavigationPostsPendingChanges) {
  TDataSet ds(db);
  ds.Open("select * from Address order by Id");
  ds.Edit();
  ds.FieldByName("Firstname").setAsString("Anne");
  // Next posts the pending edit before moving, so the change reaches the file without an explicit
  // Post.
  ds.Next();
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_EQ(stored("select Firstname from Address where Id=1"), Variant("Anne"));
}

TEST_F(DataSetTest, NullsBlobsCurrencyDatesAndBooleansRoundTrip) {
  TDataSet ds(db);
  ds.Open("select * from Address where Id=?", {1});
  // The explicit length 4 carries the embedded zero byte and a byte above 0x7F, which a text round
  // trip could lose.
  const Bytes photo("\x01\x00\xff\x7f", 4);
  TDateTime born;
  ASSERT_TRUE(tryEncodeDate(1980, 2, 29, born));
  ds.Edit();
  ds.FieldByName("Photo").setAsBytes(photo);
  ds.FieldByName("Salary").setAsFloat(1234.567891);
  // Adding 0.75 of a day puts the time at 18:00, which the stored text below shows.
  ds.FieldByName("Born").setAsDateTime(born + 0.75);
  ds.FieldByName("Active").setAsBoolean(true);
  ds.FieldByName("Firstname").Clear();
  ds.Post();

  // hex shows the stored bytes exactly, including the zero byte.
  EXPECT_EQ(stored("select hex(Photo) from Address where Id=1"), Variant("0100FF7F"));
  // Adding 0 reads the stored value as a number; 1234.567891 comes back as 1234.5679, rounded to
  // four decimal places.
  EXPECT_EQ(stored("select Salary+0 from Address where Id=1"), Variant(1234.5679));
  // typeof shows the date was stored as text in this format, not as a number.
  EXPECT_EQ(stored("select typeof(Born) || ':' || Born from Address where Id=1"),
            Variant("text:1980-02-29 18:00:00"));
  EXPECT_EQ(stored("select Active+0 from Address where Id=1"), Variant(int64_t{1}));
  // Clear stores SQL NULL, not an empty string.
  EXPECT_EQ(stored("select typeof(Firstname) from Address where Id=1"), Variant("null"));

  // A second dataset reads every value fresh from the file, so the checks cover conversion on
  // loading as well as on writing.
  TDataSet again(db);
  again.Open("select * from Address where Id=1");
  EXPECT_EQ(again.FieldByName("Photo").AsBytes(), photo);
  EXPECT_EQ(again.FieldByName("Salary").Value(), Variant(1234.5679));
  EXPECT_EQ(again.FieldByName("Born").Value(), Variant::fromDateTime(born + 0.75));
  EXPECT_EQ(again.FieldByName("Active").Value(), Variant(true));
  EXPECT_TRUE(again.FieldByName("Firstname").IsNull());
  EXPECT_EQ(again.FieldByName("Firstname").AsString(), "");
  // A null field reads as the type's empty value through the As accessors while IsNull still
  // reports it.
  EXPECT_EQ(again.FieldByName("Firstname").AsInteger(), 0);
  EXPECT_TRUE(again.FieldByName("Note").IsNull());
  EXPECT_EQ(again.FieldByName("Active").AsString(), "True");
  EXPECT_EQ(again.FieldByName("Born").AsString(), "1980-02-29 18:00:00");
}

TEST_F(DataSetTest, AssignedValuesAreConvertedToTheFieldType) {
  TDataSet ds(db);
  ds.Open("select * from Address where Id=1");
  // All cases assign to the same record in one Edit, so each assignment overwrites the previous
  // one to that field.
  ds.Edit();
  struct TCase {
    const char* field;
    Variant in;
    Variant out;  // null for "rejected"
    const char* error;
  };
  TDateTime day;
  ASSERT_TRUE(tryEncodeDate(2015, 3, 5, day));
  // Cases worked through: " 12 " is trimmed to 12, 2.6 rounds to the integer 3, 0.123456 keeps
  // four decimals as 0.1235, and an int 42 becomes the text "42" in a string field.
  const TCase cases[] = {
      {"Score", Variant("2.25"), Variant(2.25), ""},
      {"Score", Variant(""), Variant(), ""},  // empty text clears a number
      {"Score", Variant("abc"), Variant(), "'abc' is not a valid floating point value"},
      {"Id", Variant(" 12 "), Variant(int64_t{12}), ""},
      {"Id", Variant(2.6), Variant(int64_t{3}), ""},
      {"Id", Variant("1x"), Variant(), "'1x' is not a valid integer value"},
      {"Salary", Variant("0.123456"), Variant(0.1235), ""},
      {"Born", Variant("2015-03-05"), Variant::fromDateTime(day), ""},
      {"Born", Variant("35.13.2015"), Variant(), "'35.13.2015' is not a valid date and time"},
      {"Active", Variant("true"), Variant(true), ""},
      {"Active", Variant(int64_t{0}), Variant(false), ""},
      {"Active", Variant("vielleicht"), Variant(), "'vielleicht' is not a valid boolean value"},
      {"Name", Variant(int64_t{42}), Variant("42"), ""},
      {"Photo", Variant("abc"), Variant::fromBytes("abc"), ""},
  };
  for (const auto& c : cases) {
    TField& f = ds.FieldByName(c.field);
    // An empty message means the assignment was accepted; the value is checked only then.
    std::string err = errorOf([&] { f.setValue(c.in); });
    EXPECT_EQ(err, c.error) << c.field << " <- " << valueText(c.in);
    if (err.empty()) {
      EXPECT_EQ(f.Value(), c.out) << c.field << " <- " << valueText(c.in);
    }
  }
}

TEST_F(DataSetTest, WritingOutsideEditStateOrToReadOnlyFieldFails) {
  TDataSet ds(db);
  ds.Open("select * from Address");
  EXPECT_EQ(errorOf([&] { ds.FieldByName("Name").setAsString("x"); }),
            "Dataset not in edit or insert mode");
  EXPECT_EQ(errorOf([&] { ds.Post(); }), "Dataset not in edit or insert mode");
  // Marking the field read-only does not make the dataset read-only: Edit still succeeds, only the
  // assignment to that field throws.
  ds.FieldByName("Name").ReadOnly = true;
  ds.Edit();
  EXPECT_EQ(errorOf([&] { ds.FieldByName("Name").setAsString("x"); }),
            "Field 'Name' cannot be modified");
}

TEST_F(DataSetTest, RequiredFieldMustHaveAValue) {
  TDataSet ds(db);
  ds.Open("select * from Address");
  ds.Append();
  ds.FieldByName("Firstname").setAsString("ohne Name");
  // Name is NOT NULL without a default and was never assigned, so Post refuses before anything is
  // written.
  EXPECT_EQ(errorOf([&] { ds.Post(); }), "Field 'Name' must have a value");
  // The dataset stays in Insert with its values, so the caller can fix the field or Cancel.
  EXPECT_EQ(ds.State(), TDataSetState::Insert);
  ds.Cancel();
  EXPECT_EQ(stored("select count(*) from Address"), Variant(int64_t{3}));
}

TEST_F(DataSetTest, HooksFillAndGuardRows) {
  TDataSet ds(db);
  ds.Open("select * from Address order by Id");
  std::vector<std::string> calls;
  ds.OnNewRecord = [&](TDataSet& d) {
    calls.push_back("new");
    d.FieldByName("Score").setAsFloat(7);
  };
  ds.BeforePost = [&](TDataSet& d) {
    calls.push_back("before");
    // Name is still null at this point in the Append below, so the hook supplies it before the
    // Required check would fail.
    if (d.FieldByName("Name").IsNull()) d.FieldByName("Name").setAsString("Hook");
  };
  ds.AfterPost = [&](TDataSet&) { calls.push_back("after"); };
  ds.BeforeDelete = [&](TDataSet& d) {
    calls.push_back("delete");
    if (d.FieldByName("Name").AsString() == "Meier") throw TDbError("Meier bleibt");
  };
  ds.Append();
  EXPECT_FALSE(ds.Modified());  // what OnNewRecord filled is no change of the user
  EXPECT_EQ(ds.FieldByName("Score").AsFloat(), 7);
  ds.Post();
  // The row was found by the name BeforePost gave it, and carries the Score that OnNewRecord set.
  EXPECT_EQ(stored("select Score from Address where Name='Hook'"), Variant(7.0));
  ds.First();
  // The hook throws before any DELETE runs, so the count stays at 4: three seeded rows plus the
  // appended one.
  EXPECT_EQ(errorOf([&] { ds.Delete(); }), "Meier bleibt");
  EXPECT_EQ(stored("select count(*) from Address"), Variant(int64_t{4}));
  // The sequence shows the hook order: OnNewRecord at Append, BeforePost then AfterPost around the
  // write, and BeforeDelete before the delete it stopped.
  EXPECT_EQ(calls, (std::vector<std::string>{"new", "before", "after", "delete"}));
}

TEST_F(DataSetTest, BeforePostThatThrowsKeepsTheRowUnwritten) {
  TDataSet ds(db);
  ds.Open("select * from Address");
  ds.BeforePost = [](TDataSet&) { throw TDbError("nein"); };
  ds.Append();
  ds.FieldByName("Name").setAsString("Nie");
  EXPECT_EQ(errorOf([&] { ds.Post(); }), "nein");
  EXPECT_EQ(ds.State(), TDataSetState::Insert);
  EXPECT_EQ(stored("select count(*) from Address where Name='Nie'"), Variant(int64_t{0}));
}

TEST_F(DataSetTest, TextHandlersReplaceTheFieldsOwnConversion) {
  TDataSet ds(db);
  ds.Open("select * from Address order by Id");
  TField& score = ds.FieldByName("Score");
  score.OnGetText = [](TField& f, std::string& text, bool display) {
    // The display flag separates DisplayText from Text, so one handler serves both forms.
    text = (display ? "D:" : "E:") + text + "/" + f.FieldName();
  };
  // OnSetText replaces the field's own parsing: "abcd" has four characters, so the field gets 4.
  score.OnSetText = [](TField& f, const std::string& text) { f.setAsFloat(text.size()); };
  // AsString is not routed through OnGetText, only DisplayText and Text are.
  EXPECT_EQ(score.AsString(), "1.5");
  EXPECT_EQ(score.DisplayText(), "D:1.5/Score");
  EXPECT_EQ(score.Text(), "E:1.5/Score");
  ds.Edit();
  score.setText("abcd");
  EXPECT_EQ(score.AsFloat(), 4);
  ds.Post();
  // Handlers stay with the field when the same statement is read again.
  ds.Requery();
  // After Requery the same TField object and its handler remain; the stored 4.0 shows as 4.
  EXPECT_EQ(ds.FieldByName("Score").DisplayText(), "D:4/Score");
  ds.Close();
  ds.Open();
  // Close keeps the field's handlers, and Open with the same SQL reuses them.
  EXPECT_TRUE(static_cast<bool>(ds.FieldByName("Score").OnGetText));
}

TEST_F(DataSetTest, EmptyDatasetIsAtBothEnds) {
  TDataSet ds(db);
  ds.Open("select * from Address where Name=?", {"Niemand"});
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecordCount(), 0);
  EXPECT_EQ(ds.RecNo(), 0);
  // MoveBy reports the distance actually moved, 0 with no records.
  EXPECT_EQ(ds.MoveBy(3), 0);
  ds.Next();
  ds.Last();
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  // Fields exist on an open empty dataset and read null, with no current record to throw about.
  EXPECT_TRUE(ds.FieldByName("Name").IsNull());
  EXPECT_EQ(ds.GetBookmark(), TBookmark{});
  EXPECT_FALSE(ds.Locate("Name", "Meier"));
}

TEST_F(DataSetTest, NavigationSetsBofAndEofAtTheEnds) {
  TDataSet ds(db);
  ds.Open("select Name from Address order by Name");
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 1);
  ds.Next();
  EXPECT_FALSE(ds.Bof());
  ds.Next();
  EXPECT_FALSE(ds.Eof());  // on the last record, not past it
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Zoller");
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.RecNo(), 3);  // stays on the last record
  // From record 3 only two steps back are possible, so MoveBy(-10) moves 2 and returns -2.
  EXPECT_EQ(ds.MoveBy(-10), -2);
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 1);
  ds.Prior();
  EXPECT_TRUE(ds.Bof());
  ds.setRecNo(2);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Muster");
  EXPECT_FALSE(ds.Bof() || ds.Eof());
  ds.setRecNo(9);  // out of range: ignored
  EXPECT_EQ(ds.RecNo(), 2);
  ds.Last();
  EXPECT_TRUE(ds.Eof());
  EXPECT_FALSE(ds.Bof());
  EXPECT_EQ(ds.RecNo(), 3);
  ds.First();
  EXPECT_TRUE(ds.Bof());
  int walked = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) ++walked;
  EXPECT_EQ(walked, 3);
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecord) {
  TDataSet ds(db);
  ds.Open("select * from Address order by Id");
  ds.Next();
  TBookmark muster = ds.GetBookmark();
  ds.Last();
  // The bookmark names the record, not its position, so it returns to Muster from any other place.
  ds.GotoBookmark(muster);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Muster");
  // A row inserted before it does not move the bookmark.
  ds.First();
  ds.Insert();
  ds.FieldByName("Name").setAsString("Vorne");
  ds.Post();
  ds.GotoBookmark(muster);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Muster");
  // The row inserted in front shifted Muster from record 2 to 3, yet the bookmark still finds it.
  EXPECT_EQ(ds.RecNo(), 3);
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(muster));
  EXPECT_EQ(errorOf([&] { ds.GotoBookmark(muster); }), "Record not found");
  EXPECT_FALSE(ds.BookmarkValid(TBookmark{}));
}

TEST_F(DataSetTest, RequeryStaysOnTheCurrentRecordAndSeesNewRows) {
  TDataSet ds(db);
  // Descending: Zoller, Muster, Meier, so Muster is record 2.
  ds.Open("select * from Address order by Name desc");
  ds.Locate("Name", "Muster");
  db.exec("insert into Address (Name) values ('Aaa'), ('Zzz')");
  // After the inserts the order is Zzz, Zoller, Muster, Meier, Aaa; Requery finds Muster again by
  // its key, now record 3, rather than staying at position 2.
  ds.Requery();
  EXPECT_EQ(ds.RecordCount(), 5);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "Muster");
  EXPECT_EQ(ds.RecNo(), 3);
}

TEST_F(DataSetTest, LocateFindsByConvertedValue) {
  TDataSet ds(db);
  ds.Open("select * from Address order by Id");
  struct TCase {
    const char* field;
    Variant value;
    TLocateOptions options;
    int recNo;  // 0: not found
  };
  // Each value is converted to the field's type first: "2" and 2.0 both become the integer 2,
  // while "zwei" cannot convert and simply finds nothing, without an error.
  const TCase cases[] = {
      {"Name", Variant("Zoller"), {}, 3},
      {"name", Variant("zoller"), {}, 0},  // exact case by default
      {"Name", Variant("zoller"), {true, false}, 3},
      {"Name", Variant("Mu"), {false, true}, 2},  // partial key
      {"Name", Variant("mu"), {true, true}, 2},
      {"Id", Variant("2"), {}, 2},  // text converted to the integer key
      {"Id", Variant(2.0), {}, 2},
      {"Id", Variant("zwei"), {}, 0},
      {"Firstname", Variant(), {}, 0},
  };
  for (const auto& c : cases) {
    ds.First();
    bool found = ds.Locate(c.field, c.value, c.options);
    EXPECT_EQ(found, c.recNo != 0) << c.field << " = " << valueText(c.value);
    // When nothing is found the cursor stays on record 1, where First put it.
    EXPECT_EQ(ds.RecNo(), c.recNo ? c.recNo : 1) << c.field << " = " << valueText(c.value);
  }
}

TEST_F(DataSetTest, OnlySimpleSelectsWithTheirKeyCanBeModified) {
  struct TCase {
    const char* sql;
    bool canModify;
  };
  // Write-back needs one table and the key column among plain columns; a missing key, an
  // expression, a join of two tables or a grouped select each make the dataset read-only.
  const TCase cases[] = {
      {"select * from [Address]", true},
      {"select Id, Name from Address where Name like 'M%' order by Name", true},
      {"select a.Id, a.Name as Nachname from Address a", true},  // aliases map back
      {"select Name from Address", false},                       // key missing
      {"select Id, Name || '!' as Shout from Address", false},   // an expression
      {"select Address.* from Address join Person on Person.Name=Address.Name", false},
      {"select Address.Id, Address.Name from Address, Person", false},
      {"select Name, count(*) from Address group by Name", false},
      {"select * from Project", true},
  };
  for (const auto& c : cases) {
    TDataSet ds(db);
    ds.Open(c.sql);
    EXPECT_EQ(ds.CanModify(), c.canModify) << c.sql;
    if (!c.canModify) {
      EXPECT_EQ(errorOf([&] { ds.Edit(); }), "Cannot modify a read-only dataset") << c.sql;
      EXPECT_EQ(errorOf([&] { ds.Append(); }), "Cannot modify a read-only dataset") << c.sql;
      EXPECT_EQ(ds.KeyField(), nullptr);
    }
  }
  TDataSet aliased(db);
  aliased.Open("select a.Id, a.Name as Nachname from Address a where a.Id=1");
  EXPECT_EQ(aliased.TableName(), "Address");
  EXPECT_EQ(aliased.KeyField()->FieldName(), "Id");
  aliased.Edit();
  // The alias Nachname maps back to the Name column, so the UPDATE writes Name.
  aliased.FieldByName("Nachname").setAsString("Maier");
  aliased.Post();
  EXPECT_EQ(stored("select Name from Address where Id=1"), Variant("Maier"));
}

TEST_F(DataSetTest, EditOnEmptyDatasetAppends) {
  TDataSet ds(db);
  ds.Open("select * from Project where Code is null");
  // Edit on an empty dataset becomes Append, hence Insert state.
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::Insert);
}

TEST_F(DataSetTest, ControlsDisabledNests) {
  TDataSet ds(db);
  EXPECT_FALSE(ds.ControlsDisabled());
  ds.DisableControls();
  ds.DisableControls();
  ds.EnableControls();
  EXPECT_TRUE(ds.ControlsDisabled());
  ds.EnableControls();
  EXPECT_FALSE(ds.ControlsDisabled());
  // EnableControls never lets the counter go below zero, so the next single DisableControls
  // disables again.
  ds.EnableControls();  // one too many does not go below zero
  ds.DisableControls();
  EXPECT_TRUE(ds.ControlsDisabled());
}

TEST_F(DataSetTest, OpenCloseAndErrors) {
  TDataSet ds(db);
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.State(), TDataSetState::Inactive);
  // The message is the database's own, passed through as a TDbError.
  EXPECT_EQ(errorOf([&] { ds.Open("select * from Nope"); }), "no such table: Nope");
  // A failed Open leaves the dataset closed, so later calls keep failing as on a closed dataset.
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(errorOf([&] { ds.First(); }), "Cannot perform this operation on a closed dataset");
  // The quote in the bound value cannot break the statement, since it is bound as a parameter
  // rather than placed in the SQL text.
  ds.Open("select * from Address where Name=?", {"O'Brien"});  // a bound value, never SQL
  EXPECT_TRUE(ds.Active());
  EXPECT_TRUE(ds.IsEmpty());
  // The dataset is empty, so Edit appends a new row.
  ds.Edit();
  ds.FieldByName("Name").setAsString("ungespeichert");
  ds.Close();  // discards the pending row
  EXPECT_FALSE(ds.Active());
  // Only the three seeded rows remain: Close wrote nothing.
  EXPECT_EQ(stored("select count(*) from Address"), Variant(int64_t{3}));
}

}  // namespace
}  // namespace quorvel
