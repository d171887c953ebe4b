/*
 * Shared state of the table editor and its per-request access. TSharedList guards a TStringList
 * with a shared_mutex; TWebDb holds two of them: Vars, the editor vocabulary followed by the
 * form-check salt, and Tables, the table and column names written by tablesList. A TWebDs, made
 * for one request, looks names up through a query string of source letters across its own Vars,
 * the database lists, the session and the request, and moves dataset fields to and from "Fld_"
 * variables. checkValue hashes the salt together with table, key, action and reference for form
 * checks.
 */
#include "tableedit/WebDb1.h"

#include <stdexcept>
#include <utility>

#include "dataset/DBMod.h"
#include "server/websrv1.h"
#include "util/cp1252.h"
#include "util/random.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

// The editor's vocabulary in its fixed order; "MD5" follows with the salt.
const char* const kVocabulary[][2] = {
    {"i_rec_ins", "Datensatz eingefügt"},
    {"i_rec_upd", "Datensatz geändert"},
    {"i_rec_del", "Datensatz gelöscht"},
    {"w_rec_del", "Achtung: der Datensatz wird gelöscht"},
    {"e_input", "Eingabe falsch/fehlt"},
    {"e_key", "Key falsch"},
    {"e_func", "Funktion nicht erlaubt"},
    {"e_rec_not_found", "Datensatz nicht gefunden"},
    {"e_rec_ref", "Referenz falsch"},
    {"bt_sin", R"q(<input class="btn button" type="submit" name="btSin" value="Speichern">)q"},
    {"bt_sup", R"q(<input class="btn button" type="submit" name="btSup" value="Speichern">)q"},
    {"bt_sde",
     R"q(<input class="btn button" type="submit" name="btSde" value="Löschen bestätigen">)q"},
    {"bt_ins", R"q(<input class="btn button" type="submit" name="btInsert" value="Neu">)q"},
    {"bt_upd", R"q(<input class="btn button" type="submit" name="btUpdate" value="Aendern">)q"},
    {"bt_dup", R"q(<input class="btn button" type="submit" name="btDupl" value="Duplizieren">)q"},
    {"bt_del",
     R"q(<input class="btn button" type="submit" name="btDelete" value="Löschen" onClick="return confirm('Delete Record?');">)q"},
    {"bt_yes", R"q(<input class="btn button" type="submit" name="btYes" value="Ja">)q"},
    {"bt_ok", R"q(<input class="btn button" type="submit" name="btOk" value="Ok">)q"},
    {"bt_prn",
     R"q(<input class="btn button" type="button" name="btPrint" value="Drucken" onClick="javascript:window.print();">)q"},
    {"bt_res", R"q(<input class="btn button" type="reset" name="btReset" value="Zurücksetzen">)q"},
    {"bt_can", R"q(<input class="btn button" type="submit" name="btCancel" value="Abbruch">)q"},
    {"bt_con", R"q(<input class="btn button" type="submit" name="btContinue" value="Weiter">)q"},
    {"bt_back", R"q(<input class="btn button" type="submit" name="btBack" value="Zurück">)q"},
    {"bt_fir", R"q(<input class="btn button" type="submit" name="btFirst" value=" << ">)q"},
    {"bt_pri", R"q(<input class="btn button" type="submit" name="btPrior" value=" < ">)q"},
    {"bt_nex", R"q(<input class="btn button" type="submit" name="btNext" value=" > ">)q"},
    {"bt_las", R"q(<input class="btn button" type="submit" name="btLast" value=" >> ">)q"},
    {"bt_pg", R"q(<input class="btn button" type="submit" name="btPage" value=" [x] ">)q"},
    {"bt_pgx", R"q(<input class="btn button" type="button" name="btPage-" value="([x])">)q"},
    {"bt_x", "[x]"},
    {"br", "<br>"},
    {"sp", "&nbsp;"},
    {"bt_show", R"q(<input class="btn button" type="submit" name="btShow" value="Show">)q"},
    {"bt_csv", R"q(<input class="btn button" type="submit" name="btCsv" value="Export">)q"},
    {"ListRow", R"q(<tr class="rowx"><td>[Cmd]</td>[Row]</tr>)q"},
    {"ListField", "<td>[Field]</td>"},
    {"ListCmd",
     R"q(<a href="?cmd=show&tab=[Tab]&key=[Key]"><img src="/show.png" title="Show" alt="Show" border="0"></a>&nbsp;&nbsp;<a href="?cmd=upd&tab=[Tab]&key=[Key]"><img src="/edit.png" title="Edit" alt="Edit" border="0"></a>&nbsp;&nbsp;<a href="?cmd=del&tab=[Tab]&key=[Key]" onClick="return confirm('Delete Record?');"><img src="/del.png" title="Delete" alt="Delete" border="0"></a>)q"},
    {"ListCmdRo",
     R"q(<a href="?cmd=show&tab=[Tab]&key=[Key]"><img src="/show.png" title="Show" alt="Show" border="0"></a>)q"},
    {"ListCmd1", R"q(<a href="?cmd=show&tab=[Tab]&key=[Key]" title="Show">[+]</a>)q"},
    {"ListBt", "bt_ins,bt_csv,bt_back,sp,nav"},
    {"ListBtRo", "bt_csv,bt_back,sp,nav"},
    {"*.ListFields", "5"},
    {"RecBt", "bt_ins,bt_upd,bt_del,bt_back"},
    {"RecBtRo", "bt_back"},
    {"InpTab",
     R"q(<div><table class="dbTab dbInp" width="100%" cellspacing="0">[Row]</table></div>)q"},
    {"InpRow", "<tr><td>[Field]</td><td>[Input]</td><td>[Text]</td></tr>"},
    {"InpRow1", "<tr><td>[Field] [Text]<br>[Input]</td></tr>"},
};

