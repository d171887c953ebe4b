/*
 * Tests for the booking page and its posting hook. BookingTest sets the clock to 10:30 on
 * 15.03.2024 through wu->Clock and adds anna, with a five-day lookback, and bert, with none. It
 * reads Journal rows back through its own SQLite connection. BeforePostTest builds a TWebRes and a
 * TWebDs by hand on an open Journal dataset, so journalBeforePost can be called directly on
 * appended or edited rows. The page tests run through get and post as a logged-in user. They check
 * the stored rows, the list markup, the day navigation, the limit to the user's own rows, and
 * distinct Ids under concurrent inserts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/test_app.h"
#include "app/varunitx.h"
#include "platform/db/dataset.h"
#include "tableedit/WebDb1.h"
#include "util/dateformat.h"
#include "util/numbers.h"

namespace quorvel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Copies of the markup of the page's two buttons; a change there has to be made here as well.
const char kStart[] =
    "<input class=\"btn button\" type=\"submit\" name=\"btStart\" value=\"Time start\">";
const char kEnd[] =
    "<input class=\"btn button\" type=\"submit\" name=\"btEnd\" value=\"Time end\">";
// The table editor's message when a key selects no row.
const char kNotFound[] = "Datensatz nicht gefunden";

class BookingTest : public TAppTest {
 protected:
  BookingTest() {
    TDateTime d = 0, t = 0;
    tryEncodeDate(2024, 3, 15, d);
    tryEncodeTime(10, 30, 0, 0, t);
    today = d;
    // today holds the date part only, so the clock reads 10:30 on that day.
    wu->Clock = [this] { return today + 10.5 / 24; };
    // anna's access text carries TD5, so she may look back five days; bert's has no TD part.
    addPerson("anna", "pw", "user,TD5,");
    addPerson("bert", "pw", "user,");
  }

  // A Journal row; a negative hours value stands for null.
  void addRow(int id, const std::string& person, TDateTime day, double in, double out, double time,
              double total) {
    // A null Variant leaves TimeIn, TimeOut or Time empty, as in an open booking.
    auto hours = [](double h) { return h < 0 ? Variant() : Variant(h); };
    // Date is stored as the first ten characters of the ISO text, the date without the time.
    exec(
        "insert into [Journal] ([Id], [Person], [Date], [TimeIn], [TimeOut], [Time], [Total]) "
        "values (?, ?, ?, ?, ?, ?, ?)",
        {Variant(id), Variant(person), Variant(isoText(day).substr(0, 10)), hours(in), hours(out),
         hours(time), hours(total)});
  }
  // Reads through a second connection on the database file, so the test sees what was stored, not
  // what a page showed.
  TResult row(int id) {
    TSqliteConnection db(1);
    db.open(dir / "brenvolaxis.db");
    return db.select(
        "select [Person], [Date], [TimeIn], [TimeOut], [Time], [Total], [Type], [Status] "
        "from [Journal] where [Id] = ?",
        {Variant(id)});
  }
  // where is pasted into the SQL as it stands.
  int count(const std::string& where = "1=1") {
    TSqliteConnection db(1);
    db.open(dir / "brenvolaxis.db");
    return static_cast<int>(
        db.select("select count(*) from [Journal] where " + where).rows[0][0].asInt());
  }

  TDateTime today = 0;
};

// ---- the posting hook, on a dataset of the booking page -----------------------------------

class BeforePostTest : public BookingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wu->dbOpen(nullptr));
    {
      std::lock_guard<std::recursive_mutex> lk(session->lock);
      session->content.setValue("uid", "anna");
      // The session names anna and a shown day two days back, so the insert branch of the hook has
      // known values to copy.
      session->content.setValue("buchdate", numText(today - 2));
    }
    req = makeRequest("/", 8080, "POST", "tab=Journal", "application/x-www-form-urlencoded");
    req.session = session;
    wr = std::make_unique<TWebRes>(req, res, ws);
    ds = std::make_unique<TWebDs>(*wr, wd);
    ds->ReadInput();
    q = std::make_unique<TDataSet>(*wu->ADOConnection);
    ds->Ds = q.get();
    // Opens the Journal dataset so rows can be appended, then adds the hours handlers as DBTime
    // does.
    ds->openSQL("");
    TWebUnit::setFunc(*q, "TimeIn,TimeOut,Time,Total");
  }
  void set(const char* f, const std::string& text) {
    // Empty text leaves the field as Append or Edit left it, like a blank form field.
    if (!text.empty()) q->FieldByName(f).setText(text);
  }

  THttpRequest req;
  THttpResponse res;
  std::unique_ptr<TWebRes> wr;
  std::unique_ptr<TWebDs> ds;
  std::unique_ptr<TDataSet> q;
};

TEST_F(BeforePostTest, TotalIsTheSpanPlusTheExtraTime) {
  struct Case {
    const char* in;
    const char* out;
    const char* time;
    double total;
  } const cases[] = {
      {"22:00", "02:00", "", 4},     // across midnight
      {"08:00", "", "01:30", 1.5},   // open booking: only the extra time counts
      {"08:00", "12:15", "", 4.25},  // no extra time
      {"", "", "02:45", 2.75},       // Time only
      {"", "17:00", "", 0},          // an end without a start counts nothing
      {"8.1", "9.2", "", 1.1},       // rounded to six decimals, no float noise
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + "-" + c.out + "+" + c.time);
    // Each case appends a fresh row and cancels it afterwards, so no case sees another.
    q->Append();
    set("TimeIn", c.in);
    set("TimeOut", c.out);
    set("Time", c.time);
    EXPECT_TRUE(wu->journalBeforePost(*ds));
    // An exact comparison works because the hook rounds; in doubles 9.2 - 8.1 is not exactly 1.1.
    EXPECT_EQ(q->FieldByName("Total").AsFloat(), c.total);
    q->Cancel();
  }
}

TEST_F(BeforePostTest, TypeAndStatusGetDefaultsOnlyWhenEmpty) {
  q->Append();
  EXPECT_TRUE(wu->journalBeforePost(*ds));
  EXPECT_EQ(q->FieldByName("Type").AsString(), "X");
  EXPECT_EQ(q->FieldByName("Status").AsInteger(), 0);
  // Status must be a real 0, not a null that happens to read as 0.
  EXPECT_FALSE(q->FieldByName("Status").IsNull());
  q->Cancel();

  q->Append();
  q->FieldByName("Type").setAsString("V");
  q->FieldByName("Status").setAsInteger(2);
  EXPECT_TRUE(wu->journalBeforePost(*ds));
  EXPECT_EQ(q->FieldByName("Type").AsString(), "V");
  EXPECT_EQ(q->FieldByName("Status").AsInteger(), 2);
  q->Cancel();
}

TEST_F(BeforePostTest, ANewRowGetsTheShownDayTheUserAndTheNextId) {
  // bert's row 41 holds the highest Id, so the new row gets 42 even though it is anna's. Every
  // value set before the hook is replaced.
  addRow(41, "bert", today, 8, 9, -1, 1);
  q->Append();
  q->FieldByName("Date").setAsDateTime(today + 30);
  q->FieldByName("Person").setAsString("bert");
  q->FieldByName("Id").setAsInteger(7);
  EXPECT_TRUE(wu->journalBeforePost(*ds));
  // today - 2 is the buchdate written in SetUp.
  EXPECT_EQ(q->FieldByName("Date").AsDateTime(), today - 2);
  EXPECT_EQ(q->FieldByName("Person").AsString(), "anna");
  EXPECT_EQ(q->FieldByName("Id").AsInteger(), 42);
  q->Cancel();
}

TEST_F(BeforePostTest, AChangedRowKeepsItsDayOwnerAndId) {
  // Row 5 is loaded by its key in upd mode. On an edit the hook changes only Total, Type and
  // Status.
  addRow(5, "anna", today - 9, 8, 9, -1, 1);
  ds->KeyVal = "5";
  ds->Cmd = "upd";
  ds->openSQL("*");
  ASSERT_EQ(q->RecordCount(), 1);
  q->Edit();
  set("TimeOut", "10:00");
  EXPECT_TRUE(wu->journalBeforePost(*ds));
  // From 08:00 to 10:00 gives 2.
  EXPECT_EQ(q->FieldByName("Total").AsFloat(), 2);
  EXPECT_EQ(q->FieldByName("Date").AsDateTime(), today - 9);
  EXPECT_EQ(q->FieldByName("Person").AsString(), "anna");
  EXPECT_EQ(q->FieldByName("Id").AsInteger(), 5);
  q->Cancel();
}

TEST_F(BeforePostTest, HoursTextOfTheFields) {
  q->Append();
  set("Time", "0.004");
  set("TimeIn", "8,5");
  q->FieldByName("Total").setAsFloat(0.004);
  EXPECT_EQ(q->FieldByName("Time").DisplayText(), "");        // blank when zero
  EXPECT_EQ(q->FieldByName("Total").DisplayText(), "00:00");  // the total always shows
  EXPECT_EQ(q->FieldByName("TimeIn").DisplayText(), "08:30");
  // The comma form 8,5 is read as 8.5 hours.
  EXPECT_EQ(q->FieldByName("TimeIn").AsFloat(), 8.5);
  q->Cancel();
}

// ---- the page ------------------------------------------------------------------------------

TEST_F(BookingTest, StartSaveEndSave) {
  login("anna", "pw");
  // The start button opens an insert form filled with the clock's 10:30 and the shown day.
  const std::string form = get("/?btStart=Time+start").body;
  EXPECT_THAT(form, HasSubstr("name=\"Fld_TimeIn\" size=\"30\" value=\"10:30\""));
  EXPECT_THAT(form, HasSubstr("name=\"Fld_Date\" size=\"30\" value=\"15.03.2024\""));
  EXPECT_EQ(hidden(form, "act"), "ins");

  // Another user's row with Id 41 makes 42 the expected new Id.
  addRow(41, "bert", today, 8, 9, -1, 1);
  // Whatever the form claims for the day, owner, key and total, the hook decides them.
  std::string page = post("/", formOf(form) +
                                   "&btSin=Speichern&Fld_TimeIn=10:30&Fld_Date=01.01.2020"
                                   "&Fld_Person=bert&Fld_Id=7&Fld_Total=99&Fld_Type=")
                         .body;
  EXPECT_THAT(page, HasSubstr("Datensatz eingef"));
  TResult r = row(42);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(varText(r.rows[0][0]), "anna");
  EXPECT_EQ(varText(r.rows[0][1]), "15.03.2024");
  // TimeIn 10:30 is stored as the number 10.5.
  EXPECT_EQ(varText(r.rows[0][2]), "10.5");
  // Total is 0 despite the posted 99: an open booking with no extra time.
  EXPECT_EQ(varText(r.rows[0][5]), "0");
  // The posted empty Type gets the default X.
  EXPECT_EQ(varText(r.rows[0][6]), "X");
  EXPECT_EQ(varText(r.rows[0][7]), "0");
  // The open row is the day's last: the list offers "Time end" for it.
  EXPECT_THAT(page, HasSubstr(kEnd));
  EXPECT_THAT(page, Not(HasSubstr(kStart)));
  // The list's hidden key points at the open row, which btEnd then updates.
  EXPECT_EQ(hidden(page, "key"), "42");

  wu->Clock = [this] { return today + 12.25 / 24; };
  // Posting the list's own form with btEnd opens that row for update, with TimeOut set to the new
  // clock's 12:15.
  const std::string endForm = post("/", formOf(page) + "&btEnd=Time+end").body;
  EXPECT_THAT(endForm, HasSubstr("name=\"Fld_TimeOut\" size=\"30\" value=\"12:15\""));
  EXPECT_THAT(endForm, HasSubstr("name=\"Fld_TimeIn\" size=\"30\" value=\"10:30\""));
  EXPECT_EQ(hidden(endForm, "act"), "upd");
  page =
      post("/", formOf(endForm) + "&btSup=Speichern&Fld_TimeIn=10:30&Fld_TimeOut=12:15&Fld_Type=N")
          .body;
  EXPECT_THAT(page, HasSubstr("Datensatz ge"));
  r = row(42);
  EXPECT_EQ(varText(r.rows[0][3]), "12.25");
  // 12.25 - 10.5 = 1.75, which the list shows as 01:45.
  EXPECT_EQ(varText(r.rows[0][5]), "1.75");
  EXPECT_EQ(varText(r.rows[0][6]), "N");
  EXPECT_THAT(page, HasSubstr("<h4>Total: 01:45</h4>"));
  EXPECT_THAT(page, HasSubstr(kStart));
  EXPECT_EQ(count("[Person] = 'bert'"), 1);  // bert's row is untouched
}

TEST_F(BookingTest, TheListShowsHoursTextTheTotalAndTheRightButton) {
  login("anna", "pw");
  std::string page = get("/").body;
  EXPECT_THAT(page, HasSubstr("<h4>Total: 00:00</h4>"));  // a day without rows
  EXPECT_THAT(page, HasSubstr(kStart));
  EXPECT_THAT(page, HasSubstr(" 15.03.2024 <a href=\"?cmd=next\">"));

  addRow(1, "anna", today, 8, 12.25, -1, 4.25);
  addRow(2, "bert", today, 8, 18, -1, 10);      // not anna's
  addRow(3, "anna", today - 1, 8, 18, -1, 10);  // not this day
  page = get("/").body;
  EXPECT_THAT(page, HasSubstr("<td class=\"td_n fld_timein\">08:00</td>"));
  EXPECT_THAT(page, HasSubstr("<td class=\"td_n fld_timeout\">12:15</td>"));
  // Time is null in this row and shows as &nbsp;.
  EXPECT_THAT(page, HasSubstr("<td class=\"td_n fld_time\">&nbsp;</td>"));
  EXPECT_THAT(page, HasSubstr("<td class=\"td_n fld_total\">04:15</td>"));
  EXPECT_THAT(page, HasSubstr("<td class=\"td_d fld_date\">15.03.2024</td>"));  // the locale's date
  EXPECT_THAT(page, HasSubstr("<h4>Total: 04:15</h4>"));
  EXPECT_THAT(page, HasSubstr(kStart));
  // bert's row and the row of the day before each total 10 hours; neither shows, so neither
  // counts.
  EXPECT_THAT(page, Not(HasSubstr("10:00")));

  // An open booking with extra time as the day's last row.
  addRow(4, "anna", today, 13, -1, 1.5, 1.5);
  page = get("/").body;
  // 4.25 + 1.5 = 5.75, shown as 05:45.
  EXPECT_THAT(page, HasSubstr("<h4>Total: 05:45</h4>"));
  EXPECT_THAT(page, HasSubstr(kEnd));
  EXPECT_THAT(page, Not(HasSubstr(kStart)));
  // The hidden key points at row 4, the open one, for the end button.
  EXPECT_EQ(hidden(page, "key"), "4");
}

TEST_F(BookingTest, TheLookbackLimitStopsPrior) {
  struct Case {
    const char* user;
    int back;  // days before today after six times "prior"
  } const cases[] = {
      {"anna", 5},   // "TD5," in her access text
      {"bert", 6},   // no limit
      {"admin", 6},  // administrators never have one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // A fresh session for each case, so buchdate starts empty.
    session = store.create("192.0.2.7");
    login(c.user, c.user == std::string("admin") ? "secret" : "pw");
    std::string page;
    // After six steps back anna stops at today - 5, while bert and admin reach today - 6.
    for (int i = 0; i < 6; ++i) page = get("/?cmd=prior").body;
    EXPECT_EQ(sessionValue("buchdate"), numText(today - c.back));
    EXPECT_THAT(page, HasSubstr(" " + dateText(today - c.back) + " <a href=\"?cmd=next\">"));
  }
}

TEST_F(BookingTest, TheShownDayNeverPassesTodayNorTheLimit) {
  login("anna", "pw");
  // Right after login the session already holds today as the shown day.
  EXPECT_EQ(sessionValue("buchdate"), numText(today));
  get("/?cmd=next");
  EXPECT_EQ(sessionValue("buchdate"), numText(today));
  get("/?cmd=prior");
  EXPECT_EQ(sessionValue("buchdate"), numText(today - 1));
  get("/?cmd=next");
  EXPECT_EQ(sessionValue("buchdate"), numText(today));

  // A day kept from before the limit (the clock moved on) is pulled forward on the next page.
  {
    std::lock_guard<std::recursive_mutex> lk(session->lock);
    session->content.setValue("buchdate", numText(today - 40));
  }
  get("/");
  // anna's limit pulls today - 40 forward to today - 5.
  EXPECT_EQ(sessionValue("buchdate"), numText(today - 5));
}

TEST_F(BookingTest, AnotherUsersRowIsNotFoundByItsKey) {
  addRow(7, "bert", today, 8, 9, -1, 1);
  addRow(8, "anna", today, 9, 10, -1, 1);
  login("anna", "pw");
  for (const char* cmd : {"show", "upd", "del"}) {
    SCOPED_TRACE(cmd);
    // show, upd and del with bert's key all find nothing, because every command is limited to
    // anna's rows.
    const std::string page = get(std::string("/?tab=Journal&cmd=") + cmd + "&key=7").body;
    EXPECT_THAT(page, HasSubstr(kNotFound));
    EXPECT_THAT(page, Not(HasSubstr("name=\"Fld_TimeIn\"")));
  }
  // The key with SQL around it selects nothing either.
  EXPECT_THAT(get("/?tab=Journal&cmd=show&key=7%20or%201=1").body, HasSubstr(kNotFound));
  // Neither the del nor the key with SQL around it removed a row.
  EXPECT_EQ(count(), 2);
  // Her own row is there for her.
  const std::string own = get("/?tab=Journal&cmd=upd&key=8").body;
  EXPECT_THAT(own, Not(HasSubstr(kNotFound)));
  EXPECT_THAT(own, HasSubstr("name=\"Fld_TimeIn\" size=\"30\" value=\"09:00\""));
}

TEST_F(BookingTest, AUserNamedWithAQuoteKeepsToHisRows) {
  addPerson("o'hara", "pw", "user,");
  addRow(1, "o'hara", today, 8, 9, -1, 1);
  addRow(2, "anna", today, 9, 10, -1, 1);
  // The quote is URL-encoded in the login form.
  login("o%27hara", "pw");
  EXPECT_THAT(get("/?tab=Journal&cmd=show&key=1").body, Not(HasSubstr(kNotFound)));
  EXPECT_THAT(get("/?tab=Journal&cmd=show&key=2").body, HasSubstr(kNotFound));
  // Only her own one-hour row counts toward the total.
  EXPECT_THAT(get("/").body, HasSubstr("<h4>Total: 01:00</h4>"));
}

TEST_F(BookingTest, TheBookingPageStaysOnTheJournal) {
  login("anna", "pw");
  // DBTime turns a request naming Person into one for Journal, so key admin is looked for among
  // anna's Journal rows and is not found.
  const std::string page = get("/?tab=Person&cmd=show&key=admin").body;
  // Neither of these strings may appear in the answer.
  EXPECT_THAT(page, Not(HasSubstr("21232f297a57a5a743894a0e4a801fc3")));
  EXPECT_THAT(page, Not(HasSubstr("secret")));
  EXPECT_THAT(page, HasSubstr(kNotFound));
}

// Fifty sessions of anna each fetch an insert form first, and then all post their inserts at once.
// With idLock around nextId and the insert, the Ids come out as 1 to 50 with no repeats.
TEST_F(BookingTest, ConcurrentStartsDrawDistinctIds) {
  constexpr int kUsers = 50;
  struct Client {
    std::shared_ptr<THttpSession> session;
    std::string form;
    std::string page;
  };
  std::vector<Client> clients(kUsers);
  // Sends straight to the server's handler with the client's own session and the store, bypassing
  // the fixture's session.
  auto sendAs = [this](Client& c, THttpRequest req) {
    req.session = c.session;
    req.sessions = &store;
    THttpResponse res;
    ws.HttpServerCommandGet(req, res);
    return res.body;
  };
  const char* kForm = "application/x-www-form-urlencoded";
  for (Client& c : clients) {
    c.session = store.create("192.0.2.7");
    sendAs(c, makeRequest("/login/", 8080, "POST", "Uid=anna&Pw=pw", kForm));
    c.form = sendAs(c, makeRequest("/?btStart=Time+start"));
    // Each form must carry a ref field before the threads start posting.
    ASSERT_FALSE(hidden(c.form, "ref").empty());
  }
  std::vector<std::thread> threads;
  for (Client& c : clients)
    threads.emplace_back([&c, &sendAs, kForm] {
      c.page = sendAs(c, makeRequest("/", 8080, "POST",
                                     formOf(c.form) + "&btSin=Speichern&Fld_TimeIn=10:30", kForm));
    });
  for (std::thread& t : threads) t.join();

  for (const Client& c : clients) EXPECT_THAT(c.page, HasSubstr("Datensatz eingef"));
  TSqliteConnection db(1);
  db.open(dir / "brenvolaxis.db");
  const TResult r = db.select("select [Id] from [Journal] order by [Id]");
  // A set of the Ids: any duplicate would make it smaller than the row count.
  std::set<int64_t> ids;
  for (const auto& row : r.rows) ids.insert(row[0].asInt());
  EXPECT_EQ(r.rows.size(), static_cast<size_t>(kUsers));
  EXPECT_EQ(ids.size(), static_cast<size_t>(kUsers));
  // In a Journal that started empty, Ids 1 to 50 mean none was skipped or repeated.
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), kUsers);
}

}  // namespace
}  // namespace quorvel::test
