/*
 * Runs the application's database life cycle and its shared lists. Start loads the page texts,
 * reads the ports and opens the database; dbOpen lets one thread open at a time through dbLock,
 * then rebuilds the table list, fills the Project and Activity choices and sets the view settings
 * in Wd.Vars. A background thread wakes every five minutes and, while TimerEnabled is set, closes
 * a connection that has sat idle; a later dbOpen reopens it. TabRefresh and nextId wait at most
 * 2.1 s for aQuery and give up otherwise.
 */
#include "app/webunit1.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "app/schema.h"
#include "dataset/DBMod.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/sqliteconnection.h"
#include "server/websrv1.h"
#include "tableedit/WebDb1.h"
#include "util/cp1252.h"
#include "util/dateformat.h"
#include "util/encode.h"
#include "util/files.h"
#include "util/folders.h"
#include "util/inifile.h"
#include "util/numbers.h"
#include "util/program.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

// An opener waits up to 7 × 1 s for another thread's open to finish.
constexpr int kOpenWaits = 7;
constexpr auto kOpenWait = std::chrono::milliseconds(1000);
constexpr auto kQueryWait = std::chrono::milliseconds(2100);
// Read as days, 0.007 is about 10.1 minutes without a request.
constexpr double kIdleDays = 0.007;
constexpr auto kTimerInterval = std::chrono::milliseconds(300000);

// An embedded list as text; the lists are stored in code page 1252.
std::string resText(std::string_view name) { return cp1252Text(rRes(name)); }

// Without a request, as in Start, nothing is sent; with one, the error is added and the page sent
// at once.
void reportDb(TWebRes* wr, std::string_view err) {
  if (!wr) return;
  wr->addErr(err);
  wr->SendContent();
}

// The Project entry without the field kept out of every editor view.
void trimProject(TStringList& tables) {
  // Only the value of the Project line changes, e.g. "Code,Text,Customer,TargetTime,Active,"
  // becomes "Code,Text,Customer,Active,"; with no Project entry nothing changes.
  const int i = tables.indexOfName("Project");
  if (i < 0) return;
  std::string& line = tables.lines()[static_cast<size_t>(i)];
  line = TStringList::nameOf(line) + "=" + removeAll(TStringList::valueOf(line), "TargetTime,");
}

}  // namespace

// Encoding runs first, so the "&" of the inserted &#123; and &#91; is not encoded again; both
// brackets are replaced so that markers typed by a user are not expanded.
std::string pageText(std::string_view s, bool attr) {
  std::string r = attr ? attrText(s) : htmlText(s);
  replaceIn(r, "{", "&#123;");
  replaceIn(r, "[", "&#91;");
  return r;
}

TWebUnit::TWebUnit(TWebSrv& ws, TWebDb& wd)
    : Clock(nowLocal), ADOConnection(std::make_unique<TSqliteConnection>()), Ws(ws), Wd(wd) {
  SysPath = rSysPath();
  DataBase = expandPath(kDataBaseFile, SysPath);
  dbLock = false;
  // Dates in lists, records and forms follow the locale, and typed dates are read by it.
  fieldFormat().dateTimeText = [](TDateTime t) { return dateTimeText(t); };
  fieldFormat().textToDateTime = [](std::string_view s, TDateTime& t) {
    return tryStrToDateTime(s, t);
  };
  timer_ = std::thread([this] { timerLoop(); });
}

TWebUnit::~TWebUnit() {
  {
    // The flag is set under timerMu_ so the waiting predicate cannot miss it, and the thread is
    // joined before the connection is closed.
    std::lock_guard<std::mutex> lk(timerMu_);
    timerStop_ = true;
  }
  timerWake_.notify_all();
  if (timer_.joinable()) timer_.join();
  try {
    ADOConnection->close();
  } catch (...) {  // nothing is left to report to at the end of the process
  }
}

std::string TWebUnit::Ini(std::string_view n, std::string_view v, bool w) {
  if (w) {
    wIni("Quorvel", n, Variant(std::string(v)), "quorvel.ini", AppPath);
    return {};
  }
  return rIni("Quorvel", n, v, "quorvel.ini", AppPath);
}

std::string TWebUnit::rSysPath() { return rIni("quorvel", "SysPath", AppPath, "quorvel.ini", AppPath); }

std::string TWebUnit::dbFileName() { return expandPath(kDataBaseFile, rSysPath()); }

void TWebUnit::loadVars() {
  Ws.vars.setText(resText("vars.txt"));
  Ws.vars.setValue("version", "v " + versionValue("", "FileVersion") + ", ");
  Ws.lang.setText(resText("lang.txt"));
}

bool TWebUnit::Start() {
  loadVars();
  HttpPort = toInt(Ini("Port"));
  SslPort = toInt(Ini("SSLPort"));
  Ws.Start([this](TWebRes& wr) { return routeRequest(wr); });
  if (!dbOpen(nullptr)) {
    logLine("#Error: DB open");
    Ws.Stop();
  }
  return Ws.Active();
}

bool TWebUnit::Stop() {
  try {
    dbClose();
  } catch (const std::exception&) {
    logLine("#Error: DB close");
  }
  Ws.Stop();
  return false;
}

