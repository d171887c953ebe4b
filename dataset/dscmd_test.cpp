/*
 * Tests dsCmd against TTestDb, whose Item table starts with two rows (Alpha, Beta) and whose Empty
 * table has none. The dialog hooks record every dialog shown and reply with a preset answer, and
 * the message log catches what is asked when no hook is set. TearDown clears both so later tests
 * start without them. DsCmdPolicyTest prepares a pending edit that the database refuses, which
 * lets each error policy be checked afterwards.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/DBMod.h"
#include "dataset/testdb.h"
#include "platform/db/dberror.h"
#include "util/dialogs.h"

namespace quorvel {
namespace {

// Records what the dialogs were asked and answers with answer.
struct TDialogLog {
  // One dialog as it was requested: its text, its kind and its buttons.
  struct TShown {
    std::string text;
    TMsgDlgType kind;
    TMsgDlgButtons buttons;
  };
  std::vector<TShown> shown;
  std::vector<std::string> logged;
};

class DsCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lines that the dialog layer writes when no dialog hook answers.
    setMessageLog([this](const std::string& line) { dialogs.logged.push_back(line); });
  }
  void TearDown() override {
    setDialogHooks({});
    setMessageLog({});
  }

  // From here on, every dialog is recorded and answered with result.
  void answer(TModalResult result) {
    setDialogHooks(
        {[this, result](const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) {
           dialogs.shown.push_back({text, kind, buttons});
           return result;
         },
         {}});
  }

  // Reads the row count from the stored table, not from an open dataset.
  int64_t count(const std::string& table) {
    return t.stored("select count(*) from " + table).asInt();
  }

  TTestDb t;
  TDialogLog dialogs;
};

TEST_F(DsCmdTest, EditRule) {
  struct TCase {
    const char* sql;
    const char* cmd;
    bool result;
    TDataSetState state;
  };
  // Item has a key and records. Empty has a key and no records. "select Name from Item" has no key
  // and so cannot be modified.
  const TCase cases[] = {
      {"select * from Item", "edit", true, TDataSetState::Edit},
      {"select * from Item", "EDIT", true, TDataSetState::Edit},
      {"select * from Item", "update", true, TDataSetState::Edit},
      {"select * from Item", "editadd", true, TDataSetState::Edit},  // records: edit, not add
      {"select * from Item", "editnew", true, TDataSetState::Edit},
      {"select * from Empty", "edit", false, TDataSetState::Browse},
      {"select * from Empty", "update", false, TDataSetState::Browse},
      {"select * from Empty", "editadd", true, TDataSetState::Insert},
      {"select * from Empty", "EditNew", true, TDataSetState::Insert},
      {"select Name from Item", "edit", false, TDataSetState::Browse},  // no key: read-only
      {"select Name from Item", "editnew", false, TDataSetState::Browse},
  };
  for (const TCase& c : cases) {
    auto ds = t.open(c.sql);
    EXPECT_EQ(dsCmd(ds.get(), c.cmd, 0), c.result) << c.sql << " " << c.cmd;
    EXPECT_EQ(ds->State(), c.state) << c.sql << " " << c.cmd;
  }
}

// A pending insert counts as editing: edit returns true and keeps the typed value.
TEST_F(DsCmdTest, EditKeepsAnEditInProgress) {
  auto ds = t.open("select * from Empty");
  ASSERT_TRUE(dsCmd(ds.get(), "app", 0));
  ds->FieldByName("Name").setAsString("new");
  EXPECT_TRUE(dsCmd(ds.get(), "edit", 0));
  EXPECT_EQ(ds->State(), TDataSetState::Insert);
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "new");
}

TEST_F(DsCmdTest, NothingToRun) {
  auto ds = t.open("select * from Item");
  EXPECT_FALSE(dsCmd(ds.get(), "jump", 0));
  EXPECT_FALSE(dsCmd(ds.get(), "", 0));
  // Policy 2 would rethrow, yet a null dataset returns false before anything runs.
  EXPECT_FALSE(dsCmd(nullptr, "open", 2));
  EXPECT_EQ(ds->State(), TDataSetState::Browse);
  EXPECT_EQ(ds->RecNo(), 1);
}

TEST_F(DsCmdTest, ClosedDatasetRunsOnlyTheOpeningCommands) {
  auto ds = t.open("select * from Item order by Id");
  ds->Close();
  // Policy 2 shows that nothing is thrown either; these commands are simply not run while closed.
  for (const char* cmd : {"next", "edit", "app", "post", "del1", "refresh", "cancel"})
    EXPECT_FALSE(dsCmd(ds.get(), cmd, 2)) << cmd;
  EXPECT_FALSE(ds->Active());
  EXPECT_TRUE(dsCmd(ds.get(), "open", 0));
  EXPECT_TRUE(ds->Active());
  // Opening an open dataset still reports true, because the result is Active().
  EXPECT_TRUE(dsCmd(ds.get(), "open", 0));  // already open
}

TEST_F(DsCmdTest, Navigation) {
  t.db.exec("insert into Item (Name) values ('Gamma')");
  auto ds = t.open("select * from Item order by Id");
  struct TStep {
    const char* cmd;
    bool result;
    int recNo;
  };
  // Three rows after the insert. A move returns true only when it leaves the cursor on a record: a
  // third "next" reaches the end mark with RecNo still 3, and "last" there answers false because
  // Eof is already set.
  const TStep steps[] = {
      {"first", false, 1},  // just opened: at the beginning mark
      {"prior", false, 1}, {"next", true, 2},  {"Next", true, 3},
      {"next", false, 3},                       // moves onto the end mark
      {"next", false, 3},  {"last", false, 3},  // at the end mark already
      {"prior", true, 2},  {"first", true, 1}, {"first", false, 1},
      {"last", true, 3},   {"prior", true, 2}, {"prior", true, 1},
      {"prior", false, 1},  // moves onto the beginning mark
  };
  for (const TStep& s : steps) {
    EXPECT_EQ(dsCmd(ds.get(), s.cmd, 0), s.result) << s.cmd << " towards " << s.recNo;
    EXPECT_EQ(ds->RecNo(), s.recNo) << s.cmd;
  }
}

TEST_F(DsCmdTest, AddingRecords) {
  // Every alias reaches Insert or Append, and both end in Insert state. The read-only dataset
  // refuses each one through CanModify.
  for (const char* cmd : {"app", "add", "append", "new", "neu", "ins", "insert", "INS"}) {
    auto ds = t.open("select * from Item");
    EXPECT_TRUE(dsCmd(ds.get(), cmd, 0)) << cmd;
    EXPECT_EQ(ds->State(), TDataSetState::Insert) << cmd;
    auto readOnly = t.open("select Name from Item");
    EXPECT_FALSE(dsCmd(readOnly.get(), cmd, 0)) << cmd;
    EXPECT_EQ(readOnly->State(), TDataSetState::Browse) << cmd;
  }
}

TEST_F(DsCmdTest, PostAndPostx) {
  auto ds = t.open("select * from Item order by Id");
  // Nothing is pending, so "post" reports true while "postx" reports false.
  EXPECT_TRUE(dsCmd(ds.get(), "post", 0));    // nothing pending
  EXPECT_FALSE(dsCmd(ds.get(), "postx", 0));  // nothing saved

  ASSERT_TRUE(dsCmd(ds.get(), "edit", 0));
  // Edit state alone is enough for postx, even with no field changed.
  EXPECT_TRUE(dsCmd(ds.get(), "postx", 0));  // edit state, even unchanged
  EXPECT_EQ(ds->State(), TDataSetState::Browse);

  ASSERT_TRUE(dsCmd(ds.get(), "edit", 0));
  ds->FieldByName("Qty").setAsInteger(8);
  EXPECT_TRUE(dsCmd(ds.get(), "post", 0));
  EXPECT_EQ(t.stored("select Qty from Item where Id=1"), Variant(8));

  ASSERT_TRUE(dsCmd(ds.get(), "app", 0));
  EXPECT_FALSE(dsCmd(ds.get(), "postx", 0));  // insert state without changes is not saved
  EXPECT_EQ(ds->State(), TDataSetState::Insert);
  ds->FieldByName("Name").setAsString("Gamma");
  EXPECT_TRUE(dsCmd(ds.get(), "postx", 0));
  // Item had 2 rows; the posted insert makes 3.
  EXPECT_EQ(count("Item"), 3);
}

TEST_F(DsCmdTest, CancelDiscards) {
  auto ds = t.open("select * from Item order by Id");
  ASSERT_TRUE(dsCmd(ds.get(), "edit", 0));
  ds->FieldByName("Qty").setAsInteger(8);
  EXPECT_TRUE(dsCmd(ds.get(), "cancel", 0));
  EXPECT_EQ(ds->State(), TDataSetState::Browse);
  // 7 is row 1's stored Qty. Cancel restored it after the change to 8.
  EXPECT_EQ(ds->FieldByName("Qty").Value(), Variant(7));
  EXPECT_TRUE(dsCmd(ds.get(), "cancel", 0));  // nothing pending
}

TEST_F(DsCmdTest, DeleteAsksFirst) {
  auto ds = t.open("select * from Item order by Id");
  answer(TModalResult::No);
  EXPECT_FALSE(dsCmd(ds.get(), "del", 0));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "Datensatz löschen?");
  EXPECT_EQ(dialogs.shown[0].kind, TMsgDlgType::Confirmation);
  // del asks as a confirmation with Yes and No buttons; answering No leaves both the dataset and
  // the table at 2 rows.
  EXPECT_EQ(dialogs.shown[0].buttons, TMsgDlgButtons(mbYes | mbNo));
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(count("Item"), 2);

  answer(TModalResult::Yes);
  EXPECT_TRUE(dsCmd(ds.get(), "del", 0));
  EXPECT_EQ(ds->RecordCount(), 1);
  // The first row, Alpha, was current and was deleted; Beta remains.
  EXPECT_EQ(t.stored("select Name from Item"), Variant("Beta"));
}

// With no dialog hook the question is only logged and counts as No, so nothing is deleted.
TEST_F(DsCmdTest, DeleteWithoutDialogsIsAnsweredNo) {
  auto ds = t.open("select * from Item");
  EXPECT_FALSE(dsCmd(ds.get(), "del", 0));
  EXPECT_EQ(count("Item"), 2);
  EXPECT_EQ(dialogs.logged, (std::vector<std::string>{"Bestätigen: Datensatz löschen?"}));
}

TEST_F(DsCmdTest, DeleteWithoutAsking) {
  answer(TModalResult::No);
  auto ds = t.open("select * from Item order by Id");
  // del1 deletes without asking, even though the hook would answer No.
  EXPECT_TRUE(dsCmd(ds.get(), "del1", 0));
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(count("Item"), 1);

  auto empty = t.open("select * from Empty");
  EXPECT_FALSE(dsCmd(empty.get(), "del1", 2));
  EXPECT_FALSE(dsCmd(empty.get(), "del", 2));
  auto readOnly = t.open("select Name from Item");
  EXPECT_FALSE(dsCmd(readOnly.get(), "del1", 2));
  EXPECT_FALSE(dsCmd(readOnly.get(), "del", 2));
  EXPECT_TRUE(dialogs.shown.empty());  // nothing to delete: nothing asked
  EXPECT_EQ(count("Item"), 1);
}

// Each test starts with ds in Edit state holding Qty -1, which the CHECK constraint rejects on
// Post.
class DsCmdPolicyTest : public DsCmdTest {
 protected:
  void SetUp() override {
    DsCmdTest::SetUp();
    t.db.exec(
        "create table Stock (Id INTEGER PRIMARY KEY AUTOINCREMENT, Qty INTEGER CHECK (Qty >= 0));"
        "insert into Stock (Qty) values (5)");
    ds = t.open("select * from Stock");
    ds->Edit();
    ds->FieldByName("Qty").setAsInteger(-1);  // the database refuses it
    // A second dataset makes the same failing save, so expected is the database's own message for
    // comparison.
    expected = saveError();
    ASSERT_FALSE(expected.empty());
  }

  // The message the database gives for the same save.
  std::string saveError() {
    auto other = t.open("select * from Stock");
    other->Edit();
    other->FieldByName("Qty").setAsInteger(-1);
    try {
      other->Post();
    } catch (const TDbError& e) {
      return e.what();
    }
    return {};
  }

  std::unique_ptr<TDataSet> ds;
  std::string expected;
};

// Policy 0 returns false and leaves the refused edit pending, and no dialog appears.
TEST_F(DsCmdPolicyTest, NothingMoreKeepsThePendingChanges) {
  answer(TModalResult::OK);
  EXPECT_FALSE(dsCmd(ds.get(), "post", 0));
  EXPECT_EQ(ds->State(), TDataSetState::Edit);
  EXPECT_EQ(ds->FieldByName("Qty").Value(), Variant(-1));
  EXPECT_TRUE(dialogs.shown.empty());
}

// Policy -1 cancels, so both the dataset and the table show the old 5.
TEST_F(DsCmdPolicyTest, DiscardCancelsThePendingChanges) {
  EXPECT_FALSE(dsCmd(ds.get(), "post", -1));
  EXPECT_EQ(ds->State(), TDataSetState::Browse);
  EXPECT_FALSE(ds->Modified());
  EXPECT_EQ(ds->FieldByName("Qty").Value(), Variant(5));
  EXPECT_EQ(t.stored("select Qty from Stock"), Variant(5));
}

// Policy 1 shows the caught message as an error dialog with a single OK button.
TEST_F(DsCmdPolicyTest, MessageShowsTheError) {
  answer(TModalResult::OK);
  EXPECT_FALSE(dsCmd(ds.get(), "postx", 1));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, expected);
  EXPECT_EQ(dialogs.shown[0].kind, TMsgDlgType::Error);
  EXPECT_EQ(dialogs.shown[0].buttons, TMsgDlgButtons(mbOK));
}

// Policy 2 raises std::runtime_error with the database message. The row keeps 5.
TEST_F(DsCmdPolicyTest, RaiseCarriesTheDatabaseMessage) {
  try {
    dsCmd(ds.get(), "post", 2);
    FAIL() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), expected);
  }
  EXPECT_EQ(t.stored("select Qty from Stock"), Variant(5));
}

// The dataset layer rejects a NOT NULL violation before the database sees it. That error follows
// the policy too.
TEST_F(DsCmdPolicyTest, LayerErrorsToo) {
  ds->Cancel();
  auto item = t.open("select * from Item");
  item->Edit();
  item->FieldByName("Name").Clear();  // NOT NULL, checked before the database sees it
  answer(TModalResult::OK);
  EXPECT_FALSE(dsCmd(item.get(), "post", 1));
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].text, "Field 'Name' must have a value");
}

// Row 2 changes in the file behind the dataset's back; which record is current afterwards?
TEST_F(DsCmdTest, ReopeningAndRefreshing) {
  struct TCase {
    const char* cmd;
    int recNo;
  };
  const TCase cases[] = {
      {"refresh", 2}, {"refreshx", 2}, {"apost", 2}, {"APOST", 2}, {"reopenx", 2}, {"reopen", 1},
  };
  for (const TCase& c : cases) {
    t.db.exec("update Item set Qty=1 where Id=2");
    auto ds = t.open("select * from Item order by Id");
    ds->Next();
    t.db.exec("update Item set Qty=42 where Id=2");
    EXPECT_TRUE(dsCmd(ds.get(), c.cmd, 2)) << c.cmd;
    EXPECT_EQ(ds->RecNo(), c.recNo) << c.cmd;
    // Whatever the command, row 2 must show 42, meaning it was read again.
    ds->setRecNo(2);
    EXPECT_EQ(ds->FieldByName("Qty").Value(), Variant(42)) << c.cmd;  // read again
  }
}

// The last record, Id 2, is deleted before reopening. The bookmark is invalid, so the dataset
// stays open on record 1.
TEST_F(DsCmdTest, ReopenxOnAShorterResultStaysOpen) {
  auto ds = t.open("select * from Item order by Id");
  ds->Last();
  t.db.exec("delete from Item where Id=2");
  EXPECT_TRUE(dsCmd(ds.get(), "reopenx", 2));
  EXPECT_EQ(ds->RecNo(), 1);
}

}  // namespace
}  // namespace quorvel
