// TWebDs: reading the request, building the statements, running the command and posting.
#include <charconv>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "dataset/DBMod.h"
#include "tableedit/WebDb1.h"
#include "util/cp1252.h"
#include "util/encode.h"
#include "util/numbers.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

// Exact, case-sensitive comparison with each entry in turn; an empty set gives false.
bool isOneOf(std::string_view s, std::initializer_list<std::string_view> set) {
  for (std::string_view x : set)
    if (s == x) return true;
  return false;
}

// The value of s when all of it is one number (an integer or a decimal with "."); null
// otherwise, which as a bound parameter matches no record.
Variant completeNumber(std::string_view s) {
  const char* b = s.data();
  const char* e = b + s.size();
  // An empty key gives null at once, so it binds as a parameter that finds nothing.
  if (s.empty()) return {};
  int64_t i = 0;
  auto ri = std::from_chars(b, e, i);
  // The integer parse comes first so that "12" stays an integer. For "12.5" it stops at the ".",
  // ptr falls short of e, and the decimal parse below takes over. A leading "+", an exponent or
  // trailing blanks leave ptr short of e in both parses, so the result is null.
  if (ri.ec == std::errc() && ri.ptr == e) return Variant(i);
  double d = 0;
  // An integer too large for int64_t fails above with result_out_of_range and is taken here as a
  // double. isfinite drops "inf" and "nan", which from_chars reads as well.
  auto rd = std::from_chars(b, e, d, std::chars_format::fixed);
  if (rd.ec == std::errc() && rd.ptr == e && std::isfinite(d)) return Variant(d);
  return {};
}

}  // namespace

std::string TWebDs::param(std::string_view n) const {
  // A "%" without two hex digits after the second decoding makes the parameter unreadable;
  // the editor treats it like a missing one instead of failing the whole request.
  try {
    return wr.rParam(n);
  } catch (const std::invalid_argument&) {
    // Only invalid_argument is turned into an empty value; any other exception still leaves the
    // request.
    return {};
  }
}

// PostInput checks this before any write, and the views use the same test to choose their
// read-only button rows.
bool TWebDs::readOnly() const { return inFilter("ro", rVar("attr", "", "1.22"), false, false); }

// Record commands need the opened dataset to hold exactly one row, so a key that finds no row and
// a key that finds several both fail.
bool TWebDs::oneRecord() const { return Ds && Ds->Active() && Ds->RecordCount() == 1; }

// Stored so that the next request's ReadInput starts from the same page.
void TWebDs::storePageStart() { wVar("PageStart", intText(PageStart), ".s"); }

// True only when every comma-separated item is a field in Table's field list from wd.Tables. An
// empty order, a table without a list or a trailing comma fails. Example: without directions "Name
// desc" fails as a whole item; with directions it passes as Name. "Name;drop" fails either way.
bool TWebDs::isOrder(std::string_view order, bool directions) const {
  const std::string fields = wd.Tables.value(Table);
  if (order.empty() || fields.empty() || order.back() == ',') return false;
  std::string items(order);
  while (!items.empty()) {
    std::string item = cutToken(items, ",");
    if (directions) {
      // Settings may name a direction after the field; the field itself must still be known.
      std::string low = lowerText(item);
      for (std::string_view dir : {" desc", " asc"})
        if (low.size() > dir.size() && low.ends_with(dir)) {
          item.resize(item.size() - dir.size());
          break;
        }
      while (!item.empty() && item.front() == ' ') item.erase(0, 1);
      while (!item.empty() && item.back() == ' ') item.pop_back();
      // Brackets are removed only when at least one character sits between them, so "[]" stays as
      // it is and fails the lookup.
      if (item.size() > 2 && item.front() == '[' && item.back() == ']')
        item = item.substr(1, item.size() - 2);
    }
    if (item.empty() || !inList(item, fields, true)) return false;
  }
  return true;
}

bool TWebDs::takeFormRef() {
  // Checked and removed in one step under the session's lock, so that of two submissions of
  // the same form racing each other only one can save.
  auto lk = sessionLock();
  const std::string name = Table + ".FormRef";
  const std::string held = wr.rSession(name);
  // An empty held value means there is no open form or it has already been used. Clearing it on a
  // match makes any later post of the same page fail.
  if (held.empty() || held != postedRef_) return false;
  wr.wSession(name, "");
  return true;
}

