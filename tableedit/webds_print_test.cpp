#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tableedit/WebDb1.h"
#include "tableedit/test_support.h"
#include "server/websrv1.h"
#include "util/text.h"

namespace quorvel {
namespace {

using test::makeRequest;
using test::TEditorTest;
using test::TPage;
using test::TTempDir;

std::string testdata(const std::string& name) {
  const char* src = std::getenv("QUORVEL_SOURCE_DIR");
  std::string dir = src ? std::string(src) + "/tableedit" : std::string(__FILE__);
  if (!src) dir = dir.substr(0, dir.rfind('/'));
  return dir + "/testdata/" + name;
}

// Compares html, one element per line for readable differences, with the golden file name.
// QUORVEL_UPDATE_GOLDEN=1 rewrites the file instead.
void expectGolden(const std::string& html, const std::string& name) {
  const std::string lines = replaceAll(html, "><", ">\n<");
  const std::string file = testdata(name);
  if (std::getenv("QUORVEL_UPDATE_GOLDEN")) {
    TTempDir::write(file, lines);
    return;
  }
  EXPECT_EQ(lines, TTempDir::read(file)) << "golden file " << file;
}

// The button values of a navigation, trimmed and joined by "|".
std::string buttonValues(const std::string& html) {
  static const std::regex value(R"re(name="btP?[a-zA-Z-]*" value="([^"]*)")re");
  std::string out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), value);
       it != std::sregex_iterator(); ++it) {
    std::string v = (*it)[1];
    v = replaceAll(v, " ", "");
    out += (out.empty() ? "" : "|") + v;
  }
  return out;
}

class EditorPrintTest : public TEditorTest {};

TEST_F(EditorPrintTest, ListOfASmallTable) {
  TPage p = request("/tab/?tab=Item");
  EXPECT_TRUE(p.printed);
  EXPECT_EQ(p.recNrX, "(1-2 / 2)<br>");
  expectGolden(p.content, "item_list.html");
}

TEST_F(EditorPrintTest, RecordView) {
  TPage p = request("/tab/?cmd=show&tab=Item&key=1");
  expectGolden(p.content, "item_record.html");
}

TEST_F(EditorPrintTest, InputForm) {
  TPage p = request("/tab/?cmd=upd&tab=Item&key=1");
  // The form reference is drawn at random: it must be the session's, and the check value
  // must cover it.
  std::smatch ref, id;
  ASSERT_TRUE(std::regex_search(p.content, ref, std::regex(R"re(name="ref" value="([0-9]+)")re")));
  ASSERT_TRUE(std::regex_search(p.content, id, std::regex(R"re(name="id" value="([0-9a-f]{32})")re")));
  EXPECT_EQ(sessionValue("Item.FormRef"), ref[1]);
  EXPECT_EQ(id[1], md5Hex("saltItem1upd" + std::string(ref[1])));
  std::string html = std::regex_replace(p.content, std::regex(R"re(name="ref" value="[0-9]+")re"),
                                        "name=\"ref\" value=\"{ref}\"");
  html = std::regex_replace(html, std::regex(R"re(name="id" value="[0-9a-f]{32}")re"),
                            "name=\"id\" value=\"{id}\"");
  expectGolden(html, "item_input.html");
}


// A view over the table Num with n rows, on its first record, for direct printing.
class PrintDirectTest : public TEditorTest {
 protected:
  PrintDirectTest() : wr(req, res, srv), ws(wr, db), ds(conn) {
    ws.Ds = &ds;
    ws.Table = "Num";
  }
  void open(const std::string& table = "Num") {
    ws.Table = table;
    ws.Key.clear();
    ASSERT_TRUE(ws.openSQL("x"));
    ds.First();
  }
  THttpRequest req = withSession(makeRequest("/tab/"));
  THttpResponse res;
  TWebRes wr;
  TWebDs ws;
  TDataSet ds;
};

TEST_F(PrintDirectTest, PagesOfTheList) {
  fillNum(25);
  open();
  ws.PageCt = 10;
  struct Case {
    int pageStart;
    const char* info;
    const char* first;  // first and last row shown
    const char* last;
    const char* stored;  // session Num.PageStart afterwards ("" when untouched)
  } cases[] = {
      {0, "(1-10 / 25)<br>", "n1", "n10", ""},
      {1, "(11-20 / 25)<br>", "n11", "n20", ""},
      {2, "(21-25 / 25)<br>", "n21", "n25", ""},
      {5, "(21-25 / 25)<br>", "n21", "n25", "2"},   // beyond the end: the last page
      {-1, "(21-25 / 25)<br>", "n21", "n25", "2"},  // "btLast"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageStart);
    session->content.setValue("Num.PageStart", "");
    ws.PageStart = c.pageStart;
    const std::string html = ws.PrintList("2", 0);
    EXPECT_EQ(wr.rVar("RecNrX", "", "v"), c.info);
    std::smatch m;
    std::regex cell(R"re(fld_name">(n[0-9]+)</td>)re");
    std::vector<std::string> shown;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), cell);
         it != std::sregex_iterator(); ++it)
      shown.push_back((*it)[1]);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), c.first);
    EXPECT_EQ(shown.back(), c.last);
    EXPECT_EQ(sessionValue("Num.PageStart"), c.stored);
    EXPECT_EQ(html.find("{RecNrX}") != std::string::npos, true);
  }
  // Each row moves the dataset on: after a page it stands on the record after it, after the
  // whole table on the last record.
  ws.PageStart = 0;
  ws.PrintList("2", 0);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "n11");
  ws.PageCt = 0;
  ds.First();
  ws.PrintList("2", 0);
  EXPECT_EQ(ds.FieldByName("Name").AsString(), "n25");
}

