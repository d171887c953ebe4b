#pragma once
// TWebUnit: the application module, one per process. It borrows the server module and the
// table editor module (both must outlive every call; the destructor touches neither), owns the
// one database connection, opens it on demand and closes it when idle, starts and stops the web
// server with its request handler routeRequest, and keeps the editor's tables list and view
// settings in step with the database.
//
// The settings key DbPassword is not read: an SQLite file carries no password, so the
// connection opens with the file name alone.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/db/connection.h"
#include "server/webres.h"
#include "util/datetime.h"
#include "util/stringlist.h"

namespace quorvel {

class TWebSrv;
class TWebDb;
class TWebDs;
class TDataSet;
class TField;

class TWebUnit {
 public:
  // FormCreate: computes SysPath and DataBase and starts the idle timer's thread (disabled).
  // Ws and Wd are only bound here, so they may still be under construction.
  TWebUnit(TWebSrv& ws, TWebDb& wd);
  // Ends the timer thread and closes the connection without logging through Ws.
  ~TWebUnit();
  TWebUnit(const TWebUnit&) = delete;
  TWebUnit& operator=(const TWebUnit&) = delete;

  // Settings in section "Quorvel" of AppPath + "quorvel.ini": with w false the value of n, or
  // v when the key or the file is absent; with w true stores v (only when it changes) and
  // returns empty text. Uses no module state.
  static std::string Ini(std::string_view n, std::string_view v = "", bool w = false);
  // The setting SysPath (default AppPath) and the database file in it.
  static std::string rSysPath();
  static std::string dbFileName();

  std::string SysPath;   // folder of the database file
  std::string DataBase;  // SysPath + "brenvolaxis.db"
  // Held while one thread opens the connection; taken with exchange (test-and-set).
  std::atomic<bool> dbLock{false};
  // The idle check runs while this is set: exactly while the connection is open.
  std::atomic<bool> TimerEnabled{false};
  // Present time for the idle check and the booking page (today, the start and end times);
  // nowLocal unless a test replaces it before use.
  std::function<TDateTime()> Clock;
  // The connection, shared by every request; its own calls are thread-safe (connection.h).
  std::unique_ptr<TDbConnection> ADOConnection;
  // The lookup query's busy flag: TabRefresh and nextId take it, waiting at most 2.1 s.
  std::timed_mutex aQuery;
  // Held around drawing a new Journal Id (nextId) and posting that row, so that two inserts
  // never draw the same Id.
  std::mutex idLock;

  TWebSrv& Ws;
  TWebDb& Wd;

  // Loads the page variables and words, reads Port and SSLPort into HttpPort and SslPort,
  // starts the server with routeRequest and opens the database; when that fails logs
  // "#Error: DB open" and stops the server. True when the server is active. A listener error
  // (port in use) and a database error while opening reach the caller.
  bool Start();
  // Start's first steps: the embedded vars.txt and lang.txt into Ws.vars and Ws.lang, and the
  // variable version.
  void loadVars();
  // Closes the database (a failure is logged as "#Error: DB close") and stops the server.
  // Always false.
  bool Stop();
  // Makes sure the connection is open; failures are reported to wr (which then has its page
  // sent) when given. Database errors while opening reach the caller with dbLock released.
  bool dbOpen(TWebRes* wr);
  // Closes the connection when it is open, disables the timer, logs "#DB close".
  void dbClose();
  // The view settings of the application in Wd.Vars, and the Project entry of Wd.Tables.
  void Init();
  // Reloads Journal.Project.opt or Journal.Activity.opt when t is "Project" or "Activity"
  // (any case) and the table exists; does nothing when the lookup query stays busy.
  void TabRefresh(std::string_view t);
  // max(Id) + 1 of table tab (1 when empty); 0 when the lookup query stays busy.
  int32_t nextId(std::string_view tab);
  // The idle check: closes the connection when no request came for 0.007 days.
  void TimerTimer();

  // The request handler (router.cpp); its result is empty.
  std::string routeRequest(TWebRes& wr);
  // True when wr logged a user in; when false the login page has been sent (login.cpp).
  bool Login(TWebRes& wr);
  // The booking page of the logged-in user into wr's variables (booking.cpp). Only the user's
  // own Journal rows are listed, shown and changed; a new row's Id is drawn and the row posted
  // under idLock.
  void DBTime(TWebRes& wr);
  // Gives every field of ds named in f (one name or a comma list; absent names are skipped)
  // ZeitGetText and ZeitSetText as its text handlers. ds must be open.
  static void setFunc(TDataSet& ds, std::string_view f);
  // The hours text of the field's value, blank for zero except in the field "Total".
  static void ZeitGetText(TField& Sender, std::string& Text, bool DisplayText);
  // Stores parseHours(Text) into the field (which must be editing).
  static void ZeitSetText(TField& Sender, const std::string& Text);
  // The booking page's BeforePost hook on ds.Ds: computes Total, defaults Type and Status, and
  // for a new row sets Date to the shown day, Person to the session's user and Id to
  // nextId("Journal"). The caller holds idLock around the post of a new row. Always true.
  bool journalBeforePost(TWebDs& ds);
  // The table administration page, sent (admin.cpp).
  void DBProc(TWebRes& wr);

 private:
  void timerLoop();
  // The tables list of the open connection, Project without TargetTime, swapped in whole.
  void rebuildTables();

  std::mutex timerMu_;  // guards timerStop_
  std::condition_variable timerWake_;
  bool timerStop_ = false;
  std::thread timer_;
};

// Text typed by a user made safe for a page: encoded for an attribute value (attr) or for
// display, and with "{" and "[" as character references so that page assembly never reads
// it as a variable or word.
std::string pageText(std::string_view s, bool attr);

}  // namespace quorvel
