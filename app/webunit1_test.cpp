/*
 * Tests TWebUnit through the TAppTest fixture, which supplies the module wu, the server ws, the
 * table editor wd, the folder dir, exec on the database file and the captured log. The tests cover
 * where settings put the database and what opening fills into wd.Vars and wd.Tables. They also
 * cover the option lists with TabRefresh, nextId, and a lookup query that stays busy. Further
 * tests check how dbOpen fails and how it keeps concurrent openers to one open call, then the idle
 * close and Start with Stop. Time-dependent code is driven by replacing wu->Clock, and a wrapping
 * connection holds an open call at a gate.
 */
#include "app/webunit1.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/test_app.h"
#include "util/files.h"

namespace quorvel::test {
namespace {

using WebUnitTest = TAppTest;

// ---- settings and module creation -------------------------------------------------------------

TEST_F(WebUnitTest, WithoutSettingsTheDatabaseLiesInTheHomeFolder) {
  EXPECT_EQ(wu->SysPath, AppPath);
  EXPECT_EQ(wu->DataBase, dir / "brenvolaxis.db");
  EXPECT_EQ(TWebUnit::Ini("Port"), "");
  // With w false and no such key, Ini returns the default it was given unchanged.
  EXPECT_EQ(TWebUnit::Ini("DbPassword", "Lvo2Quarn"), "Lvo2Quarn");
}

// Each case builds a second module because the constructor computes SysPath and DataBase once; wu
// was built before the setting and keeps its own values.
TEST_F(WebUnitTest, SysPathMovesTheDatabase) {
  struct Case {
    const char* setting;
    std::string expected;
  };
  const Case cases[] = {
      {"*path*data", dir / "data/brenvolaxis.db"},  // placeholder for the home folder
      {"/srv/quorvel/", "/srv/quorvel/brenvolaxis.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    TWebUnit::Ini("SysPath", c.setting, true);
    TWebUnit other(ws, wd);
    EXPECT_EQ(other.DataBase, c.expected);
    EXPECT_EQ(TWebUnit::dbFileName(), c.expected);
  }
}

TEST_F(WebUnitTest, IniWritesSectionQuorvelOfTheSettingsFile) {
  // A write returns empty text; reading back with "port" shows that keys match in any case.
  EXPECT_EQ(TWebUnit::Ini("Port", "8081", true), "");
  EXPECT_EQ(TWebUnit::Ini("port"), "8081");  // keys ignore case
  const std::string text = TTempDir::read(dir / "quorvel.ini");
  EXPECT_NE(text.find("[Quorvel]"), std::string::npos);
  EXPECT_NE(text.find("Port=8081"), std::string::npos);
}

// ---- opening: table list, view settings, option lists ----------------------------------------

TEST_F(WebUnitTest, OpeningSetsTheViewSettings) {
  // A null wr means there is no request for failures to be reported to.
  ASSERT_TRUE(wu->dbOpen(nullptr));
  const std::pair<const char*, const char*> expected[] = {
      {"DbDialect", "acc"},
      {"Company.vis", "-Header"},
      {"Journal.ListFields", "Date,TimeIn,TimeOut,Time,Total"},
      {"Journal.InputFields", "Date,TimeIn,TimeOut,Time,Text,Customer,Project,Activity,Type"},
      {"Journal.ro", "Date,Total"},
      {"Journal.vis", "-*,Date,TimeIn,TimeOut,Time,Total,Text,Customer,Project,Activity,Type"},
      {"Journal.Type.opt",
       "X=automatisch\r\nN=Normalzeit (N)\r\n1=Nachtzeit (1)\r\n2=Feiertag (2)\r\nV=Ferien "
       "(V)\r\nP=Pikett (P)"},
      {"Project.vis", "-TargetTime"},
      {"attr", "Active.bool"},
      {"Book.Type.opt",
       "S=Soll (S)\r\nI=Ist (I)\r\nN=Normalzeit (N)\r\n1=Nachtzeit (1)\r\n2=Feiertag "
       "(2)\r\nV=Ferien (V)\r\nP=Pikett (P)"},
      {"Address.order", "Company,Name,Firstname"},
  };
  // The streamed name labels a failing comparison, which would otherwise show only the two values.
  for (const auto& [name, value] : expected) EXPECT_EQ(wd.Vars.value(name), value) << name;
  // The project table's field list leaves out the target time; the others stay whole.
  EXPECT_EQ(wd.Tables.value("Project"), "Code,Text,Customer,Active,");
  EXPECT_EQ(wd.Tables.value("Activity"), "Code,Text,Active,");
  EXPECT_EQ(logged("#DB open").size(), 1u);
  EXPECT_TRUE(wu->TimerEnabled);
}

TEST_F(WebUnitTest, TheTablesListFollowsTheCatalogue) {
  // The fixture's file is replaced by one holding only tables A and B; the helper connection is
  // closed before dbOpen reads the file.
  std::filesystem::remove(dir / "brenvolaxis.db");
  {
    TSqliteConnection db(1);
    db.open(dir / "brenvolaxis.db", true);
    db.exec("create table A ([Id] integer primary key, [X] text)");
    db.exec("create table B ([Code] text primary key)");
    db.close();
  }
  ASSERT_TRUE(wu->dbOpen(nullptr));  // no Project or Activity: no option lists, no error
  // "@" lists the table names, "A#" gives the key column of A, and "A" lists its columns; each
  // name ends in a comma and each line in CRLF.
  EXPECT_EQ(wd.Tables.text(), "@=A,B,\r\nA#=Id\r\nA=Id,X,\r\nB#=Code\r\nB=Code,\r\n");
  EXPECT_EQ(wd.Vars.value("Journal.Project.opt"), "");
}

TEST_F(WebUnitTest, OptionListsAreOrderedByText) {
  exec("insert into [Project] ([Code], [Text], [TargetTime]) values ('P2', 'Beta', 1)");
  exec("insert into [Project] ([Code], [Text]) values ('P1', 'Alpha')");
  exec("insert into [Activity] ([Code], [Text]) values ('A1', 'two' || char(13, 10) || 'lines')");
  ASSERT_TRUE(wu->dbOpen(nullptr));
  // The entries are Code=Text sorted by Text, so Alpha comes first although it was inserted
  // second; TargetTime does not appear. The line break inside an Activity text becomes "|", so
  // each entry stays one line.
  EXPECT_EQ(wd.Vars.value("Journal.Project.opt"), "P1=Alpha\r\nP2=Beta");
  EXPECT_EQ(wd.Vars.value("Journal.Activity.opt"), "A1=two|lines");

  // A change made while open shows after TabRefresh of that table, named in any case.
  exec("insert into [Project] ([Code], [Text]) values ('P0', 'Gamma')");
  wu->TabRefresh("Activity");
  // Refreshing Activity leaves the Project list alone, so P0 only appears after the Project
  // refresh, sorted after Beta.
  EXPECT_EQ(wd.Vars.value("Journal.Project.opt"), "P1=Alpha\r\nP2=Beta");
  wu->TabRefresh("PROJECT");
  EXPECT_EQ(wd.Vars.value("Journal.Project.opt"), "P1=Alpha\r\nP2=Beta\r\nP0=Gamma");
  wu->TabRefresh("Person");  // not an option table: nothing happens
  EXPECT_EQ(wd.Vars.value("Journal.Person.opt"), "");
}

TEST_F(WebUnitTest, NextIdFollowsTheLargestId) {
  ASSERT_TRUE(wu->dbOpen(nullptr));
  EXPECT_EQ(wu->nextId("Journal"), 1);  // empty table
  exec("insert into [Journal] ([Id], [Person]) values (1, 'admin'), (7, 'admin')");
  // The result is max(Id) + 1, so the gap between 1 and 7 is not reused.
  EXPECT_EQ(wu->nextId("Journal"), 8);
}

TEST_F(WebUnitTest, ABusyLookupQueryGivesUp) {
  exec("insert into [Project] ([Code], [Text]) values ('P1', 'Alpha')");
  ASSERT_TRUE(wu->dbOpen(nullptr));
  exec("insert into [Project] ([Code], [Text]) values ('P2', 'Beta')");
  // The test thread holds aQuery until the test ends, so both calls wait their 2.1 s in parallel
  // and then give up.
  std::unique_lock<std::timed_mutex> busy(wu->aQuery);
  auto id = std::async(std::launch::async, [&] { return wu->nextId("Journal"); });
  auto refresh = std::async(std::launch::async, [&] { wu->TabRefresh("Project"); });
  // A busy lookup query makes nextId return 0; TabRefresh leaves the list without P2, which was
  // added after opening.
  EXPECT_EQ(id.get(), 0);
  refresh.get();
  EXPECT_EQ(wd.Vars.value("Journal.Project.opt"), "P1=Alpha");  // left as it was
}

// ---- dbOpen failures and concurrency ----------------------------------------------------------

TEST_F(WebUnitTest, AMissingDatabaseIsReportedToTheRequest) {
  std::filesystem::remove(dir / "brenvolaxis.db");
  EXPECT_FALSE(wu->dbOpen(nullptr));
  THttpRequest req = makeRequest("/");
  THttpResponse res;
  TWebRes wr(req, res, ws);
  wr.vars = ws.vars;
  // With wr given, the failure goes into wr.Err and the page is sent. dbLock is released
  // afterwards so that a later call can try again.
  EXPECT_FALSE(wu->dbOpen(&wr));
  EXPECT_EQ(wr.Err, "Error: DB not found");
  EXPECT_TRUE(wr.Sended);
  EXPECT_NE(res.body.find("Error: DB not found"), std::string::npos);
  EXPECT_FALSE(wu->dbLock);
}

TEST_F(WebUnitTest, AnOpeningThatNeverEndsReportsLocked) {
  // No thread ever clears the flag, so dbOpen waits out its limit, reports "Error: DB locked" and
  // sends the page without opening.
  wu->dbLock = true;  // another thread is opening and does not finish within seven seconds
  THttpRequest req = makeRequest("/");
  THttpResponse res;
  TWebRes wr(req, res, ws);
  EXPECT_FALSE(wu->dbOpen(&wr));
  EXPECT_EQ(wr.Err, "Error: DB locked");
  EXPECT_TRUE(wr.Sended);
  EXPECT_FALSE(wu->ADOConnection->connected());
}

// A connection whose open waits at a gate, so that a second thread arrives while the first
// one is still opening.
class TGatedConnection : public TDbConnection {
 public:
  explicit TGatedConnection(std::unique_ptr<TDbConnection> inner) : inner_(std::move(inner)) {}
  // Counts the call and signals entered, so the test knows the opener now holds dbLock. It then
  // blocks until the test sets release.
  void open(const std::string& target, bool create) override {
    ++opens;
    entered.set_value();
    gate.wait();
    inner_->open(target, create);
  }
  void close() override { inner_->close(); }
  bool connected() const override {
    // The count lets the test see that a second dbOpen has checked the connection while the first
    // is still inside open.
    ++connectedCalls;
    return inner_->connected();
  }
  std::vector<std::string> tables() override { return inner_->tables(); }
  std::vector<TColumnDef> columns(const std::string& t) override { return inner_->columns(t); }
  TResult select(const std::string& sql, const TParams& p) override { return inner_->select(sql, p); }
  int64_t exec(const std::string& sql, const TParams& p) override { return inner_->exec(sql, p); }
  int64_t lastInsertId() const override { return inner_->lastInsertId(); }

  std::atomic<int> opens{0};
  mutable std::atomic<int> connectedCalls{0};
  std::promise<void> entered;
  std::promise<void> release;
  // release is declared before gate, so it exists when gate takes its future; the shared future
  // lets gate be waited on by any thread.
  std::shared_future<void> gate = release.get_future().share();

 private:
  std::unique_ptr<TDbConnection> inner_;
};

TEST_F(WebUnitTest, TwoRequestsFindingTheDatabaseClosedOpenItOnce) {
  auto gated = std::make_unique<TGatedConnection>(std::move(wu->ADOConnection));
  TGatedConnection& conn = *gated;
  wu->ADOConnection = std::move(gated);

  auto first = std::async(std::launch::async, [&] { return wu->dbOpen(nullptr); });
  conn.entered.get_future().wait();  // the first holds dbLock inside open
  const int before = conn.connectedCalls;
  auto second = std::async(std::launch::async, [&] { return wu->dbOpen(nullptr); });
  while (conn.connectedCalls == before) std::this_thread::yield();  // the second has looked
  conn.release.set_value();

  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  // The second caller waits for the first instead of opening again, so there is exactly one open
  // call and one log line.
  EXPECT_EQ(conn.opens, 1);
  EXPECT_EQ(logged("#DB open").size(), 1u);
  EXPECT_FALSE(wu->dbLock);
}

// ---- idle close -------------------------------------------------------------------------------

TEST_F(WebUnitTest, TheIdleCheckClosesAfterTenMinutes) {
  // The limit is 0.007 days, about 10.08 minutes. Only an idle time above it closes: 0.006 and
  // 0.007 keep the connection open, and 0.008 closes it.
  const TDateTime last = 46000.5;
  struct Case {
    const char* note;
    double idleDays;
    bool open;
  };
  const Case cases[] = {
      {"a request nine minutes ago", 0.006, true},
      {"exactly at the limit", 0.007, true},
      {"a request twelve minutes ago", 0.008, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Each case opens again in case an earlier one closed, and clears the log so that only its own
    // "#DB close" is counted.
    ASSERT_TRUE(wu->dbOpen(nullptr));
    log.clear();
    ws.LastTime = last;
    wu->Clock = [&] { return last + c.idleDays; };
    wu->TimerTimer();
    EXPECT_EQ(wu->ADOConnection->connected(), c.open);
    EXPECT_EQ(wu->TimerEnabled.load(), c.open);
    EXPECT_EQ(logged("#DB close").size(), c.open ? 0u : 1u);
  }
  // Closed already: nothing to do, nothing logged.
  log.clear();
  // With the connection closed the check does nothing and logs nothing.
  wu->TimerTimer();
  EXPECT_TRUE(log.lines().empty());
}

// ---- start and stop ---------------------------------------------------------------------------

TEST_F(WebUnitTest, StartLoadsTheDefaultsAndOpensTheDatabase) {
  // Clearing vars shows that H1Title and version come from Start's own loading.
  ws.vars.clear();
  ASSERT_TRUE(wu->Start());  // no Port setting: port 0, so the system picks a free one
  EXPECT_TRUE(ws.Active());
  EXPECT_EQ(ws.vars.value("H1Title"), "Brenvolaxis");
  // rfind at position 0 checks only that the version starts with "v ".
  EXPECT_EQ(ws.vars.value("version").rfind("v ", 0), 0u);
  EXPECT_EQ(ws.lang.value("Date"), "Datum");
  EXPECT_TRUE(wu->ADOConnection->connected());
  EXPECT_FALSE(wu->Stop());
  EXPECT_FALSE(ws.Active());
  EXPECT_FALSE(wu->ADOConnection->connected());
  EXPECT_EQ(logged("#DB close").size(), 1u);
}

TEST_F(WebUnitTest, StartWithoutDatabaseStopsTheServerAgain) {
  std::filesystem::remove(dir / "brenvolaxis.db");
  // The database fails to open, so Start logs the error once, stops the server again and returns
  // false.
  EXPECT_FALSE(wu->Start());
  EXPECT_FALSE(ws.Active());
  EXPECT_EQ(logged("#Error: DB open").size(), 1u);
}

}  // namespace
}  // namespace quorvel::test