bool TWebUnit::dbOpen(TWebRes* wr) {
  TDbConnection& db = *ADOConnection;
  if (db.connected()) return true;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(DataBase, ec)) {
    reportDb(wr, "Error: DB not found");
    return false;
  }
  // Each round sleeps 1 s while another thread holds dbLock; afterwards the connection may already
  // be open, hence the recheck.
  for (int i = 0; i < kOpenWaits && dbLock.load(); ++i) std::this_thread::sleep_for(kOpenWait);
  if (db.connected()) return true;
  // Test-and-set: of the threads that found the lock free only one takes it.
  if (dbLock.exchange(true)) {
    reportDb(wr, "Error: DB locked");
    return false;
  }
  try {
    db.open(DataBase, false);
    if (!db.connected()) {
      dbLock = false;
      TimerEnabled = false;
      return false;
    }
    // The table list is read first, since TabRefresh looks tables up in it and Init trims its
    // Project entry.
    rebuildTables();
    TabRefresh("Project");
    TabRefresh("Activity");
    Init();
  } catch (...) {
    // The lock is freed before rethrowing, else every later opener would wait its 7 s and then
    // report "DB locked".
    dbLock = false;
    TimerEnabled = db.connected();
    throw;
  }
  dbLock = false;
  TimerEnabled = db.connected();
  if (db.connected()) {
    logLine("#DB open");
    return true;
  }
  reportDb(wr, "Error: DB open");
  return false;
}

void TWebUnit::dbClose() {
  TDbConnection& db = *ADOConnection;
  if (!db.connected()) return;
  db.close();
  // The idle timer goes off with the connection; dbOpen turns it on again.
  TimerEnabled = false;
  logLine("#DB close");
}

void TWebUnit::rebuildTables() {
  TStringList tables = tablesList(*ADOConnection);
  trimProject(tables);
  Wd.Tables.assign(std::move(tables));
}

void TWebUnit::Init() {
  Wd.Tables.write([](TStringList& tables) { trimProject(tables); });
  TSharedList& v = Wd.Vars;
  v.setValue("DbDialect", "acc");
  v.setValue("Company.vis", "-Header");
  v.setValue("Journal.ListFields", "Date,TimeIn,TimeOut,Time,Total");
  v.setValue("Journal.InputFields", "Date,TimeIn,TimeOut,Time,Text,Customer,Project,Activity,Type");
  v.setValue("Journal.ro", "Date,Total");
  v.setValue("Journal.vis", "-*,Date,TimeIn,TimeOut,Time,Total,Text,Customer,Project,Activity,Type");
  v.setValue("Journal.Type.opt", resText("journal_type.txt"));
  v.setValue("Project.vis", "-TargetTime");
  v.setValue("attr", "Active.bool");
  v.setValue("Book.Type.opt", resText("book_type.txt"));
  v.setValue("Address.order", "Company,Name,Firstname");
}

void TWebUnit::TabRefresh(std::string_view t) {
  const std::string lt = lowerText(t);
  // Only Project and Activity, in any letter case, feed a choice list; other tables return at
  // once.
  const char* const opt = lt == "project"    ? "Journal.Project.opt"
                          : lt == "activity" ? "Journal.Activity.opt"
                                             : nullptr;
  if (!opt) return;
  // A database without the table has no choices to offer; the catalogue also gives the
  // spelling that goes into the statement.
  const std::string table = Wd.findTable(t);
  if (table.empty()) return;
  // Waits at most 2.1 s for the query lock; if it stays busy, the old choices stay.
  std::unique_lock<std::timed_mutex> busy(aQuery, kQueryWait);
  if (!busy.owns_lock()) return;
  TDataSet q(*ADOConnection);
  q.Open("select Code,Text from [" + table + "] order by Text");
  TStringList lines;
  dsToLines(&q, lines, "", false, "=");
  std::string value;
  for (const std::string& line : lines.lines()) {
    if (!value.empty()) value += "\r\n";
    value += line;
  }
  Wd.Vars.setValue(opt, value);
}

int32_t TWebUnit::nextId(std::string_view tab) {
  std::unique_lock<std::timed_mutex> busy(aQuery, kQueryWait);
  // 0 means the query lock could not be had in 2.1 s; otherwise a stored maximum of 41 gives 42
  // whether it comes back as integer, float or text, and any other type gives 1.
  if (!busy.owns_lock()) return 0;
  const TResult r = ADOConnection->select("select max([Id]) as Idx from [" + std::string(tab) + "]");
  if (r.rows.empty() || r.rows[0].empty()) return 1;
  const Variant& v = r.rows[0][0];
  switch (v.type()) {
    case VarType::Integer:
      return static_cast<int32_t>(v.asInt()) + 1;
    case VarType::Float:
      return static_cast<int32_t>(v.asFloat()) + 1;
    case VarType::Text:
      return toInt(v.asText()) + 1;
    default:
      return 1;
  }
}

void TWebUnit::TimerTimer() {
  // Closes only an open connection that has seen no request for kIdleDays past Ws.LastTime.
  if (ADOConnection->connected() && Clock() > Ws.LastTime.load() + kIdleDays) dbClose();
}

void TWebUnit::timerLoop() {
  std::unique_lock<std::mutex> lk(timerMu_);
  // wait_for returns true only once timerStop_ is set, which ends the loop; a timeout runs one
  // tick.
  while (!timerWake_.wait_for(lk, kTimerInterval, [this] { return timerStop_; })) {
    if (!TimerEnabled) continue;
    // The mutex is released during the tick so the destructor can set the stop flag while a close
    // runs.
    lk.unlock();
    try {
      TimerTimer();
    } catch (const std::exception& e) {  // an error must not end the timer thread
      logLine(std::string("#Error: DB close ") + e.what());
    }
    lk.lock();
  }
}

}  // namespace quorvel
