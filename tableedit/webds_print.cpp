// TWebDs: the HTML views (list, record, input form, export) and their buttons.
#include <exception>

#include "dataset/DBMod.h"
#include "server/webtext.h"
#include "tableedit/WebDb1.h"
#include "util/cp1252.h"
#include "util/encode.h"
#include "util/numbers.h"
#include "util/random.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace {


// Every form posts back to the same path in UTF-8; PrintRecInput and PrintButton both open their
// forms with it.
const char* const kFormStart = R"(<form action="." method="post" accept-charset="utf-8">)";

// Keeps a dataset's attached controls suspended while a view walks it.
class TControlsOff {
 public:
  explicit TControlsOff(TDataSet* ds) : ds_(ds) { ds_->DisableControls(); }
  ~TControlsOff() { ds_->EnableControls(); }
  // Not copyable, so that each DisableControls is matched by exactly one EnableControls.
  TControlsOff(const TControlsOff&) = delete;
  TControlsOff& operator=(const TControlsOff&) = delete;

 private:
  TDataSet* ds_;
};

// Text for the content of an element such as <textarea> or <pre>: besides the attribute
// escapes, "<" and ">" so that the text cannot close the element.
std::string elementText(std::string_view s) {
  return replaceAll(replaceAll(attrText(s), "<", "&lt;"), ">", "&gt;");
}

// A field value for a list or record cell: trimmed, HTML-encoded, line breaks as "<br>",
// "&nbsp;" when empty.
std::string cellText(TDataSet* ds, const std::string& f) {
  std::string v = replaceAll(htmlText(trimText(fieldText(ds, f, ""))), "\r\n", "<br>");
  return v.empty() ? "&nbsp;" : v;
}

}  // namespace

// Each view is written to the page's "content" variable; for the export Print calls this twice,
// once for the text and once for its button.
void TWebDs::addContent(std::string_view s) { wr.wVar("content", s, "v", true); }

bool TWebDs::Print(std::string_view cmd) {
  const std::string c(cmd.empty() ? std::string_view(Cmd) : cmd);
  // Record views need exactly one opened row. A command without a view, such as "sde" after a
  // refused delete, returns false and prints nothing.
  if ((c == "upd" || c == "sup" || c == "del" || c == "sde" || c == "show") && !oneRecord()) {
    wr.addErr(wd.Vars.value("e_rec_not_found"));
    return false;
  }
  if (c == "ins" || c == "upd") {
    addContent(PrintRecInput(""));
  } else if (c == "show") {
    addContent(PrintRec(""));
  } else if (c == "csv") {
    std::string vis = rVar("vis", "", "1.22");
    // A vis that only excludes, such as "-Note", gets "*," in front so that the export starts from
    // all fields.
    if (vis.starts_with("-") && vis.find('*') == std::string::npos) vis = "*," + vis;
    TStringList lines;
    dsToLines(Ds, lines, vis, true, ";");
    std::string out = "<pre>";
    // Each line is escaped so that no cell text can end the <pre>.
    for (const std::string& line : lines.lines()) out += elementText(line) + "\r\n";
    out += "</pre>";
    addContent(out);
    addContent(PrintButton("bt_back", true));
  } else if (c == "list") {
    addContent(PrintList("", 0));
  } else {
    return false;
  }
  return true;
}