// Must run before exec and Print, because it fixes Cmd, Table, KeyVal, IdOk and the page position
// that both of them use.
void TWebDs::ReadInput() {
  Cmd = param("cmd");
  Table = wd.findTable(param("tab"));
  KeyVal = param("key");
  postedRef_ = param("ref");
  const std::string id = param("id");
  const std::string act = param("act");

  {
    auto lk = sessionLock();
    // Holds only when the posted id equals the check value over table, key, form command and
    // reference, and the reference is still the session's. Editing any of these, or printing a
    // newer form of the table, fails it. The reference is only read here; takeFormRef uses it up
    // on saving.
    IdOk = id == checkValue(Table, KeyVal, act, postedRef_) &&
           postedRef_ == wr.rSession(Table + ".FormRef");
  }

  // A pressed button overrides cmd, and the last posted one in this table wins. btBack pressed on
  // a form printed from a list (act=list) sets Table to "*", which leads to the tables overview.
  static const char* const kButtons[][2] = {
      {"btInsert", "ins"}, {"btUpdate", "upd"}, {"btDelete", "del"}, {"btCancel", "show"},
      {"btSin", "sin"},    {"btSup", "sup"},    {"btCsv", "csv"},    {"btBack", "list"},
  };
  for (const auto& b : kButtons) {
    if (param(b[0]).empty()) continue;
    Cmd = b[1];
    if (Cmd == "list" && act == "list") Table = "*";
  }

  // cmd_inp keeps the command before "del" becomes "sde"; PrintRecInput reads it to tell when to
  // show posted values again.
  wVar("cmd_inp", Cmd, "1");
  // A delete runs in this same request: exec acts on "sde" but never on "del".
  if (Cmd == "del") Cmd = "sde";

  // A PageCt set by the caller before this call wins over the setting.
  if (PageCt == 0) PageCt = toInt(rVar("PageCt", "", "1.2*2"));
  PageStart = toInt(rVar("PageStart", "", ".s"));
  if (!param("btFirst").empty()) PageStart = 0;
  if (!param("btPrior").empty() && PageStart > 0) --PageStart;
  if (!param("btNext").empty()) ++PageStart;
  if (!param("btLast").empty()) PageStart = -1;
  const std::string page = param("btPage");
  // btPage carries a 1-based page number, so page 3 is stored as 2. btLast's -1 and a btNext past
  // the end are both out of range, and PrintList moves them to the last page.
  if (!page.empty()) PageStart = toInt(page) - 1;
  if (PageCt == 0) PageStart = 0;
  storePageStart();

  // Commands that create a record or show all rows ignore any posted key.
  if (isOneOf(Cmd, {"sin", "ins", "list", "csv"})) KeyVal.clear();
  if ((KeyVal.empty() && Cmd == "show") || Cmd.empty()) Cmd = "list";

  const std::string order = param("order");
  // Only an order without directions that names known fields is remembered; anything else leaves
  // the stored order unchanged.
  if (!order.empty() && isOrder(order, false)) wVar("order", order, ".s");
}

std::string TWebDs::getKey(std::string_view opt) {
  // The key field name is read once from the table's "#" setting and then cached in Key. "v" gives
  // the current row's key as text, "url" that text as URL-encoded CP1252 bytes, and any other
  // option the field name.
  if (Key.empty()) Key = rVar(Table + "#", "", "t");
  if (opt == "f") return Key;
  if (opt == "v" || opt == "url") {
    const std::string v = varText(fieldValue(Ds, Key));
    return opt == "v" ? v : urlEncode(cp1252Bytes(v));
  }
  return Key;
}

std::string TWebDs::getSQL(std::string_view opt) {
  // Cleared first so that Ds->Open receives only the parameter bound by this call.
  Params.clear();
  // Only a name of the catalogue reaches the statement, whoever set Table.
  const std::string table = wd.findTable(Table);
  if (table.empty()) return {};
  std::string s = "select * from [" + table + "]";
  const std::string key = getKey("f");
  // An empty option matches only rows whose key is null. "k" and "1" select by KeyVal, "x" lists
  // with the where and order settings, and "*" picks "x" for list, csv or empty Cmd and "1"
  // otherwise.
  if (opt.empty()) return s + " where [" + key + "] is null ";

  std::string o(opt);
  if (o == "*") o = isOneOf(Cmd, {"list", "csv", ""}) ? "x" : "1";
  const std::string where = rVar("where", "", "1.s1.2");

  if (o == "k" || o == "1") {
    // Integer keys are bound as a parameter, so a non-numeric KeyVal binds null and finds no row.
    // Date keys become a literal in the database's dialect, and every other key is quoted as text.
    if (isFieldType(Ds, key, "i")) {
      s += " where [" + key + "]=?";
      Params.push_back(completeNumber(KeyVal));
    } else if (isFieldType(Ds, key, "d")) {
      s += " where [" + key + "]=" + textToSqlDate(KeyVal, true, rVar("DbDialect", "", "1.22"));
    } else {
      s += " where [" + key + "]='" + quoteSql(KeyVal, false) + "'";
    }
    // The where setting is put in parentheses so that an "or" inside it cannot widen the match on
    // the key.
    if (!where.empty()) s += " and (" + where + ")";
  } else if (o == "x") {
    if (!where.empty()) s += " where " + where;
    const std::string order = rVar("order", "", "1.s1.2");
    // Here items may carry directions. An order naming an unknown field is left out of the
    // statement.
    if (!order.empty() && isOrder(order, true)) s += " order by " + order;
  }
  return s;
}

