/*
 * Tests for the table administration page, run through the base fixture's get and post on /tab/
 * with a logged-in session. AdminTest logs in when it is built, inserts Address rows straight into
 * the database, and posts the search form the way the page's own Suchen button would. The helper
 * companies pulls the Company cells out of a list page, so a test can compare what a page shows
 * against an expected order. The tests cover the index of master tables, the Address search and
 * how it is kept in the session, paging by ten rows, fresh booking choices after Project or
 * Activity changes, hours text for Book, and database errors shown on the page.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/test_app.h"

namespace quorvel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The companies listed on a page of the Address list, in order.
std::vector<std::string> companies(const std::string& body) {
  std::vector<std::string> r;
  // The capture stops at the next tag, so each match is the plain text of one Company cell of the
  // list.
  const std::regex re("<td class=\"td_s fld_company\">([^<]*)</td>");
  for (std::sregex_iterator i(body.begin(), body.end(), re), e; i != e; ++i) {
    std::string c = (*i)[1].str();
    // Each &nbsp; in a cell becomes a plain space, so a shown "Meier AG" compares equal to the
    // inserted text. The search starts again from the beginning after each replacement, and it
    // ends because each replacement removes one entity.
    for (size_t p = c.find("&nbsp;"); p != std::string::npos; p = c.find("&nbsp;"))
      c.replace(p, 6, " ");
    r.push_back(c);
  }
  return r;
}

class AdminTest : public TAppTest {
 protected:
  // Each test starts logged in, through the base fixture's login() with its default arguments.
  AdminTest() { login(); }
  void addAddress(const std::string& company, const std::string& name,
                  const std::string& firstname) {
    // Id is not given and is left to the database. The values go in as parameters, so the quote in
    // O'Neil needs no escaping.
    exec("insert into [Address] ([Company], [Name], [Firstname]) values (?, ?, ?)",
         {Variant(company), Variant(name), Variant(firstname)});
  }
  std::string search(const std::string& text) {
    // The button is always sent, so DBProc writes Address.where even for empty text. The text goes
    // into the body as given, so callers pass it already URL-encoded, with %27 for a quote.
    return post("/tab/?tab=Address", "SearchTxt=" + text + "&btSearch=Suchen").body;
  }
};

TEST_F(AdminTest, TheIndexListsTheMasterTablesWithTheirFields) {
  const std::string body = get("/tab/").body;
  // Each index row shows the table's field list from Wd.Tables after a star. Only the start of the
  // Address list is checked.
  EXPECT_THAT(body, HasSubstr("<h1>Tables</h1><a href=\"?tab=Address\"><div class=\"row\">Address"
                              "<br><i>*Id,Company,Name,Firstname,"));
  EXPECT_THAT(body, HasSubstr("<a href=\"?tab=Activity\"><div class=\"row\">Activity<br><i>*Code,"
                              "Text,Active,</i></div></a>\r\n"));
  // The list's back button leads to the index again.
  const std::string list = get("/tab/?tab=Activity").body;
  EXPECT_THAT(list, HasSubstr("<h1>Activity</h1>"));
  // Posting the list's own form fields together with btBack gives the index again.
  EXPECT_THAT(post("/tab/", formOf(list) + "&btBack=Zur%C3%BCck").body,
              HasSubstr("<h1>Tables</h1>"));
}

TEST_F(AdminTest, AddressSearch) {
  addAddress("Meier AG", "Huber", "Anna");
  addAddress("Bau GmbH", "meister", "Urs");   // the name begins with mei, in another case
  addAddress("Schmeing", "Roth", "Eva");      // contains mei
  addAddress("O'Neil & Co", "Neil", "Sean");  // a quote in the name
  addAddress("Zorro", "Zeller", "Meike");     // the first name begins with mei
  // "mei" becomes mei% and matches a prefix in any of the four columns, here in either case:
  // Meier, meister and Meike, but not Schmeing. "*mei*" becomes %mei% and adds Schmeing. "O%27Ne"
  // arrives as O'Ne and reaches the SQL through quoteSql. Empty text clears the filter, so all
  // five rows show.
  struct Case {
    const char* text;
    std::vector<std::string> listed;  // in the order Company, Name, Firstname
  } const cases[] = {
      {"mei", {"Bau GmbH", "Meier AG", "Zorro"}},
      {"*mei*", {"Bau GmbH", "Meier AG", "Schmeing", "Zorro"}},
      {"O%27Ne", {"O'Neil & Co"}},
      {"*%27*", {"O'Neil & Co"}},
      {"nobody", {}},
      {"", {"Bau GmbH", "Meier AG", "O'Neil & Co", "Schmeing", "Zorro"}},  // cleared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string body = search(c.text);
    EXPECT_EQ(companies(body), c.listed);
    // Every answer, including one that lists nothing, still carries the search form aimed back at
    // the Address list.
    EXPECT_THAT(body, HasSubstr("<form action=\"?tab=Address\" method=\"post\""));
    EXPECT_THAT(body, HasSubstr("name=\"btSearch\""));
  }
  // After the last case, the empty search, the session holds an empty filter and not the previous
  // one.
  EXPECT_EQ(sessionValue("Address.where"), "");
}

TEST_F(AdminTest, TheSearchStaysUntilChanged) {
  addAddress("Meier AG", "Huber", "Anna");
  addAddress("Bau GmbH", "Roth", "Urs");
  search("mei");
  // For mei the plain word gains a trailing %, and each of the four columns is compared with the
  // same quoted value.
  EXPECT_EQ(sessionValue("Address.where"),
            "Id like 'mei%' or Company like 'mei%' or Name like 'mei%' or Firstname like 'mei%'");
  // Paging and coming back without pressing "Suchen" keep the filter.
  EXPECT_EQ(companies(get("/tab/?tab=Address").body), std::vector<std::string>{"Meier AG"});
  // A posted request without SearchTxt, here the next-page button, keeps the session filter and
  // still shows only Meier AG.
  EXPECT_EQ(companies(post("/tab/?tab=Address", "btNext=+%3E+").body),
            std::vector<std::string>{"Meier AG"});
  // Other tables do not see it.
  EXPECT_THAT(get("/tab/?tab=Activity").body, Not(HasSubstr("SearchTxt")));
  // An empty "Suchen" clears it.
  EXPECT_EQ(companies(search("")).size(), 2u);
  // A later plain get lists both rows, so the empty search stored an empty filter rather than
  // leaving the old one.
  EXPECT_EQ(companies(get("/tab/?tab=Address").body).size(), 2u);
}

// DBProc sets PageCt to 10. Ten rows fit on one page with no next button; an eleventh row makes
// "1-10 / 11" with btNext, and the next page is "11-11".
TEST_F(AdminTest, TenRowsAPage) {
  for (int i = 0; i < 10; ++i) addAddress("Firm " + std::to_string(i), "", "");
  std::string body = get("/tab/?tab=Address").body;
  EXPECT_EQ(companies(body).size(), 10u);
  EXPECT_THAT(body, HasSubstr("(1-10 / 10)<br>"));
  EXPECT_THAT(body, Not(HasSubstr("name=\"btNext\"")));

  addAddress("Firm X", "", "");
  body = get("/tab/?tab=Address").body;
  EXPECT_EQ(companies(body).size(), 10u);
  EXPECT_THAT(body, HasSubstr("(1-10 / 11)<br>"));
  EXPECT_THAT(body, HasSubstr("name=\"btNext\""));
  body = post("/tab/?tab=Address", "btNext=+%3E+").body;
  // Firm X, the row inserted last, is the one on the second page.
  EXPECT_EQ(companies(body), std::vector<std::string>{"Firm X"});
  EXPECT_THAT(body, HasSubstr("(11-11 / 11)<br>"));
}

// After DBProc stores a Project or Activity row it calls TabRefresh, and the test sees this in the
// Journal option variables of wd.Vars as code=text pairs. Insert, update and delete each refresh
// them.
TEST_F(AdminTest, StoringAProjectRefreshesTheBookingChoices) {
  const std::string form = get("/tab/?tab=Project&cmd=ins").body;
  std::string body =
      post("/tab/", formOf(form) + "&btSin=Speichern&Fld_Code=P7&Fld_Text=Neubau").body;
  EXPECT_THAT(body, HasSubstr("Datensatz eingef"));
  EXPECT_EQ(wd.Vars.value("Journal.Project.opt"), "P7=Neubau");
  // The booking form of the start button now offers the new project text.
  EXPECT_THAT(get("/?btStart=Time+start").body, HasSubstr("Neubau"));

  const std::string upd = get("/tab/?tab=Project&cmd=upd&key=P7").body;
  post("/tab/", formOf(upd) + "&btSup=Speichern&Fld_Code=P7&Fld_Text=Altbau");
  EXPECT_EQ(wd.Vars.value("Journal.Project.opt"), "P7=Altbau");

  post("/tab/", formOf(get("/tab/?tab=Activity&cmd=ins").body) +
                    "&btSin=Speichern&Fld_Code=A1&Fld_Text=Planung");
  EXPECT_EQ(wd.Vars.value("Journal.Activity.opt"), "A1=Planung");

  get("/tab/?tab=Project&cmd=del&key=P7");
  // Deleting the only project leaves its option list empty.
  EXPECT_EQ(wd.Vars.value("Journal.Project.opt"), "");
}

// For Book, DBProc puts the hours text handlers on Time. So 1.5 hours lists and edits as 01:30,
// and a typed 02:45 is stored as 2.75.
TEST_F(AdminTest, BookTimeIsHoursText) {
  exec("insert into [Book] ([Id], [Person], [Time]) values (1, 'admin', 1.5)");
  EXPECT_THAT(get("/tab/?tab=Book").body, HasSubstr("<td class=\"td_n fld_time\">01:30</td>"));
  const std::string form = get("/tab/?tab=Book&cmd=upd&key=1").body;
  EXPECT_THAT(form, HasSubstr("name=\"Fld_Time\" size=\"30\" value=\"01:30\""));
  const std::string body =
      post("/tab/", formOf(form) + "&btSup=Speichern&Fld_Id=1&Fld_Person=admin&Fld_Time=02:45")
          .body;
  EXPECT_THAT(body, HasSubstr("Datensatz ge"));
  // The value is read through a separate connection on the database file, not through the page.
  TSqliteConnection db(1);
  db.open(dir / "brenvolaxis.db");
  EXPECT_EQ(db.select("select [Time] from [Book] where [Id] = 1").rows[0][0].asFloat(), 2.75);
}

// DBProc catches the failing list's exception and passes it to addErr. The answer still comes with
// status 200 and with the heading written before the try.
TEST_F(AdminTest, DatabaseErrorsGoToTheMessageBox) {
  // The table vanishes behind the program's back: its list fails, the page still comes.
  get("/tab/?tab=Activity");
  exec("drop table [Activity]");
  const THttpResponse res = get("/tab/?tab=Activity");
  EXPECT_EQ(res.status, 200);
  EXPECT_THAT(res.body, HasSubstr("<h1>Activity</h1>"));
  // The database's own message reaches the page through e.what().
  EXPECT_THAT(res.body, HasSubstr("no such table"));
  EXPECT_THAT(res.body, HasSubstr("class=\"err"));
}

}  // namespace
}  // namespace quorvel::test