std::string TWebDs::PrintList(std::string_view Felder, int Anzahl) {
  if (!Ds || !Ds->Active()) return {};
  std::string fields(Felder);
  if (fields.empty()) fields = rVar("ListFields", "", "1.1.2*2");
  const std::string attr = rVar("attr", "", "1.22");
  const std::string vis = rVar("vis", "", "1.22");
  // A number in ListFields limits the columns to the first n listed fields; "3" shows the first
  // three. Otherwise each listed field is a column, and cols is capped at the field count.
  int cols = toInt(fields);
  if (cols > 0) fields.clear();
  if (fields.empty() && !vis.empty()) fields = "*," + vis;
  TStringList names;
  fieldList(Ds, names, fields);
  if (cols == 0) cols = static_cast<int>(names.size());
  if (cols > static_cast<int>(names.size())) cols = static_cast<int>(names.size());

  std::string out = R"(<table class="list" width="100%">)";
  std::string info;
  const int count = Ds->RecordCount();
  {
    TControlsOff off(Ds);
    int start = 1;
    // Worked example: 25 rows, PageCt 10, stored PageStart 3 give b = 30, which is out of range.
    // PageStart becomes (25-1)/10 = 2 and is stored again, and start becomes 21. Anzahl 0 without
    // paging prints all rows.
    if (Anzahl == 0 && PageCt > 0 && count > 0) {
      const int64_t b = static_cast<int64_t>(PageCt) * PageStart;
      if (b >= 0 && b < count) {
        start = static_cast<int>(b) + 1;
      } else {
        PageStart = (count - 1) / PageCt;
        storePageStart();
        start = PageStart * PageCt + 1;
      }
      Anzahl = PageCt;
    } else if (Anzahl == 0) {
      Anzahl = count;
    }
    if (count > 0) Ds->setRecNo(start);

    out += " <tr>";
    std::string cmd = rVar("ListCmd", "", "1.22");
    // A read-only table without ListCmd uses ListCmdRo; without either there is no command column.
    if (cmd.empty() && inFilter("ro", attr, false, false)) cmd = rVar("ListCmdRo", "", "1.22");
    if (!cmd.empty()) out += "<th>&nbsp;</th>";
    // Clips the rows at the end: start 21 with Anzahl 10 becomes 5 rows, and the counter reads
    // "(21-25 / 25)".
    if (start + Anzahl > count) Anzahl = count - start + 1;
    if (count > 0)
      info = "(" + intText(start) + "-" + intText(start + Anzahl - 1) + " / " + intText(count) +
             ")<br>";
    for (int i = 0; i < cols; ++i) {
      const std::string& f = names.lines()[i];
      out += "  <th class=\"th_" + fieldType(Ds, f) + " fld_" + lowerText(f) + "\">" +
             (lg ? "[" + f + "]" : f) + "</th>";
    }
    out += " </tr>";

    try {
      const std::string tab = urlEncode(cp1252Bytes(Table));
      for (int r = 0; r < Anzahl; ++r) {
        out += " <tr>";
        if (!cmd.empty())
          out += "<td>" +
                 replaceAll(replaceAll(cmd, "[Tab]", tab), "[Key]", attrText(getKey("url"))) +
                 "</td>";
        for (int i = 0; i < cols; ++i) {
          const std::string& f = names.lines()[i];
          out += "  <td class=\"td_" + fieldType(Ds, f) + " fld_" + lowerText(f) + "\">" +
                 cellText(Ds, f) + "</td>";
        }
        out += "</tr>\r\n";
        Ds->Next();
      }
    } catch (const std::exception&) {
      // The page still gets a closed table and its counter; the error goes on to the handler.
      wr.wVar("RecNrX", info, "v", false);
      throw;
    }
  }
  // The counter text goes into the RecNrX variable; the closing table is followed by its
  // placeholder.
  out += "</table>{RecNrX}";
  wr.wVar("RecNrX", info, "v", false);

  std::string bl;
  if (inFilter("ro", attr, false, false)) bl = rVar("ListBtRo", "", "1.22");
  if (bl.empty()) bl = rVar("ListBt", "", "1.22");
  if (!bl.empty()) out += PrintButton(bl, true);
  return out;
}