bool TWebDs::openSQL(std::string_view opt) {
  // False without a dataset or when Table is not in the catalogue; exceptions from Open are passed
  // on.
  if (!Ds) return false;
  const std::string sql = getSQL(opt);
  if (sql.empty()) return false;
  Ds->Open(sql, Params);
  return true;
}

bool TWebDs::exec(std::string_view cmd) {
  // Runs cmd, or Cmd when cmd is empty, and leaves in Cmd the view that Print shows next.
  const std::string c(cmd.empty() ? std::string_view(Cmd) : cmd);
  wVar("cmd_exec", c, "1");
  if (isOneOf(c, {"upd", "sup", "del", "sde"}) && !oneRecord()) {
    wr.addErr(wd.Vars.value("e_rec_not_found"));
    Cmd = "list";
    return false;
  }
  // "&&" stops at a failed IdOk, so the reference stays in place; on success takeFormRef uses it
  // up, and a second post of the same page fails here.
  if (isOneOf(c, {"sin", "sup"}) && !(IdOk && takeFormRef())) {
    wr.addErr(wd.Vars.value("e_rec_ref"));
    Cmd = "list";
    return false;
  }
  // Showing, listing, exporting and opening a form change nothing here: they return false and keep
  // Cmd.
  if (!isOneOf(c, {"sin", "sup", "sde"})) return false;

  const bool ok = PostInput("");
  std::string next = c;
  if (ok) {
    if (c == "sde") next = "list";
    if (c == "sin" || c == "sup") next = "show";
    wVar("PostOk", "1", "1");
  } else {
    // A failed save goes back to its input form, which then shows the posted values again.
    if (c == "sin") next = "ins";
    if (c == "sup") next = "upd";
  }
  Cmd = next;
  return ok;
}

bool TWebDs::PostInput(std::string_view Fields) {
  // A read-only table returns false without an error message, and exec then shows the form again.
  if (!Ds || !Ds->Active() || !isOneOf(Cmd, {"sde", "sup", "sin"}) || readOnly()) return false;
  wVar("cmd_post", Cmd, "1");
  bool done = false;
  try {
    if (Cmd == "sde") {
      Ds->Delete();
      // done marks that the dataset has already changed. The catch block then skips Cancel and
      // still returns true.
      done = true;
      wr.Msg = rVar("i_rec_del", "", "1.22");
      return true;
    }
    if (Cmd == "sin")
      Ds->Append();
    else
      Ds->Edit();
    std::string fields(Fields);
    if (fields.empty()) fields = rVar("InputFields", "", "1.22");
    wFields(fields, "p");
    // A rejecting BeforePost cancels the row with no message at all; the caller sees only false.
    if (BeforePost && !BeforePost(*this)) {
      Ds->Cancel();
      return false;
    }
    Ds->Post();
    done = true;
    {
      auto lk = sessionLock();
      const std::string name = Table + ".FormRef";
      // exec has taken the reference already; a direct call removes it here.
      if (!postedRef_.empty() && wr.rSession(name) == postedRef_) wr.wSession(name, "");
    }
    wr.addMsg(rVar(Cmd == "sin" ? "i_rec_ins" : "i_rec_upd", "", "1.22"));
    // The value AfterPost returns is not used.
    if (AfterPost) AfterPost(*this);
    return true;
  } catch (const std::exception& e) {
    wr.addErr(e.what());
    // Cancel runs only while the row is still being appended or edited; after Post or Delete there
    // is nothing left to undo.
    if (!done) {
      try {
        Ds->Cancel();
      } catch (const std::exception&) {
        // The dataset keeps its state; the first error is the one reported.
      }
    }
    return done;
  }
}

}  // namespace quorvel