// The fixed start of the form-check salt; the random part changes with every program run.
constexpr std::string_view kSaltText = "qv7T";

}  // namespace

// ---- TSharedList ------------------------------------------------------------------------------

std::string TSharedList::value(std::string_view n) const {
  // Readers share the lock; every write takes it exclusively.
  std::shared_lock<std::shared_mutex> lk(mu_);
  return list_.value(n);
}

void TSharedList::setValue(std::string_view n, std::string_view v, bool append) {
  std::unique_lock<std::shared_mutex> lk(mu_);
  // An append reads and rewrites under the same exclusive lock, so two appends cannot lose each
  // other's text. list_.value is used directly because calling value() here would try to lock the
  // non-recursive mutex a second time.
  list_.setValue(n, append ? list_.value(n) + std::string(v) : std::string(v));
}

// Returns a copy, so the caller can walk the lines without holding the lock.
TStringList TSharedList::copy() const {
  std::shared_lock<std::shared_mutex> lk(mu_);
  return list_;
}

std::string TSharedList::text() const {
  std::shared_lock<std::shared_mutex> lk(mu_);
  return list_.text();
}

void TSharedList::assign(TStringList list) {
  std::unique_lock<std::shared_mutex> lk(mu_);
  list_ = std::move(list);
}

// The text is parsed outside the lock; only the swap in assign holds it.
void TSharedList::setText(std::string_view s) {
  TStringList l;
  l.setText(s);
  assign(std::move(l));
}

// ---- TWebDb -----------------------------------------------------------------------------------

TWebDb::TWebDb() { DataModuleCreate(); }

TWebDb::~TWebDb() { DataModuleDestroy(); }

// The salt is the fixed kSaltText followed by a number below 1000000, stored under MD5 after the
// vocabulary. Tables starts out empty.
void TWebDb::DataModuleCreate() {
  TStringList v;
  for (const auto& e : kVocabulary) v.add(std::string(e[0]) + "=" + e[1]);
  v.add("MD5=" + std::string(kSaltText) + std::to_string(randomBelow(1000000)));
  Vars.assign(std::move(v));
  Tables.assign(TStringList());
}

// Both lists are emptied.
void TWebDb::DataModuleDestroy() {
  Vars.assign(TStringList());
  Tables.assign(TStringList());
}

// Searches the comma list stored under "@" without regard to case and returns the stored spelling:
// with "@=Users,Items," the name "items" gives "Items". Empty input or no match gives empty text.
std::string TWebDb::findTable(std::string_view t) const {
  if (t.empty()) return {};
  std::string names = Tables.value("@");
  while (!names.empty()) {
    std::string name = cutToken(names, ",");
    if (!name.empty() && sameText(name, t)) return name;
  }
  return {};
}

// Writes "@" with every table, each followed by a comma, then for each table "T#" with its first
// column name (empty when it has none) and "T" with its columns, each followed by a comma. Table a
// with columns id and name gives "@=a,", "a#=id" and "a=id,name,".
TStringList tablesList(TDbConnection& conn) {
  TStringList l;
  std::string all;
  TStringList perTable;
  for (const std::string& t : conn.tables()) {
    all += t + ",";
    std::string fields;
    const std::vector<TColumnDef> cols = conn.columns(t);
    for (const TColumnDef& c : cols) fields += c.name + ",";
    perTable.add(t + "#=" + (cols.empty() ? std::string() : cols.front().name));
    perTable.add(t + "=" + fields);
  }
  l.add("@=" + all);
  for (std::string& line : perTable.lines()) l.add(std::move(line));
  return l;
}

// Items are taken left to right and the last matching one wins: "*" or the name sets true, "-*" or
// "-name" sets false, and def stays when nothing matches. With "*,-pw", "pw" gives false and "id"
// gives true.
bool inFilter(std::string_view name, std::string_view list, bool ignoreCase, bool def) {
  std::string n(name), s(list);
  if (ignoreCase) {
    n = lowerText(n);
    s = lowerText(s);
  }
  bool r = def;
  const std::string sep = findSep(s);
  while (!s.empty()) {
    const std::string item = cutToken(s, sep);
    if (item == "*" || item == n)
      r = true;
    else if (item == "-*" || item == "-" + n)
      r = false;
  }
  return r;
}

