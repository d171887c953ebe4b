// TWebUnit::DBTime: the booking page. The user's Journal rows of the shown day with the day's
// total, the day navigation and the start or end button; the rows are shown and edited through
// the table editor with the hours text handlers and the posting hook journalBeforePost.
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "app/varunitx.h"
#include "app/webunit1.h"
#include "dataset/DBMod.h"
#include "platform/db/dataset.h"
#include "tableedit/WebDb1.h"
#include "util/dateformat.h"
#include "util/numbers.h"
#include "util/text.h"

namespace quorvel {

namespace {

// The button offered on a plain list when the day has no rows or its last row is closed. It sends
// btStart, which DBTime turns into an insert form with TimeIn set to now.
constexpr const char* kStartButton =
    "<input class=\"btn button\" type=\"submit\" name=\"btStart\" value=\"Time start\">";
// This button replaces the start button when the day's last row has TimeIn but no TimeOut. It
// sends btEnd, which DBTime turns into an update with TimeOut set to now.
constexpr const char* kEndButton =
    "<input class=\"btn button\" type=\"submit\" name=\"btEnd\" value=\"Time end\">";
// These Journal fields are shown and typed as hours text. Only Total goes through ZeitGetText in
// the form that shows zero as 00:00.
constexpr const char* kHourFields = "TimeIn,TimeOut,Time,Total";

// Days a user may look back: the number after the first "TD" of the access text up to the
// next comma; 0 (no limit) for administrators and without "TD".
int lookback(const std::string& acc) {
  // A substring search: "admin" anywhere in the access text means no limit.
  if (acc.find("admin") != std::string::npos) return 0;
  std::string rest = acc;
  // Drops the text up to the first TD. For "user,TD5," rest becomes "5,", and the next token gives
  // 5.
  cutToken(rest, "TD");
  return toInt(cutToken(rest, ","));
}

double floatOf(TDataSet& ds, const char* name) {
  // A missing field reads as 0, so the sum and the open-row test still work on a dataset without
  // it.
  const TField* f = ds.FindField(name);
  return f ? f->AsFloat() : 0;
}

}  // namespace

// Puts the hours text handlers on each named field that the dataset has and skips the others.
// DBTime calls it again after reopening q, so each open gets the handlers on its fields.
void TWebUnit::setFunc(TDataSet& ds, std::string_view f) {
  std::string names(f);
  while (!names.empty()) {
    const std::string name = cutToken(names, ",");
    TField* field = ds.FindField(name);
    if (!field) continue;
    field->OnGetText = ZeitGetText;
    field->OnSetText = ZeitSetText;
  }
}

void TWebUnit::ZeitGetText(TField& Sender, std::string& Text, bool /*DisplayText*/) {
  // Total is formatted with false and every other field with true. The tests show the true form
  // leaves zero blank, while Total shows 00:00.
  Text = formatHours(Sender.FieldName() != "Total", Sender.AsFloat());
}

void TWebUnit::ZeitSetText(TField& Sender, const std::string& Text) {
  // The text goes through parseHours; the tests show it accepts forms such as 08:30, 8,5 and 8.1.
  // The field keeps hours as a float.
  Sender.setAsFloat(parseHours(Text, false));
}

// Runs as the table editor's BeforePost hook for Journal rows. It computes Total and fills Type
// and Status when they are empty. On insert it takes the day and the owner from the session and
// draws a new Id, replacing whatever the form posted. It always returns true, so the post goes
// ahead.
bool TWebUnit::journalBeforePost(TWebDs& ws) {
  TDataSet& ds = *ws.Ds;
  double total = 0;
  const double in = floatOf(ds, "TimeIn");
  const double out = floatOf(ds, "TimeOut");
  // A span counts only when both ends are set, so an open booking or an end without a start adds
  // nothing. From 22:00 to 02:00 gives -20, and adding 24 makes 4.
  if (in > 0 && out > 0) total = out - in;
  if (total < 0) total += 24;  // across midnight
  total += floatOf(ds, "Time");
  // Rounding to millionths removes float noise, so 9.2 - 8.1 is stored as exactly 1.1.
  ds.FieldByName("Total").setAsFloat(roundFrac(1000000, total));
  if (ds.FieldByName("Type").AsString().empty()) ds.FieldByName("Type").setAsString("X");
  if (ds.FieldByName("Status").IsNull()) ds.FieldByName("Status").setAsInteger(0);
  if (ds.State() == TDataSetState::Insert) {
    std::string day, user;
    {
      // The session lock is held only while the two values are read.
      std::optional<std::lock_guard<std::recursive_mutex>> lk;
      if (ws.wr.Session) lk.emplace(ws.wr.Session->lock);
      day = ws.wr.rSession("buchdate");
      user = ws.wr.rSession("uid");
    }
    // buchdate is the number DBTime wrote for the shown day; the floor keeps the date part.
    ds.FieldByName("Date").setAsDateTime(std::floor(toFloat(day)));
    ds.FieldByName("Person").setAsString(user);
    // With Id 41 present, the tests get 42. DBTime holds idLock around the insert, so concurrent
    // starts draw distinct Ids.
    ds.FieldByName("Id").setAsInteger(nextId("Journal"));
  }
  return true;
}

// Reads the user, the lookback limit and the shown day from the session, then moves and clamps the
// day. It turns the start and end buttons into insert and update commands and runs any editor
// command on the user's rows. Last it lists the day's rows with their total and the matching
// button.
void TWebUnit::DBTime(TWebRes& wr) {
  if (!dbOpen(&wr)) return;
  const TDateTime now = Clock();
  const TDateTime today = std::floor(now);

  // A unique_lock, so the session lock can be released while the page is built and taken again
  // only to write buchdate.
  std::optional<std::unique_lock<std::recursive_mutex>> session;
  if (wr.Session) session.emplace(wr.Session->lock);
  const std::string user = wr.rSession("uid");
  const int limit = lookback(wr.rSession("acc"));
  double day = toFloat(wr.rSession("buchdate"));
  if (session) session->unlock();

  wr.wVar("content", "<h1>Buchung (" + pageText(user, false) + ")</h1>", "v", true);

  // The booking page keeps the user's journal only, whatever table the request names; the
  // other tables are administered on their own page.
  wr.wParam("tab", "Journal");
  TWebDs ws(wr, Wd);
  ws.lg = true;
  ws.ReadInput();

  // With no day in the session the shown day is today, and the floor drops any time of day.
  if (day == 0) day = today;
  day = std::floor(day);
  const std::string cmd = wr.rParam("cmd");
  if (cmd == "prior") {
    day -= 1;
    ws.Cmd = "list";
  } else if (cmd == "next") {
    day += 1;
    ws.Cmd = "list";
  }
  // The limit clamp comes first: with limit 5, a stored day 40 days back becomes today - 5, and
  // "next" from today stays on today.
  if (limit > 0 && today - limit > day) day = today - limit;
  if (day > today) day = today;
  if (session) session->lock();
  wr.wSession("buchdate", numText(day));
  if (session) session->unlock();

  // The hours since midnight: at 10:30 this is 10.5, which goes into the form as 10:30.
  const double hourNow = (now - today) * 24;
  if (!wr.rParam("btStart").empty()) {
    wr.wParam("Fld_Date", dateText(day));
    wr.wParam("Fld_TimeIn", formatHours(false, hourNow));
    ws.Cmd = "ins";
  }
  if (!wr.rParam("btEnd").empty()) {
    wr.wParam("Fld_TimeOut", formatHours(false, hourNow));
    ws.Cmd = "upd";
  }

  TDataSet q(*ADOConnection);
  ws.Ds = &q;

  if (!ws.Cmd.empty() && ws.Cmd != "list" && ws.Cmd != "csv") {
    // Every command is limited to this user's rows, so another user's key finds nothing. The name
    // goes through quoteSql.
    ws.wVar("where", "Person=" + quoteSql(user, true), "1");
    ws.openSQL("");
    if (!ws.KeyVal.empty()) ws.openSQL("*");
    setFunc(q, kHourFields);
    ws.BeforePost = [this](TWebDs& d) { return journalBeforePost(d); };
    bool stored;
    if (ws.Cmd == "sin") {
      // The insert runs under idLock, so nextId in the hook and the insert finish before another
      // request draws an Id.
      std::lock_guard<std::mutex> lk(idLock);
      stored = ws.exec();
    } else {
      stored = ws.exec();
    }
    // A stored row brings the page back to the day's list.
    if (stored) ws.Cmd = "list";
    if (ws.Cmd != "list" && ws.Cmd != "csv") {
      ws.Print();
      return;
    }
  }

  // The day's rows have Date from the day up to the next day. Ordering by Date and TimeIn makes
  // the last row the latest booking, and that row decides the button.
  q.Open("select * from [Journal] where [Date] >= " + dateToSql(false, "acc", day) +
             " and [Date] < " + dateToSql(false, "acc", day + 1) +
             " and [Person] = ? order by [Date], [TimeIn]",
         {Variant(user)});
  setFunc(q, kHourFields);

  wr.wVar("content",
          "<p><a href=\"?cmd=prior\"><img src=\"/left.png\" title=\"Prior\" alt=\"Prior\" "
          "border=\"0\"></a> " +
              dateText(day) +
              " <a href=\"?cmd=next\"><img src=\"/right.png\" title=\"Next\" alt=\"Next\" "
              "border=\"0\"></a></p>",
          "v", true);
  ws.wVar("ListBt", "bt_x:{button},bt_csv", "1");
  wr.wVar("button", "");
  if (ws.Cmd.empty()) ws.Cmd = "list";
  ws.Print();
  // Only a plain list goes on to the total and the button.
  if (ws.Cmd != "list") return;

  double sum = 0;
  // Adds up Total over every row of the day; an open booking counts only its extra time.
  for (q.First(); !q.Eof(); q.Next()) sum += floatOf(q, "Total");
  wr.wVar("RecNrX", "<h4>Total: " + formatHours(false, sum) + "</h4>");
  wr.wVar("button", kStartButton);
  if (!q.IsEmpty()) {
    q.Last();
    if (floatOf(q, "TimeIn") != 0 && floatOf(q, "TimeOut") == 0) wr.wVar("button", kEndButton);
  }
}

}  // namespace quorvel
