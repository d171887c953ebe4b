#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/DBMod.h"
#include "dataset/testdb.h"
#include "platform/db/dberror.h"
#include "util/formatsettings.h"

namespace quorvel {
namespace {

class FieldValueTest : public ::testing::Test {
 protected:
  void TearDown() override { FormatSettings = TFormatSettings(); }

  // The Item row of that Id, open on a dataset of all columns.
  std::unique_ptr<TDataSet> row(int id) {
    return t.open("select * from Item where Id=" + std::to_string(id));
  }

  TTestDb t;
};

TEST_F(FieldValueTest, TypeLettersFollowTheDataType) {
  auto ds = row(1);
  struct TCase {
    const char* field;
    const char* reported;
    const char* accepted;  // of the letters s t n i f c a b d x m
  };
  const TCase cases[] = {
      {"Name", "s", "st"},      // VARCHAR: String
      {"Qty", "n", "in"},       // INTEGER
      {"Small", "n", "in"},     // SMALLINT
      {"Active", "b", "b"},     // BOOLEAN
      {"Price", "n", "cinf"},   // CURRENCY
      {"Amount", "n", "cinf"},  // DECIMAL: BCD
      {"Ratio", "n", "nf"},     // DOUBLE: Float
      {"Born", "d", "d"},       // DATETIME
      {"Id", "n", "ina"},       // AUTOINCREMENT key
      {"Photo", "x", "x"},      // BLOB
      {"Note", "m", "mt"},      // MEMO
      {"Wide", "m", "mt"},      // NTEXT: WideMemo
      {"Big", "", ""},          // BIGINT: LargeInt has no letter
      {"Nope", "", ""},         // absent
      {"0", "n", "ina"},        // position 0: Id
      {"1", "s", "st"},         // position 1: Name
      {"99", "", ""},           // no such position
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(fieldType(ds.get(), c.field), c.reported) << c.field;
    for (char letter : std::string("stnifcabdxm")) {
      const bool accepted = std::string(c.accepted).find(letter) != std::string::npos;
      EXPECT_EQ(isFieldType(ds.get(), c.field, std::string(1, letter)), accepted)
          << c.field << " " << letter;
    }
  }
}

TEST_F(FieldValueTest, TypeLetterTestIgnoresCaseAndTakesRunsInTableOrder) {
  auto ds = row(1);
  EXPECT_TRUE(isFieldType(ds.get(), "Note", "T"));
  EXPECT_TRUE(isFieldType(ds.get(), "Price", "c,i"));
  EXPECT_TRUE(isFieldType(ds.get(), "Price", "n,f"));
  EXPECT_FALSE(isFieldType(ds.get(), "Price", "i,c"));
  EXPECT_FALSE(isFieldType(ds.get(), "Big", ""));
}

TEST_F(FieldValueTest, MissingOrClosedDatasetHasNoFields) {
  auto ds = row(1);
  ds->Close();
  for (TDataSet* d : {static_cast<TDataSet*>(nullptr), ds.get()}) {
    EXPECT_EQ(fieldType(d, "Name"), "");
    EXPECT_FALSE(isFieldType(d, "Name", "s"));
    EXPECT_EQ(fieldText(d, "Name"), "");
    EXPECT_EQ(fieldValue(d, "Name"), Variant(""));
    EXPECT_EQ(blobToHex(d, "Photo"), "");
  }
}

TEST_F(FieldValueTest, TextOfValues) {
  t.db.exec("insert into Item (Name, Price, Photo) values ('it''s', 12.345, x'')");
  struct TCase {
    int id;
    const char* field;
    const char* quote;
    const char* expected;
  };
  const TCase cases[] = {
      {1, "Name", "", "Alpha"},
      {1, "Qty", "", "7"},        // an integer in its plain text
      {1, "Qty", "'", "7"},       // the quote applies to texts only
      {1, "Price", "", "12.50"},  // currency: two decimals
      {3, "Price", "", "12.35"},  // currency holds exact decimals: the half rounds up
      {1, "Amount", "", "3.46"},  // BCD as currency
      {1, "Ratio", "", "2.500"},  // float with precision 3
      {1, "Score", "", "0.25"},   // float without precision
      {1, "Active", "", "True"},
      {1, "Born", "", "2015-03-05 14:30:00"},
      {1, "Photo", "", "0x01FF"},
      {1, "Photo", "'", "0x01FF"},
      {3, "Photo", "", ""},  // no bytes: no lone 0x
      {1, "Note", "", "line 1\r\nline 2"},
      {1, "Note", "\"", "\"line 1\r\nline 2\""},
      {3, "Name", "'", "'it''s'"},
      {3, "Name", "", "it's"},
      {1, "Big", "", "99"},  // no letter, still its text
      {1, "Nope", "'", ""},
      {1, "2", "", "7"},  // position 2: Qty
  };
  for (const TCase& c : cases) {
    auto ds = row(c.id);
    EXPECT_EQ(fieldText(ds.get(), c.field, c.quote), c.expected)
        << "row " << c.id << " " << c.field << " quote " << c.quote;
  }
}

TEST_F(FieldValueTest, NullValuesHaveEmptyText) {
  auto ds = row(2);
  for (const char* field :
       {"Qty", "Active", "Price", "Amount", "Ratio", "Born", "Photo", "Note", "Town"})
    EXPECT_EQ(fieldText(ds.get(), field, "'"), "") << field;
}

TEST_F(FieldValueTest, NumbersUseTheLocaleDecimalSeparator) {
  FormatSettings.decimalSeparator = ',';
  auto ds = row(1);
  EXPECT_EQ(fieldText(ds.get(), "Price"), "12,50");
  EXPECT_EQ(fieldText(ds.get(), "Ratio"), "2,500");
}

TEST_F(FieldValueTest, GetTextHandlerGivesTheDisplayText) {
  auto ds = row(1);
  ds->FieldByName("Born").OnGetText = [](TField&, std::string& text, bool display) {
    text = display ? "14:30" : "edit";
  };
  ds->FieldByName("Name").OnGetText = [](TField&, std::string& text, bool) { text += "'s"; };
  ds->FieldByName("Price").OnGetText = [](TField&, std::string& text, bool) { text = "x"; };
  EXPECT_EQ(fieldText(ds.get(), "Born"), "14:30");
  EXPECT_EQ(fieldText(ds.get(), "Name", "'"), "'Alpha''s'");
  EXPECT_EQ(fieldText(ds.get(), "Price"), "12.50");  // currency is formatted from the value
}

TEST_F(FieldValueTest, ValuesAndNullsByType) {
  struct TCase {
    int id;
    const char* field;
    Variant expected;
  };
  const TCase cases[] = {
      {1, "Qty", Variant(7)},
      {1, "Name", Variant("Alpha")},
      {1, "Active", Variant(true)},
      {1, "Price", Variant(12.5)},
      {1, "Photo", Variant::fromBytes("\x01\xff")},
      {2, "Qty", Variant(0)},  // null numbers and dates give 0
      {2, "Price", Variant(0)},
      {2, "Ratio", Variant(0)},
      {2, "Born", Variant(0)},
      {2, "Active", Variant(false)},
      {2, "Town", Variant("")},
      {2, "Note", Variant("")},
      {2, "Photo", Variant("")},
      {2, "Big", Variant("")},  // no letter
      {1, "Nope", Variant("")},
  };
  for (const TCase& c : cases) {
    auto ds = row(c.id);
    EXPECT_EQ(fieldValue(ds.get(), c.field), c.expected) << "row " << c.id << " " << c.field;
  }
}

// Each case stores a value into row 1 (which has values everywhere), posts and reads the
// column back from the file.
TEST_F(FieldValueTest, StoringFormValues) {
  struct TCase {
    const char* field;
    Variant input;
    Variant stored;
  };
  const TCase cases[] = {
      {"Town", Variant("Zug"), Variant("Zug")},
      {"Town", Variant(""), Variant()},      // empty form value clears
      {"Town", Variant("\"\""), Variant()},  // two double quotes clear
      {"Town", Variant("\""), Variant()},    // a lone double quote clears
      {"Town", Variant("\"Zug\""), Variant("Zug")},
      {"Town", Variant(5), Variant("5")},
      {"Town", Variant(), Variant()},
      {"Qty", Variant("abc"), Variant(0)},  // unreadable number: 0, not null
      {"Qty", Variant("12"), Variant(12)},
      {"Qty", Variant(""), Variant()},
      {"Score", Variant("1,5"), Variant(1.5)},
      {"Price", Variant("8.125"), Variant(8.125)},
      {"Active", Variant("ja"), Variant(true)},
      {"Active", Variant("0"), Variant(false)},
      {"Active", Variant(""), Variant()},  // an unticked checkbox sends nothing
      {"Born", Variant("6.4.2016"), Variant::fromDateTime(42466)},
      {"Born", Variant("unreadable"), Variant()},
      {"Born", Variant(""), Variant()},
      {"Note", Variant("a|b|c"), Variant("a\r\nb\r\nc")},
      {"Note", Variant("a,b,c"), Variant("a,b,c")},     // commas stay
      {"Note", Variant("a;b|c"), Variant("a;b\r\nc")},  // ";" leads, yet "|" breaks the line
      {"Note", Variant("a\tb"), Variant("a\r\nb")},
      {"Photo", Variant("0x0102"), Variant::fromBytes("\x01\x02")},
      {"Photo", Variant("abc"), Variant::fromBytes("abc")},  // other text as it is
      {"Photo", Variant(""), Variant()},
      {"Big", Variant("5"), Variant(99)},  // no letter: unchanged
  };
  for (const TCase& c : cases) {
    TTestDb fresh;
    auto ds = fresh.open("select * from Item where Id=1");
    setFieldValue(ds.get(), c.field, c.input);
    if (ds->State() == TDataSetState::Edit) ds->Post();
    EXPECT_EQ(fresh.stored(std::string("select ") + c.field + " from Item where Id=1"), c.stored)
        << c.field << " <- " << valueText(c.input);
  }
}

TEST_F(FieldValueTest, StoringPutsTheDatasetIntoEditState) {
  auto ds = row(1);
  setFieldValue(ds.get(), "Qty", Variant("3"));
  EXPECT_EQ(ds->State(), TDataSetState::Edit);
  EXPECT_EQ(ds->FieldByName("Qty").Value(), Variant(3));
}

TEST_F(FieldValueTest, StoringNeedsAnEditableRecord) {
  auto empty = t.open("select * from Empty");
  setFieldValue(empty.get(), "Name", Variant("x"));
  EXPECT_EQ(empty->State(), TDataSetState::Browse);
  EXPECT_EQ(empty->RecordCount(), 0);

  auto readOnly = t.open("select Name, Qty from Item");  // without the key
  setFieldValue(readOnly.get(), "Qty", Variant("3"));
  EXPECT_EQ(readOnly->State(), TDataSetState::Browse);

  setFieldValue(nullptr, "Qty", Variant("3"));  // nothing to do, nothing raised
}

TEST_F(FieldValueTest, FailedConversionIsSwallowed) {
  auto ds = row(1);
  ds->FieldByName("Qty").ReadOnly = true;
  setFieldValue(ds.get(), "Qty", Variant("3"));
  EXPECT_EQ(ds->FieldByName("Qty").Value(), Variant(7));
}

TEST_F(FieldValueTest, SetTextHandlerTakesTheText) {
  auto ds = row(1);
  std::vector<std::string> got;
  ds->FieldByName("Born").OnSetText = [&](TField&, const std::string& text) {
    got.push_back(text);
  };
  setFieldValue(ds.get(), "Born", Variant("\"12:00\""));
  setFieldValue(ds.get(), "Born", Variant(""));
  EXPECT_EQ(got, (std::vector<std::string>{"12:00", ""}));
  EXPECT_EQ(ds->State(), TDataSetState::Browse);  // the handler does its own editing
}

TEST_F(FieldValueTest, BlobsAsHexadecimalText) {
  auto ds = row(1);
  EXPECT_EQ(blobToHex(ds.get(), "Photo"), "01FF");
  EXPECT_EQ(blobToHex(ds.get(), "Name"), "");  // not a blob
  EXPECT_EQ(blobToHex(ds.get(), "Nope"), "");

  // Writing needs edit state; the dataset's error reaches the caller.
  EXPECT_THROW(hexToBlob("0x01", ds.get(), "Photo"), TDbError);

  ds->Edit();
  hexToBlob("0X0a0B", ds.get(), "Photo");
  EXPECT_EQ(ds->FieldByName("Photo").Value(), Variant::fromBytes("\x0a\x0b"));
  hexToBlob("", ds.get(), "Photo");     // no text: unchanged
  hexToBlob("0102", ds.get(), "Name");  // not a blob: unchanged
  EXPECT_EQ(ds->FieldByName("Photo").Value(), Variant::fromBytes("\x0a\x0b"));
  EXPECT_EQ(ds->FieldByName("Name").Value(), Variant("Alpha"));
  ds->Post();
  EXPECT_EQ(t.stored("select Photo from Item where Id=1"), Variant::fromBytes("\x0a\x0b"));

  auto nulls = row(2);
  EXPECT_EQ(blobToHex(nulls.get(), "Photo"), "");
}

}  // namespace
}  // namespace quorvel
