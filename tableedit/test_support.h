#pragma once
// For the editor's tests: a small SQLite database, a server module and one browser session, and
// requests run the way the application's table page runs them (construct, ReadInput, open,
// exec, Print) without sockets. Printed forms can be submitted again like a browser does.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/db/sqliteconnection.h"
#include "server/test_support.h"
#include "server/websrv1.h"
#include "tableedit/WebDb1.h"
#include "util/encode.h"
#include "util/text.h"

namespace quorvel::test {

// What one request left behind.
struct TPage {
  std::string cmd;      // Cmd after the handler ran
  std::string table;    // Table after ReadInput
  bool printed = false; // Print gave a view
  std::string content;  // the page variable "content"
  std::string recNrX;   // the page variable "RecNrX"
  std::string err;
  std::string msg;
};

// Attribute text back to plain text.
inline std::string attrPlain(std::string s) {
  for (const auto& [from, to] : {std::pair<const char*, const char*>{"&#38;", "&"},
                                 {"&#34;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}})
    s = replaceAll(s, from, to);
  return s;
}

// The fields a browser submits from the (one) form of html: hidden and enabled text inputs,
// text areas, the selected option of each select, and ticked check boxes.
inline std::vector<std::pair<std::string, std::string>> formFields(const std::string& html) {
  std::vector<std::pair<std::string, std::string>> out;
  static const std::regex input(R"re(<input ([^>]*)>)re");
  static const std::regex nameRe(R"re(name="([^"]*)")re");
  static const std::regex valueRe(R"re(value="([^"]*)")re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), input); it != std::sregex_iterator();
       ++it) {
    const std::string a = (*it)[1];
    std::smatch n, v;
    if (!std::regex_search(a, n, nameRe) || !std::regex_search(a, v, valueRe)) continue;
    const bool hidden = a.find("type=\"hidden\"") != std::string::npos;
    const bool text = a.find("type=\"text\"") != std::string::npos;
    const bool box = a.find("type=\"checkbox\"") != std::string::npos;
    if (a.find("disabled=") != std::string::npos) continue;
    if (hidden || text || (box && a.find("checked=") != std::string::npos))
      out.emplace_back(n[1], attrPlain(v[1]));
  }
  static const std::regex area(R"re(<textarea [^>]*name="([^"]*)"[^>]*>([^<]*)</textarea>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), area); it != std::sregex_iterator();
       ++it)
    out.emplace_back((*it)[1], attrPlain((*it)[2]));
  static const std::regex select(R"re(<select [^>]*name="([^"]*)"[^>]*>([\s\S]*?)</select>)re");
  static const std::regex selected(R"re(<option value="([^"]*)" selected="selected">)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), select);
       it != std::sregex_iterator(); ++it) {
    const std::string opts = (*it)[2];
    std::smatch s;
    out.emplace_back((*it)[1], std::regex_search(opts, s, selected) ? attrPlain(s[1]) : "");
  }
  return out;
}

// A form body: fields, each overridden (or removed, with the value "-") by overrides, plus
// extra fields from overrides not in the form.
inline std::string formBody(std::vector<std::pair<std::string, std::string>> fields,
                            const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> rest = overrides;
  std::string body;
  auto add = [&](const std::string& n, const std::string& v) {
    if (v == "-") return;
    if (!body.empty()) body += "&";
    body += n + "=" + urlEncode(v);
  };
  for (auto& [n, v] : fields) {
    auto o = rest.find(n);
    if (o != rest.end()) {
      add(n, o->second);
      rest.erase(o);
    } else {
      add(n, v);
    }
  }
  for (const auto& [n, v] : rest) add(n, v);
  return body;
}

class TEditorTest : public ::testing::Test {
 protected:
  using TSetup = std::function<void(TWebDs&)>;

  TEditorTest() {
    conn.open(dir / "editor.db", true);
    db.Vars.setValue("MD5", "salt");  // fixed, so printed check values are stable
    db.Vars.setValue("DbDialect", "acc");
    conn.exec(
        "create table Item (Id INTEGER PRIMARY KEY, Name VARCHAR(50), Kind CHAR(1), Qty INTEGER,"
        " Weight DOUBLE, Price CURRENCY, Born DATE, Active BOOLEAN, Note MEMO);"
        "create table Code (Code VARCHAR(10) PRIMARY KEY, Text VARCHAR(40));"
        "create table Day (Date DATETIME PRIMARY KEY, Text VARCHAR(40));"
        "create table Firm (Id INTEGER PRIMARY KEY, Name VARCHAR(40), Header TEXT);"
        "create table Num (Id INTEGER PRIMARY KEY, Name VARCHAR(20))");
    conn.exec("insert into Item values (1, 'M\u00fcller & <S\u00f6hne>', 'A', 3, 1.5, 12.5,"
              " '2015-03-05', 1, 'line1' || char(13, 10) || 'line2');"
              "insert into Item (Id, Name, Kind, Price, Active) values (2, 'Zeta', 'Q', 0, 0);"
              "insert into Code values ('A1', 'First'); insert into Code values ('B''2', 'Second');"
              "insert into Day values ('2015-03-05', 'midnight');"
              "insert into Day values ('2015-03-06 14:30:00', 'afternoon');"
              "insert into Firm values (1, 'Acme', 'secret header')");
    // The settings an application gives its tables.
    db.Vars.setValue("Item.vis", "-Weight");
    db.Vars.setValue("Item.Kind.opt", "A=Alpha;B=Beta");
    db.Vars.setValue("Item.ro", "Qty");
    db.Vars.setValue("Firm.vis", "-Header");
    refreshTables();
  }

  // n rows "1".."n" in the table Num.
  void fillNum(int n) {
    for (int i = 1; i <= n; ++i)
      conn.exec("insert into Num values (?, ?)", {Variant(i), Variant("n" + std::to_string(i))});
  }

  void refreshTables() { db.Tables.assign(tablesList(conn)); }

  // Runs one request of the browser (GET target, or POST body to target) through a view the
  // way the table page does. other: a second browser session instead of the usual one.
  TPage request(const std::string& target, const std::string& body = "", const TSetup& setup = {},
                bool other = false) {
    THttpRequest req = makeRequest(target, 8080, body.empty() ? "GET" : "POST", body,
                                   body.empty() ? "" : "application/x-www-form-urlencoded");
    req.sessions = &store;
    req.session = other ? otherSession : session;
    THttpResponse res;
    TWebRes wr(req, res, srv);
    TWebDs ws(wr, db);
    if (setup) setup(ws);
    ws.ReadInput();
    TPage page;
    page.table = ws.Table;
    TDataSet ds(conn);
    ws.Ds = &ds;
    if (!ws.Table.empty() && ws.Table != "*") {
      bool done = false;
      if (ws.Cmd != "list" && ws.Cmd != "csv") {
        ws.openSQL("");
        if (!ws.KeyVal.empty()) ws.openSQL("*");
        ws.exec();
        if (ws.Cmd != "list" && ws.Cmd != "csv") {
          page.printed = ws.Print();
          done = true;
        }
      }
      if (!done) {
        ws.openSQL("x");
        ds.First();
        if (ws.Cmd.empty()) ws.Cmd = "list";
        page.printed = ws.Print();
      }
    }
    page.cmd = ws.Cmd;
    page.content = wr.rVar("content", "", "v");
    page.recNrX = wr.rVar("RecNrX", "", "v");
    page.err = wr.Err;
    page.msg = wr.Msg;
    last = page;
    return page;
  }

  // Submits the form of the latest page with the button and the changed fields.
  TPage submit(const std::string& button, const std::map<std::string, std::string>& changes = {},
               bool other = false) {
    std::map<std::string, std::string> all = changes;
    all[button] = "x";
    return request("/tab/", formBody(formFields(last.content), all), {}, other);
  }

  THttpRequest withSession(THttpRequest r) {
    r.sessions = &store;
    r.session = session;
    return r;
  }

  std::string sessionValue(const std::string& n) { return session->content.value(n); }

  // One value of the database.
  std::string dbValue(const std::string& sql) {
    TResult r = conn.select(sql);
    if (r.rows.empty() || r.rows[0].empty()) return "<none>";
    return valueText(r.rows[0][0]);
  }

  TGlobalsGuard globals;
  TTempDir dir;
  TSqliteConnection conn;
  TWebSrv srv;
  TWebDb db;
  THttpSessionStore store;
  std::shared_ptr<THttpSession> session = store.create("192.0.2.7");
  std::shared_ptr<THttpSession> otherSession = store.create("192.0.2.7");
  TPage last;
};

}  // namespace quorvel::test
