// TWebUnit::routeRequest: which page a request gets, by its document path.
#include <mutex>
#include <string>

#include "app/webunit1.h"
#include "server/websrv1.h"
#include "tableedit/WebDb1.h"
#include "util/numbers.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

// Empty when the request has no session; the read holds the session's recursive mutex, so a thread
// that already holds it can still call this.
std::string sessionValue(TWebRes& wr, std::string_view n) {
  if (!wr.Session) return {};
  std::lock_guard<std::recursive_mutex> lk(wr.Session->lock);
  return wr.rSession(n);
}

}  // namespace

std::string TWebUnit::routeRequest(TWebRes& wr) {
  // A document with an extension, such as "/style.css", is a file: it is sent before any page
  // variable, login or layout step, so files load with or without a session.
  if (!wr.ext.empty()) {
    wr.sendFileRes("");
    return {};
  }
  // The Host header is the client's word; it only ever lands inside an attribute value.
  const std::string host = pageText(tokenAt(wr.Req.header("Host"), ":", 1), true);
  if (SslPort > 0 && !wr.SSL)
    wr.wVar("secure", " | <a href=\"https://" + host + ":" + intText(SslPort) + "\">Secure</a>");
  if (wr.SSL) {
    wr.wVar("H1Title", "<img src=\"/lock24.png\" alt=\"Secure\" border=\"0\"> " + wr.rVar("H1Title"));
    wr.wVar("secure", " | <a href=\"http://" + host + ":" + intText(HttpPort) + "\">Normal</a>");
    wr.wVar("webinfo", "");
  }
  wr.wVarContent("menu", "menu.htm");
  if (wr.Session) {
    std::lock_guard<std::recursive_mutex> lk(wr.Session->lock);
    wr.wVar("uid", pageText(wr.rSession("uid"), false));
    // "/m/" and "/w/" only set or clear the Mobile flag in the session and then go on to the
    // normal page, so the layout choice survives the login.
    if (wr.Doc == "/m/") wr.wSession("Mobile", "X");
    if (wr.Doc == "/w/") wr.wSession("Mobile", "");
    if (!wr.rSession("Mobile").empty()) {
      wr.wVar("m", "m");
      wr.wVar("style", "stylem.css");
    }
  }

  // Logging out needs no login, so an expired session is told "Abgemeldet" as well.
  if (wr.Doc == "/logout/") {
    std::string was;
    if (wr.Session) {
      std::lock_guard<std::recursive_mutex> lk(wr.Session->lock);
      // The uid is read before the session is emptied so that the log line can name who left.
      was = wr.rSession("uid");
      wr.Session->content.clear();
    }
    wr.Msg = "Abgemeldet";
    wr.wVar("uid", "");
    wr.wVar("menuright", "");
    wr.SendContent();
    if (!was.empty()) wr.wLog("Logout: " + wr.Req.remoteAddress + " " + was);
    return {};
  }

  // Login runs when no user is stored or the document is "/login/"; a false result ends routing
  // here, and uid is read again because a successful login stores it.
  std::string user = sessionValue(wr, "uid");
  if (user.empty() || wr.Doc == "/login/") {
    wr.wVar("menuright", "");
    if (!Login(wr)) return {};
    user = sessionValue(wr, "uid");
  }

  if (wr.Doc == "/info/") {
    wr.wVar("content", wr.getInfo());
  } else if (wr.Doc == "/@/") {
    wr.wVar("content", "<pre>" + Wd.Tables.text() + "</pre>");
  } else if (wr.Doc == "/closedb/") {
    dbClose();
    wr.Msg = "Close DB";
    wr.wVar("content", wr.getInfo());
  } else if (!user.empty()) {
    const bool admin = sessionValue(wr, "acc").find("admin") != std::string::npos;
    if (admin) wr.wVar("menu_x", "<li><a href=\"/tab/\">Tables</a></li>");
    if (wr.Doc == "/tab/" && admin) {
      DBProc(wr);
      wr.SendContent();
      return {};
    }
    DBTime(wr);
  } else {
    wr.wVarContent("content", "home.htm");
  }
  wr.SendContent();
  return {};
}

}  // namespace quorvel
