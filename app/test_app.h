#pragma once
// A fixture for the application's tests: a home folder with a fresh database (administrator
// "admin", password "secret"), the three modules wired as in the programs, requests handed to
// the dispatch without sockets, and the log lines as the modules pass them.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/schema.h"
#include "app/webunit1.h"
#include "platform/db/sqliteconnection.h"
#include "server/test_support.h"
#include "server/websrv1.h"
#include "tableedit/WebDb1.h"
#include "util/cp1252.h"
#include "util/folders.h"

namespace quorvel::test {

// The value of the hidden field name of the first form in body.
inline std::string hidden(const std::string& body, const std::string& name) {
  std::smatch m;
  const std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
  return std::regex_search(body, m, re) ? m[1].str() : std::string();
}

// The hidden fields of the form in body as a request body.
inline std::string formOf(const std::string& body) {
  std::string r;
  for (const char* n : {"tab", "key", "act", "ref", "id"})
    r += std::string(r.empty() ? "" : "&") + n + "=" + hidden(body, n);
  return r;
}

class TAppTest : public ::testing::Test {
 protected:
  TAppTest() : savedAppPath_(AppPath) {
    AppPath = dir.path();
    HtmlPath = dir / "html";
    LogPath = dir / "log/";
    HttpPort = 8080;
    SslPort = 0;
    initDatabase(dir / "brenvolaxis.db", "secret");
    wu = std::make_unique<TWebUnit>(ws, wd);
    wu->loadVars();
    ws.HttpCom = [this](TWebRes& wr) { return wu->routeRequest(wr); };
  }
  ~TAppTest() override {
    wu.reset();
    AppPath = savedAppPath_;
  }

  // Runs sql on a connection of its own, as another program would.
  void exec(const std::string& sql, const TParams& params = {}) {
    TSqliteConnection db(1);
    db.open(dir / "brenvolaxis.db");
    db.exec(sql, params);
    db.close();
  }
  // A user with the password pw (empty: none) and the access text acc.
  void addPerson(const std::string& uid, const std::string& pw, const std::string& acc) {
    exec("insert into [Person] ([Uid], [Pw], [Acc]) values (?, ?, ?)",
         {Variant(uid), Variant(pw.empty() ? std::string() : md5Hex(cp1252Bytes(pw))),
          Variant(acc)});
  }

  THttpResponse send(THttpRequest req, bool withSession = true) {
    if (withSession) {
      req.session = session;
      req.sessions = &store;
    }
    THttpResponse res;
    ws.HttpServerCommandGet(req, res);
    return res;
  }
  THttpResponse get(const std::string& target, uint16_t port = 8080, const std::string& host = "") {
    THttpRequest r = makeRequest(target, port);
    if (!host.empty()) r.headers.emplace_back("Host", host);
    return send(std::move(r));
  }
  THttpResponse post(const std::string& target, const std::string& body, bool withSession = true) {
    return send(makeRequest(target, 8080, "POST", body, "application/x-www-form-urlencoded"),
                withSession);
  }
  THttpResponse login(const std::string& uid = "admin", const std::string& pw = "secret") {
    return post("/login/", "Uid=" + uid + "&Pw=" + pw);
  }
  std::string sessionValue(const std::string& n) {
    std::lock_guard<std::recursive_mutex> lk(session->lock);
    return session->content.value(n);
  }
  // Log lines containing part.
  std::vector<std::string> logged(const std::string& part) {
    std::vector<std::string> r;
    for (const std::string& l : log.lines())
      if (l.find(part) != std::string::npos) r.push_back(l);
    return r;
  }

  TTempDir dir;
  TGlobalsGuard globals;
  TLogCapture log{TLogCapture::TTap::Hook};
  TWebSrv ws;
  TWebDb wd;
  std::unique_ptr<TWebUnit> wu;
  THttpSessionStore store;
  std::shared_ptr<THttpSession> session = store.create("192.0.2.7");

 private:
  std::string savedAppPath_;
};

}  // namespace quorvel::test