std::string TWebDs::PrintRec(std::string_view Felder) {
  if (!Ds || !Ds->Active()) return {};
  const std::string vis = rVar("vis", "", "1.22");
  const std::string attr = rVar("attr", "", "1.22");
  std::string out = R"(<table width="100%">)";
  TStringList names;
  // Each visible field becomes one row of caption and value. A read-only table prefers RecBtRo to
  // RecBt.
  fieldList(Ds, names, Felder);
  {
    TControlsOff off(Ds);
    for (const std::string& f : names.lines()) {
      if (!inFilter(f, vis, true, true)) continue;
      const std::string letter = fieldType(Ds, f);
      out += " <tr>";
      out += "  <td class=\"th_" + letter + "\">" + (lg ? "[" + f + "]" : f) + "</td>";
      out += "  <td class=\"td_" + letter + "\">" + cellText(Ds, f) + "</td>";
      out += " </tr>";
    }
  }
  out += "</table>";
  std::string bl;
  if (inFilter("ro", attr, false, false)) bl = rVar("RecBtRo", "", "1.22");
  if (bl.empty()) bl = rVar("RecBt", "", "1.22");
  if (!bl.empty()) out += PrintButton(bl, true);
  return out;
}

std::string TWebDs::PrintRecInput(std::string_view Felder) {
  if (!Ds || !Ds->Active()) return {};
  const std::string inp = rVar("cmd_inp", "", "1.22");
  // After a failed save, or on a new record, the posted values are shown even when they are empty.
  // Otherwise an empty posted value falls back to the record's own value.
  const bool inputMode = inp == "sin" || inp == "sup" || inp == "ins" || Cmd == "ins";
  const std::string ro = rVar("ro", "", "1.22");
  const std::string vis = rVar("vis", "", "1.22");
  const std::string attr = rVar("attr", "", "1.22");
  std::string fields(Felder);
  if (fields.empty()) fields = rVar("InputFields", "", "1.22");
  // Each printed form gets a new random reference. PrintKey stores it in the session, which
  // invalidates any older form of the same table.
  wVar("FormRef", std::to_string(randomBelow(100000000)), "1");

  std::string out = kFormStart;
  out += PrintKey();
  out += R"(<table width="100%">)";
  TStringList names;
  fieldList(Ds, names, fields);
  {
    TControlsOff off(Ds);
    for (const std::string& f : names.lines()) {
      if (!inFilter(f, vis, true, true)) continue;
      const std::string letter = fieldType(Ds, f);
      const std::string caption = lg ? "[" + f + "]" : f;
      // The posted value as the request holds it, the same text wFields stores.
      std::string value = wr.rVar("Fld_" + f, "", "p");
      if (!inputMode && value.empty()) value = fieldText(Ds, f, "");
      value = trimText(value);

      std::string attrs;
      if (isFieldType(Ds, f, "s")) {
        const TField* field = Ds->FindField(f);
        attrs = " maxlength=\"" + intText(field ? field->Size() : 0) + "\" ";
      }
      // A read-only field is disabled, and this replaces the maxlength attribute.
      if (inFilter(f, ro, true, false)) attrs = " disabled=\"disabled\" ";

      std::string el = "<input class=\"inp\" type=\"text\" name=\"Fld_" + f +
                       "\" size=\"30\" value=\"" + attrText(value) + "\"" + attrs + ">";
      const std::string opt = rVar(f + ".opt", "", "1.22");
      // Later choices win: a list of options replaces the text box, a boolean field replaces
      // either with a checkbox, and a memo becomes a textarea.
      if (!opt.empty()) {
        el = "<select class=\"inp\" size=\"1\" name=\"Fld_" + f + "\"" + attrs + ">" +
             wr.List2Opt(opt, value) + "</select>";
      }
      if (isFieldType(Ds, f, "b") || inFilter(f + ".bool", attr, true, false))
        el = "<input class=\"inp\" type=\"checkbox\" name=\"Fld_" + f + "\" value=\"1\"" + attrs +
             (toBool(value) ? " checked=\"checked\">" : ">");
      if (isFieldType(Ds, f, "m"))
        el = "<textarea class=\"inp\" rows=\"3\" name=\"Fld_" + f + "\" cols=\"30\"" + attrs + ">" +
             elementText(value) + "</textarea>";

      out += " <tr>";
      out += "  <td class=\"th_" + letter + "\">" + caption + "</td>";
      out += "  <td class=\"td_" + letter + "\">" + el + "</td>";
      out += " </tr>";
    }
  }
  out += "</table>";
  // A change form offers save, cancel and back; any other form offers insert and back.
  out += PrintButton(Cmd == "upd" ? "bt_sup,bt_can,bt_back" : "bt_sin,bt_back", false);
  out += "</form>";
  return out;
}