TEST_F(PrintDirectTest, WithoutPagingEveryRecord) {
  fillNum(25);
  open();
  ws.PrintList("Id", 0);
  EXPECT_EQ(wr.rVar("RecNrX", "", "v"), "(1-25 / 25)<br>");
  EXPECT_EQ(ws.PrintNav(false), "");
  ws.PrintList("Id", 3);  // a count given by the caller
  EXPECT_EQ(wr.rVar("RecNrX", "", "v"), "(1-3 / 25)<br>");
}

TEST_F(PrintDirectTest, NavigationWindow) {
  struct Case {
    int records, pageStart;
    const char* buttons;
  } cases[] = {
      {10, 0, ""},  // no more records than one page
      {25, 0, "<<|<|(1)|2|3|>|>>"},
      {200, 9, "<<|<|7|8|9|(10)|11|12|13|14|>|>>"},
      {200, 15, "<<|<|13|14|15|(16)|17|18|19|20|>|>>"},
      {200, 19, "<<|<|13|14|15|16|17|18|19|(20)|>|>>"},
      {200, 0, "<<|<|(1)|2|3|4|5|6|7|8|>|>>"},
  };
  int filled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " / " + std::to_string(c.pageStart));
    if (c.records != filled) {
      conn.exec("delete from Num");
      fillNum(c.records);
      filled = c.records;
    }
    open();
    ws.PageCt = 10;
    ws.PageStart = c.pageStart;
    EXPECT_EQ(buttonValues(ws.PrintNav(false)), c.buttons);
  }
  // The current page is a plain button, the others submit their page number.
  ws.PageStart = 0;
  const std::string nav = ws.PrintNav(false);
  EXPECT_NE(nav.find(R"q(<input class="btn button" type="button" name="btPage-" value="(1)"> )q"),
            std::string::npos);
  EXPECT_NE(nav.find(R"(<input class="btn button" type="submit" name="btPage" value=" 2 "> )"),
            std::string::npos);
  // A page out of range is corrected and remembered, as the list does.
  ws.PageStart = 99;
  EXPECT_EQ(buttonValues(ws.PrintNav(true)), "<<|<|13|14|15|16|17|18|19|(20)|>|>>");
  EXPECT_EQ(sessionValue("Num.PageStart"), "19");
  ws.PageCt = 0;
  EXPECT_EQ(ws.PrintNav(false), "");
}

TEST_F(PrintDirectTest, EmptyTable) {
  open();
  const std::string html = ws.PrintList("", 0);
  EXPECT_EQ(wr.rVar("RecNrX", "", "v"), "");
  EXPECT_EQ(wr.vars.indexOfName("RecNrX") >= 0, true);
  EXPECT_NE(html.find(R"( <tr><th>&nbsp;</th>  <th class="th_n fld_id">Id</th>  <th class="th_s fld_name">Name</th> </tr></table>{RecNrX})"),
            std::string::npos)
      << html;
}

TEST_F(PrintDirectTest, ListColumns) {
  struct Case {
    const char* own;   // the view's own ListFields
    const char* vis;   // Item.vis
    const char* heads;
  } cases[] = {
      {"", "-Weight", "Id,Name,Kind,Qty,Price"},   // "*.ListFields" 5, visible ones
      {"3", "-Name", "Id,Kind,Qty"},
      {"Born,Weight", "-Weight", "Born,Weight"},    // named fields are not filtered
      {"99", "", "Id,Name,Kind,Qty,Weight,Price,Born,Active,Note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    ws.wVar("ListFields", c.own, "1");
    db.Vars.setValue("Item.vis", c.vis);
    open("Item");
    const std::string html = ws.PrintList("", 0);
    std::regex head(R"re(<th class="th_[a-z]* fld_[a-z]*">([A-Za-z]+)</th>)re");
    std::string heads;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), head);
         it != std::sregex_iterator(); ++it)
      heads += (heads.empty() ? "" : ",") + std::string((*it)[1]);
    EXPECT_EQ(heads, c.heads);
  }
  ws.lg = true;
  EXPECT_NE(ws.PrintList("Id", 0).find(R"(<th class="th_n fld_id">[Id]</th>)"), std::string::npos);
}

