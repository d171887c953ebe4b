// TWebUnit::routeRequest: which page a request gets, by its document path.
#include <filesystem>
#include <mutex>
#include <string>

#include "app/webunit1.h"
#include "server/websrv1.h"
#include "tableedit/WebDb1.h"
#include "util/files.h"
#include "util/numbers.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

const char* mimeType(const std::string& ext) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"htm", "text/html"},        {"html", "text/html"},     {"css", "text/css"},
      {"js", "text/javascript"},   {"png", "image/png"},      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},      {"ico", "image/x-icon"},
      {"svg", "image/svg+xml"},    {"txt", "text/plain"},     {"pdf", "application/pdf"},
  };
  const std::string e = lowerText(ext);
  for (const auto& [x, type] : kTypes)
    if (e == x) return type;
  return "application/octet-stream";
}

// The document as a file of the content folder or else as the embedded resource; 404 when
// neither exists. Serves until the request object delivers files itself (sendFileRes).
void sendDocument(TWebRes& wr) {
  std::error_code ec;
  const std::string file = wr.getFileName("");
  Bytes body;
  bool found = false;
  if (wr.chkPath("") && std::filesystem::is_regular_file(file, ec)) {
    body = readFileBytes(file);
    found = true;
  } else {
    std::string_view name = wr.Doc;
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    body = rRes(replaceAll(name, "/", "_"));
    found = !body.empty();
  }
  if (!found) {
    wr.Res.status = 404;
    wr.Res.contentType = "text/html; charset=utf-8";
    wr.Res.body = "<h1>404 Not Found</h1>";
  } else {
    wr.Res.contentType = mimeType(wr.ext);
    wr.Res.body = std::move(body);
  }
  wr.Sended = true;
}

template <class R>
void deliver(R& wr) {
  if constexpr (requires(R& r) { r.sendFileRes(""); })
    wr.sendFileRes("");
  else
    sendDocument(wr);
}

std::string sessionValue(TWebRes& wr, std::string_view n) {
  if (!wr.Session) return {};
  std::lock_guard<std::recursive_mutex> lk(wr.Session->lock);
  return wr.rSession(n);
}

}  // namespace

std::string TWebUnit::routeRequest(TWebRes& wr) {
  if (!wr.ext.empty()) {
    deliver(wr);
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
