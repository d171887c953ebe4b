// TWebUnit::Login: the user name and password against the table Person, the ban list of the
// server module, and the user kept in the session.
#include <mutex>
#include <string>

#include "app/webunit1.h"
#include "platform/db/dataset.h"
#include "server/websrv1.h"
#include "util/cp1252.h"

namespace quorvel {

namespace {

// Control characters of typed text would start a new line in the log.
std::string logText(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

}  // namespace

bool TWebUnit::Login(TWebRes& wr) {
  const std::string user = wr.rParam("uid");
  const std::string pw = wr.rParam("pw");
  std::string mobile;
  if (wr.Session) {
    std::lock_guard<std::recursive_mutex> lk(wr.Session->lock);
    mobile = wr.rSession("Mobile");
  }
  wr.wVar("style", mobile.empty() ? "style.css" : "stylem.css");

  // A banned address gets the same answer as a wrong password, and its password is never
  // looked at.
  bool ok = false;
  if (!user.empty() && Ws.chkIp(wr, "c")) {
    if (!dbOpen(&wr)) return false;
    TDataSet q(*ADOConnection);
    q.Open("select [Uid], [Pw], [Acc] from [Person] where [Uid] = ?", {Variant(user)});
    if (!q.IsEmpty()) {
      const std::string stored = q.FieldByName("Pw").AsString();
      ok = stored.empty() ? pw.empty() : stored == md5Hex(cp1252Bytes(pw));
    }
    if (ok) {
      Ws.chkIp(wr, "d");
      if (wr.Session) {
        std::lock_guard<std::recursive_mutex> lk(wr.Session->lock);
        wr.wSession("uid", q.FieldByName("Uid").AsString());
        wr.wSession("acc", q.FieldByName("Acc").AsString());
      }
      wr.Msg = "Angemeldet: " + pageText(user, false);
      wr.wLog("Login: " + wr.Req.remoteAddress + " " + logText(user));
      wr.wVar("uid", pageText(user, false));
      wr.wVar("menuright", "{logout}");
      return true;
    }
    Ws.chkIp(wr, "");
  }

  if (!user.empty()) {
    wr.addErr("Angemeldung falsch");
    wr.wLog("Err: Login " + wr.Req.remoteAddress + " " + logText(user));
    wr.wVar("uid", pageText(user, true));
  }
  wr.wVarContent("content", "login.htm");
  wr.SendContent();
  return false;
}

}  // namespace quorvel
