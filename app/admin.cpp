// TWebUnit::DBProc: the table administration page. Without a table the index of the master
// tables; with one its list (ten rows a page), record view and input form through the table
// editor, the name search of Address kept in the session, and fresh booking choices after a
// change of Project or Activity.
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/webunit1.h"
#include "dataset/DBMod.h"
#include "platform/db/dataset.h"
#include "tableedit/WebDb1.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

bool listing(const std::string& cmd) { return cmd.empty() || cmd == "list" || cmd == "csv"; }

// The Address filter for the search text s ("*" as wildcard, a plain word as a prefix); empty
// text when s is empty, which clears the filter.
std::string addressFilter(std::string s) {
  replaceIn(s, "*", "%");
  if (s.empty()) return {};
  if (s.find('%') == std::string::npos) s += "%";
  const std::string q = quoteSql(s, true);
  return "Id like " + q + " or Company like " + q + " or Name like " + q + " or Firstname like " +
         q;
}

}  // namespace

void TWebUnit::DBProc(TWebRes& wr) {
  if (!dbOpen(&wr)) return;
  TWebDs ws(wr, Wd);
  ws.PageCt = 10;
  ws.ReadInput();

  if (ws.Table.empty() || ws.Table == "*") {
    std::string c = "<h1>Tables</h1>";
    std::string names = "Address,Project,Activity";
    while (!names.empty()) {
      const std::string name = cutToken(names, ",");
      c += "<a href=\"?tab=" + name + "\"><div class=\"row\">" + name + "<br><i>*" +
           Wd.Tables.value(name) + "</i></div></a>\r\n";
    }
    wr.wVar("content", c, "v", true);
    wr.SendContent();
    return;
  }

  const std::string table = ws.Table;
  TDataSet q(*ADOConnection);
  ws.Ds = &q;
  wr.wVar("content", "<h1>" + table + "</h1>", "v", true);
  try {
    bool listed = true;
    if (!listing(ws.Cmd)) {
      ws.openSQL("");
      if (!ws.KeyVal.empty()) ws.openSQL("*");
      if (table == "Book") setFunc(q, "Time");
      if (ws.exec()) {
        const std::string lt = lowerText(table);
        if (lt == "project" || lt == "activity") TabRefresh(table);
      }
      if (!listing(ws.Cmd)) {
        ws.Print();
        listed = false;
      }
    }
    if (listed) {
      if (table == "Address") {
        const std::string s = wr.rParam("SearchTxt");
        if (!s.empty() || !wr.rParam("btSearch").empty()) {
          std::optional<std::lock_guard<std::recursive_mutex>> lk;
          if (wr.Session) lk.emplace(wr.Session->lock);
          wr.wSession("Address.where", addressFilter(s));
        }
        wr.wVar("content", wr.PrintForm("#css;SearchTxt:t", "btSearch:Suchen", "?tab=" + table),
                "v", true);
      }
      ws.openSQL("x");
      q.First();
      if (ws.Cmd.empty()) ws.Cmd = "list";
      if (table == "Book") setFunc(q, "Time");
      ws.Print();
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // A database error (a bad value, a key violation) is told in the page's error box; the
    // page goes out with what was built so far.
    wr.addErr(e.what());
  }
  ws.Ds = nullptr;
  wr.SendContent();
}

}  // namespace quorvel