TEST_F(PrintDirectTest, ButtonLists) {
  struct Case {
    const char* list;
    bool form;
    const char* html;
  } cases[] = {
      {"\"<br>\",bt_back", false,
       R"(<br><input class="btn button" type="submit" name="btBack" value="Zurück"> )"},
      {"", true, ""},
      {"nope,,", true, " "},  // an unknown name gives a lone blank, and no form around it
      {"bt_pg:3", false,
       R"(<input class="btn button" type="submit" name="btPage" value=" 3 "> )"},
      {"bt_x:{button},br", false, "{button} <br> "},
      {"bt_x:{button}", true,
       R"(<form action="." method="post" accept-charset="utf-8"><input type="hidden" name="tab" value="Num"><input type="hidden" name="key" value="0"><input type="hidden" name="act" value=""><input type="hidden" name="id" value="{id}">{button} </form>)"},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string id = md5Hex("saltNum0");
    EXPECT_EQ(ws.PrintButton(c.list, c.form), replaceAll(c.html, "{id}", id));
  }
}

TEST_F(PrintDirectTest, InputElements) {
  db.Vars.setValue("attr", "Name.bool");
  open("Item");
  ds.setRecNo(2);  // Zeta: Kind "Q" is not among the options
  ws.Cmd = "upd";
  std::string html = ws.PrintRecInput("Kind,Active,Note");
  // A stored value missing from the options stays selected; an unticked box.
  EXPECT_NE(html.find("<option value=\"Q\" selected=\"selected\">Q</option>"), std::string::npos);
  EXPECT_NE(html.find(R"(name="Fld_Active" value="1">)"), std::string::npos);

  // Values from the request: "ja" ticks a box, markup stays text in every element.
  wr.wParam("Fld_Active", "ja");
  wr.wParam("Fld_Kind", "<b>");
  wr.wParam("Fld_Note", "</textarea><script>x</script>");
  wr.wParam("Fld_Born", "\"><script>");
  ws.wVar("cmd_inp", "sup", "1");
  html = ws.PrintRecInput("Kind,Active,Note,Born,Name,Price");
  EXPECT_NE(html.find(R"(name="Fld_Active" value="1" checked="checked">)"), std::string::npos);
  EXPECT_NE(html.find(R"(<option value="<b>" selected="selected">&lt;b&gt;</option>)"),
            std::string::npos);
  EXPECT_NE(html.find(R"(cols="30">&lt;/textarea&gt;&lt;script&gt;x&lt;/script&gt;</textarea>)"),
            std::string::npos);
  // In an attribute only the quote could end the value.
  EXPECT_NE(html.find(R"(name="Fld_Born" size="30" value="&#34;><script>">)"), std::string::npos);
  // A string field named as ".bool" becomes a check box, keeping its maxlength.
  EXPECT_NE(html.find(R"(type="checkbox" name="Fld_Name" value="1" maxlength="50" >)"),
            std::string::npos);
  // A currency field is a plain text input without maxlength.
  EXPECT_NE(html.find(R"(name="Fld_Price" size="30" value="">)"), std::string::npos);
}

TEST_F(PrintDirectTest, KeysInLinksAndHiddenFieldsAreEncoded) {
  conn.exec("insert into Code values ('a\"b&c d', '<i>')");
  open("Code");
  ds.Last();
  EXPECT_EQ(ws.getKey("v"), "a\"b&c d");
  const std::string hidden = ws.PrintKey();
  EXPECT_NE(hidden.find(R"(name="key" value="a&#34;b&#38;c d")"), std::string::npos);
  EXPECT_NE(hidden.find(md5Hex(std::string("saltCodea\"b&c d"))), std::string::npos);
  ds.First();
  ws.PageCt = 0;
  const std::string list = ws.PrintList("", 0);
  EXPECT_NE(list.find(R"(?cmd=show&tab=Code&key=a%22b%26c+d")"), std::string::npos);
  EXPECT_NE(list.find(R"(fld_text">&lt;i&gt;</td>)"), std::string::npos);
}

TEST_F(EditorPrintTest, ExportView) {
  conn.exec("insert into Firm values (2, 'A<b>;c', 'x')");
  TPage p = request("/tab/?tab=Firm&cmd=csv");
  EXPECT_TRUE(p.printed);
  const std::string head = "<pre>Id;Name\r\n1;Acme\r\n2;A&lt;b&gt;;c\r\n</pre>";
  EXPECT_EQ(p.content.substr(0, head.size()), head);
  EXPECT_NE(p.content.find("name=\"btBack\""), std::string::npos);
  EXPECT_EQ(p.content.find("secret"), std::string::npos);
}

TEST_F(EditorPrintTest, RecordCommandsNeedExactlyOneRecord) {
  TPage p = request("/tab/?cmd=show&tab=Item&key=9");
  EXPECT_FALSE(p.printed);
  EXPECT_EQ(p.content, "");
  EXPECT_EQ(p.err, "Datensatz nicht gefunden");
}

TEST_F(EditorPrintTest, CaptionsAsWords) {
  TPage p = request("/tab/?cmd=show&tab=Firm&key=1", "", [](TWebDs& ws) { ws.lg = true; });
  EXPECT_NE(p.content.find(R"(<td class="th_s">[Name]</td>)"), std::string::npos);
  EXPECT_EQ(p.content.find("Header"), std::string::npos);  // hidden by vis
}

}  // namespace
}  // namespace quorvel
