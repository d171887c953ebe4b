/*
 * Drives routeRequest through the test fixture: each test sends GET or POST requests to the
 * dispatch without sockets and checks the page text, the session values and the log lines.
 * Requests share the fixture's one session unless a post passes false, so a login in one step
 * carries into the next. The groups cover file delivery, login, logout, service pages, layouts,
 * the tables page and the secure links.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "app/test_app.h"
#include "util/files.h"

namespace quorvel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using RouterTest = TAppTest;

// A field name from the login form; the tests read its presence as "the login form was sent".
const char kLoginForm[] = "name=\"btLogin\"";

// ---- documents with an extension --------------------------------------------------------------

TEST_F(RouterTest, DocumentsAreDeliveredWithAndWithoutLogin) {
  struct Case {
    const char* doc;
    const char* resource;
    const char* type;
  };
  const Case cases[] = {
      {"/style.css", "style.css", "text/css"},
      {"/left.png", "left.png", "image/png"},
      {"/favicon.ico", "favicon.ico", "image/"},
  };
  // Each file is fetched once before and once after a login, to show that neither state changes
  // the answer.
  for (bool loggedIn : {false, true}) {
    if (loggedIn) login();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.doc) + (loggedIn ? " logged in" : " not logged in"));
      const THttpResponse res = get(c.doc);
      EXPECT_EQ(res.status, 200);
      EXPECT_EQ(res.body, rRes(c.resource));
      EXPECT_THAT(res.contentType, HasSubstr(c.type));
      EXPECT_THAT(res.body, Not(HasSubstr(kLoginForm)));
    }
  }
}

TEST_F(RouterTest, AFileInTheContentFolderOverridesTheResource) {
  // A file of the same name under html/ wins over the embedded resource; the response then names
  // that file and carries no body of its own.
  TTempDir::write(dir / "html/style.css", "body{}");
  const THttpResponse res = get("/style.css");
  EXPECT_EQ(res.fileName, dir / "html/style.css");  // streamed from the content folder
  EXPECT_EQ(res.body, "");
}

TEST_F(RouterTest, AnUnknownDocumentIsNotFound) {
  EXPECT_EQ(get("/nothing-here.css").status, 404);
}

// ---- login ------------------------------------------------------------------------------------

TEST_F(RouterTest, PagesWithoutLoginShowTheLoginForm) {
  // Every page document, "/login/" included, answers with the form while no name was typed, since
  // the session holds no uid.
  for (const char* doc : {"/", "/info/", "/@/", "/closedb/", "/tab/", "/m/", "/login/"}) {
    SCOPED_TRACE(doc);
    const std::string body = get(doc).body;
    EXPECT_THAT(body, HasSubstr(kLoginForm));
    EXPECT_THAT(body, Not(HasSubstr("Angemeldung falsch")));  // no name typed, no error
    EXPECT_THAT(body, Not(HasSubstr("Logout")));
  }
  // No database connection is opened while only empty forms are sent.
  EXPECT_TRUE(wu->ADOConnection->connected() == false);  // an empty form opens nothing
  EXPECT_TRUE(logged("Login").empty());
}

TEST_F(RouterTest, LoginShowsTheBookingPageAtOnce) {
  const std::string body = login().body;
  EXPECT_THAT(body, HasSubstr("Angemeldet: admin"));
  EXPECT_THAT(body, HasSubstr("<h1>Buchung (admin)</h1>"));
  EXPECT_THAT(body, HasSubstr("<a href=\"/logout\">Logout [admin]</a>"));
  EXPECT_THAT(body, Not(HasSubstr(kLoginForm)));
  EXPECT_EQ(sessionValue("uid"), "admin");
  EXPECT_EQ(sessionValue("acc"), "admin");
  const auto lines = logged("Login: 192.0.2.7 admin");
  ASSERT_EQ(lines.size(), 1u);
  // A later page of the session needs no login.
  EXPECT_THAT(get("/").body, HasSubstr("<h1>Buchung (admin)</h1>"));
}

TEST_F(RouterTest, LoginPostedToTheRootAlsoShowsTheBookingPage) {
  // The router runs Login for any document while no user is stored, so a form posted to "/" logs
  // in as well.
  EXPECT_THAT(post("/", "Uid=admin&Pw=secret").body, HasSubstr("<h1>Buchung (admin)</h1>"));
}

TEST_F(RouterTest, WrongLoginsKeepTheTypedNameAndAreLogged) {
  addPerson("anna", "", "user");
  struct Case {
    const char* note;
    const char* uid;
    const char* pw;
  };
  const Case cases[] = {
      {"wrong password", "admin", "nope"},
      {"unknown user", "nobody", "secret"},
      {"user without password, a password typed", "anna", "x"},
      {"name differs in case only", "Admin", "secret"},
      {"a quote cannot widen the query", "x%27%20or%20%271%27%3D%271", "secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    log.clear();
    const std::string body = login(c.uid, c.pw).body;
    EXPECT_THAT(body, HasSubstr("Angemeldung falsch"));
    EXPECT_THAT(body, HasSubstr(kLoginForm));
    EXPECT_EQ(sessionValue("uid"), "");
    EXPECT_EQ(logged("Err: Login 192.0.2.7 ").size(), 1u);
  }
  // After a failure the form is filled again with the typed name.
  EXPECT_THAT(login("admin", "nope").body, HasSubstr("value=\"admin\""));
}

TEST_F(RouterTest, AUserWithoutPasswordLogsInWithAnEmptyField) {
  addPerson("anna", "", "user");
  EXPECT_THAT(login("anna", "").body, HasSubstr("Angemeldet: anna"));
  EXPECT_EQ(sessionValue("uid"), "anna");
}

TEST_F(RouterTest, AUserNameWithAQuoteFindsItsOwnRow) {
  addPerson("o'brien", "pw", "user");
  EXPECT_THAT(login("o%27brien", "pw").body, HasSubstr("<h1>Buchung (o'brien)</h1>"));
  EXPECT_EQ(sessionValue("uid"), "o'brien");
}

TEST_F(RouterTest, TypedTextIsEncodedForItsPlace) {
  // Markup, a quote and page syntax typed as user name: the form shows them as text, and
  // neither "{content}" nor "[Date]" is taken as a variable or word.
  const std::string body = login("%22%3E%3Cb%3E%7Bcontent%7D%5BDate%5D", "x").body;
  // Each typed character is encoded where it lands: the quote as &#34; inside the value attribute,
  // and "{" and "[" as &#123; and &#91; so the page engine leaves them alone; "Datum" must not
  // appear as a replaced word.
  EXPECT_THAT(body, HasSubstr("value=\"&#34;><b>&#123;content}&#91;Date]\""));
  EXPECT_THAT(body, Not(HasSubstr("value=\"\"")));
  EXPECT_THAT(body, Not(HasSubstr("Datum")));
}

TEST_F(RouterTest, TypedUserNameInTheLoginMessageIsHtmlText) {
  // The name goes into the success message as HTML text, so "<" and ">" become entities there.
  addPerson("a<b>", "pw", "user");
  const std::string body = login("a%3Cb%3E", "pw").body;
  EXPECT_THAT(body, HasSubstr("Angemeldet: a&lt;b&gt;"));
  EXPECT_THAT(body, Not(HasSubstr("a<b>")));
}

TEST_F(RouterTest, ABannedAddressIsRefusedEvenWithTheRightPassword) {
  for (int i = 0; i < 11; ++i) login("admin", "wrong");  // the eleventh failure bans
  // With the address banned even the right password fails, and the ban is logged once.
  const std::string body = login("admin", "secret").body;
  EXPECT_THAT(body, HasSubstr("Angemeldung falsch"));
  EXPECT_EQ(sessionValue("uid"), "");
  EXPECT_EQ(logged("Err: IP banned").size(), 1u);
}

TEST_F(RouterTest, TenFailuresDoNotBanAndASuccessForgetsThem) {
  for (int i = 0; i < 10; ++i) login("admin", "wrong");
  EXPECT_THAT(login("admin", "secret").body, HasSubstr("Angemeldet: admin"));
  // The count starts again: ten more failures still leave the address free.
  get("/logout/");
  for (int i = 0; i < 10; ++i) login("admin", "wrong");
  EXPECT_THAT(login("admin", "secret").body, HasSubstr("Angemeldet: admin"));
}

TEST_F(RouterTest, LoginWithoutDatabaseReportsIt) {
  // Without the file nothing can open; the page shows the same text dbOpen reports when no regular
  // file is found.
  std::filesystem::remove(dir / "brenvolaxis.db");
  const std::string body = login().body;
  EXPECT_THAT(body, HasSubstr("Error: DB not found"));
  EXPECT_EQ(sessionValue("uid"), "");
}

TEST_F(RouterTest, ALoginWithoutSessionShowsTheHomePage) {
  // Nothing can keep the user, so the visitor gets the start page.
  EXPECT_THAT(post("/", "Uid=admin&Pw=secret", false).body, HasSubstr("Anmelden..."));
}

// ---- logout -----------------------------------------------------------------------------------

TEST_F(RouterTest, LogoutClearsTheSessionAndIsLogged) {
  get("/m/");
  // The earlier "/m/" request leaves a value in the session besides uid and acc.
  login();
  log.clear();
  const std::string body = get("/logout/").body;
  EXPECT_THAT(body, HasSubstr("Abgemeldet"));
  EXPECT_THAT(body, Not(HasSubstr("Logout [")));
  {
    std::lock_guard<std::recursive_mutex> lk(session->lock);
    EXPECT_TRUE(session->content.empty());  // the layout choice goes too
  }
  EXPECT_EQ(logged("Logout: 192.0.2.7 admin").size(), 1u);
  EXPECT_THAT(get("/").body, HasSubstr(kLoginForm));
}

TEST_F(RouterTest, LogoutOfAnEmptySessionWritesNoLogLine) {
  // No uid was stored, so routeRequest answers but writes no log line.
  const std::string body = get("/logout/").body;
  EXPECT_THAT(body, HasSubstr("Abgemeldet"));
  EXPECT_TRUE(logged("Logout").empty());
}

// ---- service pages ----------------------------------------------------------------------------

TEST_F(RouterTest, InfoShowsTheRequest) {
  login();
  // Port 8080 and the Host header "example.test:8080" are passed, and the info page must echo the
  // header.
  const std::string body = get("/info/", 8080, "example.test:8080").body;
  EXPECT_THAT(body, HasSubstr("<td>RemoteIP</td><td>192.0.2.7</td>"));
  EXPECT_THAT(body, HasSubstr("example.test:8080"));
  EXPECT_THAT(body, Not(HasSubstr("Buchung")));
}

TEST_F(RouterTest, AtShowsTheTablesList) {
  login();
  const std::string body = get("/@/").body;
  // The list shows "@" with the table names and "Journal#" with Id, lines ending in CR LF.
  EXPECT_THAT(body, HasSubstr("<pre>@=Person,Journal,Project,Activity,Address,Book,Company,\r\n"));
  EXPECT_THAT(body, HasSubstr("Journal#=Id\r\n"));
}

TEST_F(RouterTest, CloseDbClosesAndTheNextPageOpensAgain) {
  login();
  ASSERT_TRUE(wu->ADOConnection->connected());
  // The close page shows the info page text, and the idle timer goes off with the connection.
  const std::string body = get("/closedb/").body;
  EXPECT_THAT(body, HasSubstr("Close DB"));
  EXPECT_THAT(body, HasSubstr("<td>RemoteIP</td>"));
  EXPECT_FALSE(wu->ADOConnection->connected());
  EXPECT_FALSE(wu->TimerEnabled);
  EXPECT_EQ(logged("#DB close").size(), 1u);

  // A structure change made meanwhile shows after the reopening.
  exec("create table [Extra] ([Id] integer primary key)");
  // A table created by another connection while closed appears in wd.Tables, since opening reads
  // the table list afresh; the two "#DB open" lines are the login's open and this reopen.
  EXPECT_THAT(get("/").body, HasSubstr("<h1>Buchung (admin)</h1>"));
  EXPECT_TRUE(wu->ADOConnection->connected());
  EXPECT_TRUE(wu->TimerEnabled);
  EXPECT_EQ(logged("#DB open").size(), 2u);
  EXPECT_EQ(wd.Tables.value("Extra#"), "Id");
}

// ---- layouts ----------------------------------------------------------------------------------

TEST_F(RouterTest, MobileAndWebLayoutsSurviveTheLogin) {
  std::string body = get("/m/").body;  // not logged in yet: the login form in mobile layout
  EXPECT_THAT(body, HasSubstr("href=\"/stylem.css\""));
  EXPECT_EQ(sessionValue("Mobile"), "X");
  // The Mobile flag is kept across the login, so the next page still uses stylem.css.
  login();
  body = get("/").body;
  EXPECT_THAT(body, HasSubstr("href=\"/stylem.css\""));
  EXPECT_THAT(body, HasSubstr("<a class=\"akt\" href=\"/m\">Home</a>"));
  // "/w/" clears the flag, and the normal style and home link return along with the booking page.
  body = get("/w/").body;
  EXPECT_THAT(body, HasSubstr("href=\"/style.css\""));
  EXPECT_THAT(body, HasSubstr("<a class=\"akt\" href=\"/\">Home</a>"));
  EXPECT_THAT(body, HasSubstr("<h1>Buchung (admin)</h1>"));
  EXPECT_EQ(sessionValue("Mobile"), "");
}

// ---- tables page ------------------------------------------------------------------------------

TEST_F(RouterTest, AdministratorsReachTheTablesPage) {
  login();
  const std::string body = get("/tab/").body;
  EXPECT_THAT(body, HasSubstr("<li><a href=\"/tab/\">Tables</a></li>"));
  EXPECT_THAT(body, HasSubstr("<h1>Tables</h1>"));
  EXPECT_THAT(body, HasSubstr("<a href=\"?tab=Project\"><div class=\"row\">Project<br><i>*Code,Text,"
                              "Customer,Active,</i></div></a>\r\n"));
  EXPECT_THAT(body, Not(HasSubstr("Buchung")));
  // The menu item is on every page of an administrator.
  EXPECT_THAT(get("/").body, HasSubstr("<li><a href=\"/tab/\">Tables</a></li>"));
}

TEST_F(RouterTest, OtherUsersGetTheBookingPageForTables) {
  // "user,TD5," has no "admin" in it, so "/tab/" falls through to the booking page and no menu
  // item is added.
  addPerson("anna", "pw", "user,TD5,");
  login("anna", "pw");
  const std::string body = get("/tab/").body;
  EXPECT_THAT(body, HasSubstr("<h1>Buchung (anna)</h1>"));
  EXPECT_THAT(body, Not(HasSubstr("<h1>Tables</h1>")));
  EXPECT_THAT(body, Not(HasSubstr("href=\"/tab/\"")));
}

// ---- secure links -----------------------------------------------------------------------------

TEST_F(RouterTest, PlainPagesOfferTheSecurePort) {
  SslPort = 8443;
  // The request is plain, so only the link to the secure port 8443 is added, with the host taken
  // from the header.
  const std::string body = get("/", 8080, "192.0.2.10:8080").body;
  EXPECT_THAT(body, HasSubstr(" | <a href=\"https://192.0.2.10:8443\">Secure</a>"));
  EXPECT_THAT(body, Not(HasSubstr("lock24.png")));
}

TEST_F(RouterTest, SecurePagesShowTheLockAndOfferThePlainPort) {
  SslPort = 8443;
  // The test expects a request on the secure port to count as secure: a lock image before the
  // title and a link back to plain port 8080.
  const std::string body = get("/", 8443, "192.0.2.10:8443").body;
  EXPECT_THAT(body, HasSubstr("<img src=\"/lock24.png\" alt=\"Secure\" border=\"0\"> Brenvolaxis"));
  EXPECT_THAT(body, HasSubstr(" | <a href=\"http://192.0.2.10:8080\">Normal</a>"));
  EXPECT_THAT(body, Not(HasSubstr(">Secure</a>")));
}

TEST_F(RouterTest, WithoutSecurePortThereIsNoLink) {
  const std::string body = get("/", 8080, "192.0.2.10:8080").body;
  EXPECT_THAT(body, Not(HasSubstr("Secure")));
  EXPECT_THAT(body, Not(HasSubstr("Normal")));
}

TEST_F(RouterTest, AHostileHostHeaderStaysInsideTheLink) {
  SslPort = 8443;
  // The colon splits off ":1", and the quote left in the host is encoded so the markup stays
  // inside the href value.
  const std::string body = get("/", 8080, "x\"><script>:1").body;
  EXPECT_THAT(body, HasSubstr("<a href=\"https://x&#34;><script>:8443\">Secure</a>"));
}

}  // namespace
}  // namespace quorvel::test