// ---- TWebDs: creation and variables -----------------------------------------------------------

TWebDs::TWebDs(TWebRes& r, TWebDb& d) : wd(d), wr(r) { lg = !rVar("LangId", "", "1.22").empty(); }

TWebDs::~TWebDs() = default;

// Without a session an empty lock is returned, so callers can hold the result either way.
std::unique_lock<std::recursive_mutex> TWebDs::sessionLock() const {
  if (!wr.Session) return {};
  return std::unique_lock<std::recursive_mutex>(wr.Session->lock);
}

// Each letter of q names one source; '*' and '.' put "*." or "<Table>." before the name for the
// next letter only. The walk stops at the first non-empty value, and v is returned when all are
// empty. With q "1.22" the lookup is own Vars "n", then database Vars "<Table>.n", then database
// Vars "n".
std::string TWebDs::rVar(std::string_view n, std::string_view v, std::string_view q) const {
  std::string result, prefix;
  for (char c : q) {
    if (!result.empty()) break;
    const std::string name = prefix + std::string(n);
    switch (c) {
      case '1': result = Vars.value(name); break;
      case '2': result = wd.Vars.value(name); break;
      case 't': result = wd.Tables.value(name); break;
      case 's': {
        // Session values are read while holding the session's recursive lock.
        auto lk = sessionLock();
        result = wr.rVar(name, v, "s");
        break;
      }
      case 'p':
      case 'v':
      case 'l': result = wr.rVar(name, v, std::string(1, c)); break;
      default: break;
    }
    prefix.clear();
    if (c == '*') prefix = "*.";
    if (c == '.') prefix = Table + ".";
  }
  if (result.empty()) result = v;
  return result;
}

// A comma-separated n writes each name on its own with the same q. Unlike rVar, a write goes to
// every source named in q; '+' and '-' turn appending on and off for the letters after them. The
// value written is returned.
std::string TWebDs::wVar(std::string_view n, std::string_view v, std::string_view q) {
  if (n.find(',') != std::string_view::npos) {
    std::string names(n);
    while (!names.empty()) {
      const std::string name = cutToken(names, ",");
      if (!name.empty()) wVar(name, v, q);
    }
    return std::string(v);
  }
  bool append = false;
  std::string prefix;
  for (char c : q) {
    const std::string name = prefix + std::string(n);
    switch (c) {
      case '+': append = true; break;
      case '-': append = false; break;
      // The request's own list is appended to by reading and then setting the value.
      case '1': Vars.setValue(name, append ? Vars.value(name) + std::string(v) : std::string(v)); break;
      case '2': wd.Vars.setValue(name, v, append); break;
      case 't': wd.Tables.setValue(name, v, append); break;
      case 's': {
        auto lk = sessionLock();
        wr.wVar(name, v, "s", append);
        break;
      }
      case 'p':
      case 'v':
      case 'l': wr.wVar(name, v, std::string(1, c), append); break;
      default: break;
    }
    prefix.clear();
    if (c == '*') prefix = "*.";
    if (c == '.') prefix = Table + ".";
  }
  return std::string(v);
}

// For each field named by fieldListText, copies the dataset's text into "Fld_<name>" through the
// sources in q.
void TWebDs::rFields(std::string_view fields, std::string_view q) {
  std::string names = fieldListText(Ds, fields);
  while (!names.empty()) {
    const std::string name = cutToken(names, ",");
    if (!name.empty()) wVar("Fld_" + name, fieldText(Ds, name), q);
  }
}

// Skips a field listed in ro (exact case, default false) or missing from vis (any case, default
// true, so an empty vis shows all). ro and vis are looked up in own, table-scoped and global
// variables.
void TWebDs::wFields(std::string_view fields, std::string_view q) {
  std::string names = fieldListText(Ds, fields);
  const std::string ro = rVar("ro", "", "1.22");
  const std::string vis = rVar("vis", "", "1.22");
  while (!names.empty()) {
    const std::string name = cutToken(names, ",");
    if (name.empty() || inFilter(name, ro, false, false) || !inFilter(name, vis, true, true))
      continue;
    setFieldValue(Ds, name, Variant(rVar("Fld_" + name, "", q)));
  }
}

// The joined text is turned into cp1252 bytes before hashing. As the salt is drawn anew in each
// run, a value computed before a restart no longer matches.
std::string TWebDs::checkValue(std::string_view table, std::string_view key, std::string_view act,
                               std::string_view ref) const {
  const std::string s = rVar("MD5", "", "1.22") + std::string(table) + std::string(key) +
                        std::string(act) + std::string(ref);
  return md5Hex(cp1252Bytes(s));
}

}  // namespace quorvel