std::string TWebDs::PrintButton(std::string_view bts, bool form) {
  std::string r;
  std::string s(bts);
  // Literal items carry HTML such as "<br>", which must not be taken for the list's separator.
  std::string sep = findSep(s);
  if (sep == "<br>") sep = ",";
  while (!s.empty()) {
    // Items are a quoted literal, "nav" for the page buttons, "name:arg" putting arg in place of
    // "[x]" in the setting's text, or a plain setting name.
    const std::string item = cutToken(s, sep);
    if (item.empty()) continue;
    if (item.front() == '"') {
      r += removeAll(item, "\"");
    } else if (item == "nav") {
      r += PrintNav(false);
    } else if (const size_t colon = item.find(':'); colon != std::string::npos) {
      r += replaceAll(rVar(item.substr(0, colon), "", "1.22"), "[x]", item.substr(colon + 1)) +
           " ";
    } else {
      r += rVar(item, "", "1.22") + " ";
    }
  }
  // Only a form call with some visible text is wrapped in a form with the hidden key fields.
  if (form && !trimText(r).empty()) r = kFormStart + PrintKey() + r + "</form>";
  return r;
}

std::string TWebDs::PrintNav(bool form) {
  const int count = Ds && Ds->Active() ? Ds->RecordCount() : 0;
  if (PageCt <= 0 || count <= PageCt) return {};
  const int64_t b = static_cast<int64_t>(PageCt) * PageStart;
  if (b < 0 || b >= count) {
    PageStart = (count - 1) / PageCt;
    storePageStart();
  }
  // Worked example: 25 rows at 10 per page give 3 pages. PageStart 1 gives start -1, then 3-7 =
  // -4, then 1, so buttons 1 to 3 appear with page 2 as "bt_pgx". At most eight page buttons are
  // printed.
  const int pages = (count - 1) / PageCt + 1;
  int start = PageStart - 2;
  if (start + 7 > pages) start = pages - 7;
  if (start < 1) start = 1;
  std::string list = "bt_fir,bt_pri";
  for (int n = start; n <= start + 7 && n <= pages; ++n)
    list += (n - 1 == PageStart ? ",bt_pgx:" : ",bt_pg:") + intText(n);
  list += ",bt_nex,bt_las";
  return PrintButton(removeAll(list, ",,"), form);
}

std::string TWebDs::PrintKey() {
  // The hidden fields carry exactly what ReadInput checks. id is the check value over table, key,
  // command and reference, so editing any of them makes IdOk false.
  const std::string key = getKey("v");
  const std::string ref = Vars.value("FormRef");
  std::string out = "<input type=\"hidden\" name=\"tab\" value=\"" + attrText(Table) + "\">";
  out += "<input type=\"hidden\" name=\"key\" value=\"" + attrText(key) + "\">";
  out += "<input type=\"hidden\" name=\"act\" value=\"" + attrText(Cmd) + "\">";
  // With a FormRef set, that reference becomes the session's single open reference for this table.
  if (!ref.empty()) {
    {
      auto lk = sessionLock();
      wr.wSession(Table + ".FormRef", ref);
    }
    out += "<input type=\"hidden\" name=\"ref\" value=\"" + ref + "\">";
  }
  out += "<input type=\"hidden\" name=\"id\" value=\"" + checkValue(Table, key, Cmd, ref) + "\">";
  return out;
}

}  // namespace quorvel
