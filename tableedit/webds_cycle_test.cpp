/*
 * Runs the table editor through the fixture's requests within one session and checks each
 * resulting page for its command, view, error and message, plus database values where a step names
 * them. Posting a form rebuilds the body from the fields of the last page, so a test can restore
 * an older page in last.content and post it again. The cases cover the path a user takes through
 * the editor, each way the form check can fail, single use of form references, the BeforePost and
 * AfterPost hooks, read-only tables and fields, and the table, order and paging parameters. The
 * expected texts are the German messages the editor reports.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tableedit/WebDb1.h"
#include "tableedit/test_support.h"

namespace quorvel {
namespace {

using test::TEditorTest;
using test::TPage;

// Which view a page shows.
std::string viewOf(const TPage& p) {
  // The order matters: an input form also holds a table of the record view's kind, so Fld_ names
  // must be tested first. "" means the page shows none of the four views.
  if (p.content.find("<pre>") != std::string::npos) return "csv";
  if (p.content.find("name=\"Fld_") != std::string::npos) return "input";
  if (p.content.find("<table class=\"list\"") != std::string::npos) return "list";
  if (p.content.find("<table width=\"100%\">") != std::string::npos) return "record";
  return "";
}

class EditorCycleTest : public TEditorTest {
 protected:
  // Posts every field of the last page's form with changes applied on top and the button set to
  // "x". setup runs on the TWebDs before the request, so hooks or PageCt can be set.
  TPage submitWith(const std::string& button, const std::map<std::string, std::string>& changes,
                   const TSetup& setup) {
    std::map<std::string, std::string> all = changes;
    all[button] = "x";
    return request("/tab/", test::formBody(test::formFields(last.content), all), setup);
  }
};

// The user's way through the editor, one request after the other in one session. A step
// without a target submits the form of the page before it with its button.
TEST_F(EditorCycleTest, TheUsersWayThroughTheEditor) {
  struct Step {
    const char* what;
    const char* target;  // GET; null: submit the latest form
    const char* button;
    const char* field;   // a changed form field "name=value", or null
    const char* cmd;     // Cmd after the request
    // The name viewOf gives the page, or "" when no view was printed.
    const char* view;
    // The error and message texts the page reports, "" when there are none.
    const char* err;
    const char* msg;
    const char* sql;     // a value to look at afterwards, or null
    // The text of the single value that sql returns.
    const char* value;
  } steps[] = {
      {"table link", "/tab/?tab=Item", nullptr, nullptr, "list", "list", "", "", nullptr, nullptr},
      {"row link show", "/tab/?cmd=show&tab=Item&key=1", nullptr, nullptr, "show", "record", "",
       "", nullptr, nullptr},
      {"show of a missing record", "/tab/?cmd=show&tab=Item&key=42", nullptr, nullptr, "show", "",
       "Datensatz nicht gefunden", "", nullptr, nullptr},
      {"show without key", "/tab/?cmd=show&tab=Item", nullptr, nullptr, "list", "list", "", "",
       nullptr, nullptr},
      {"record view again", "/tab/?cmd=show&tab=Item&key=1", nullptr, nullptr, "show", "record",
       "", "", nullptr, nullptr},
      {"button change", nullptr, "btUpdate", nullptr, "upd", "input", "", "", nullptr, nullptr},
      {"button cancel", nullptr, "btCancel", nullptr, "show", "record", "", "", nullptr, nullptr},
      {"button change again", nullptr, "btUpdate", nullptr, "upd", "input", "", "", nullptr,
       nullptr},
      {"save the change", nullptr, "btSup", "Fld_Name=Neu", "show", "record", "",
       "Datensatz geändert", "select Name from Item where Id=1", "Neu"},
      {"untouched fields keep their values", "/tab/?cmd=show&tab=Item&key=1", nullptr, nullptr,
       "show", "record", "", "",
       "select Kind || '/' || Born || '/' || Active || '/' || Price || '/' || Qty from Item "
       "where Id=1",
       "A/2015-03-05/1/12.5/3"},
      {"row link change", "/tab/?cmd=upd&tab=Item&key=2", nullptr, nullptr, "upd", "input", "",
       "", nullptr, nullptr},
      {"row link change of a missing record", "/tab/?cmd=upd&tab=Item&key=42", nullptr, nullptr,
       "list", "list", "Datensatz nicht gefunden", "", nullptr, nullptr},
      {"button new", nullptr, "btInsert", nullptr, "ins", "input", "", "", nullptr, nullptr},
      {"save the new record", nullptr, "btSin", "Fld_Name=Dritter", "show", "record", "",
       "Datensatz eingefügt", "select count(*) from Item where Name='Dritter'", "1"},
      {"button back from a record", nullptr, "btBack", nullptr, "list", "list", "", "", nullptr,
       nullptr},
      {"button export", nullptr, "btCsv", nullptr, "csv", "csv", "", "", nullptr, nullptr},
      {"button back from the export", nullptr, "btBack", nullptr, "list", "list", "", "", nullptr,
       nullptr},
      {"paging button without paging", nullptr, "btNext", nullptr, "list", "list", "", "",
       nullptr, nullptr},
      {"row link delete", "/tab/?cmd=del&tab=Item&key=2", nullptr, nullptr, "list", "list", "",
       "Datensatz gelöscht", "select count(*) from Item where Id=2", "0"},
      {"row link delete of a missing record", "/tab/?cmd=del&tab=Item&key=2", nullptr, nullptr,
       "list", "list", "Datensatz nicht gefunden", "", nullptr, nullptr},
      {"record view to delete", "/tab/?cmd=show&tab=Item&key=1", nullptr, nullptr, "show",
       "record", "", "", nullptr, nullptr},
      {"button delete", nullptr, "btDelete", nullptr, "list", "list", "", "Datensatz gelöscht",
       "select count(*) from Item where Id=1", "0"},
      {"button back from a list", nullptr, "btBack", nullptr, "list", "", "", "", nullptr,
       nullptr},
  };
  // Notable steps: a missing record on show keeps cmd "show" but prints no view, because Print
  // fails on oneRecord. On upd the same case returns to the list, because exec resets Cmd. btBack
  // from a list prints no view and leaves table "*".
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    std::map<std::string, std::string> changes;
    if (s.field) {
      const std::string f = s.field;
      // Splits at the first "=", so a value may itself contain "=".
      changes[f.substr(0, f.find('='))] = f.substr(f.find('=') + 1);
    }
    // A step with a target is a GET; otherwise the latest page's form is posted.
    const TPage p = s.target ? request(s.target) : submitWith(s.button, changes, {});
    EXPECT_EQ(p.cmd, s.cmd);
    EXPECT_EQ(viewOf(p), s.view);
    EXPECT_EQ(p.err, s.err);
    EXPECT_EQ(p.msg, s.msg);
    if (s.sql) {
      EXPECT_EQ(dbValue(s.sql), s.value);
    }
  }
  EXPECT_EQ(last.table, "*");  // back from a list leads to the tables overview
}

// Every way a form can fail its check; each starts from a fresh input form of record 1.
TEST_F(EditorCycleTest, FailedFormChecksWriteNothing) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    bool otherSession;
    bool replaced;  // another input form of the table was printed in between
    const char* err;
  } cases[] = {
      {"the untouched form saves", {}, false, false, ""},
      {"altered key", {{"key", "2"}}, false, false, "Referenz falsch"},
      {"altered table", {{"tab", "Code"}}, false, false, "Datensatz nicht gefunden"},
      {"altered command", {{"act", "ins"}}, false, false, "Referenz falsch"},
      {"altered reference", {{"ref", "12345"}}, false, false, "Referenz falsch"},
      {"altered check value", {{"id", "0123456789abcdef0123456789abcdef"}}, false, false,
       "Referenz falsch"},
      {"no form at all", {{"id", "-"}, {"ref", "-"}, {"act", "-"}}, false, false,
       "Referenz falsch"},
      {"form of another session", {}, true, false, "Referenz falsch"},
      {"form replaced by a newer one", {}, false, true, "Referenz falsch"},
  };
  // Each case saves its own name, "Try1", "Try2" and so on, so the final count shows whether that
  // case wrote.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Try" + std::to_string(++n);
    request("/tab/?cmd=upd&tab=Item&key=1");
    const std::string form = last.content;
    // A second form, for key 2, overwrites Item.FormRef in the session; the first form's page is
    // then restored as the one to post.
    if (c.replaced) request("/tab/?cmd=upd&tab=Item&key=2");
    last.content = form;
    std::map<std::string, std::string> changes = c.changes;
    changes["Fld_Name"] = name;
    // For the altered table, exec's one-record test runs before the reference test: Code's text
    // key finds no row for "1", so the error is "Datensatz nicht gefunden".
    const TPage p = submit("btSup", changes, c.otherSession);
    EXPECT_EQ(p.err, c.err);
    const bool ok = std::string(c.err).empty();
    // A failed check sends the user to the list, a passing one to the saved record.
    EXPECT_EQ(p.cmd, ok ? "show" : "list");
    EXPECT_EQ(dbValue("select count(*) from Item where Name='" + name + "'"), ok ? "1" : "0");
  }
}

TEST_F(EditorCycleTest, AFormSavesOnlyOnce) {
  // The first post uses up the reference in takeFormRef. The restored page posts the same
  // reference again, finds Item.FormRef empty and fails, so exactly one "Once" row exists.
  request("/tab/?tab=Item&btInsert=Neu");
  const std::string form = last.content;
  TPage first = submit("btSin", {{"Fld_Name", "Once"}});
  EXPECT_EQ(first.msg, "Datensatz eingefügt");
  EXPECT_EQ(sessionValue("Item.FormRef"), "");  // the reference is used up
  last.content = form;
  TPage second = submit("btSin", {{"Fld_Name", "Once"}});
  EXPECT_EQ(second.err, "Referenz falsch");
  EXPECT_EQ(second.msg, "");
  EXPECT_EQ(dbValue("select count(*) from Item where Name='Once'"), "1");

  // The same holds for a change: the second post with "Thrice" leaves "Twice" in place.
  request("/tab/?cmd=upd&tab=Item&key=2");
  const std::string change = last.content;
  EXPECT_EQ(submit("btSup", {{"Fld_Name", "Twice"}}).msg, "Datensatz geändert");
  last.content = change;
  EXPECT_EQ(submit("btSup", {{"Fld_Name", "Thrice"}}).err, "Referenz falsch");
  EXPECT_EQ(dbValue("select Name from Item where Id=2"), "Twice");
}

TEST_F(EditorCycleTest, BeforePostDecidesAndAfterPostFollows) {
  int after = 0;
  auto reject = [](TWebDs&) { return false; };
  request("/tab/?tab=Item&btInsert=Neu", "", [&](TWebDs& ws) { ws.BeforePost = reject; });
  // The hook rejects, PostInput returns false with no message, and exec turns "sin" back into
  // "ins", so the form comes back with "Rejected" and the row count stays 2.
  TPage p = submitWith("btSin", {{"Fld_Name", "Rejected"}},
                       [&](TWebDs& ws) { ws.BeforePost = reject; });
  EXPECT_EQ(p.cmd, "ins");
  EXPECT_EQ(viewOf(p), "input");
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.msg, "");
  EXPECT_NE(p.content.find("value=\"Rejected\""), std::string::npos);  // the posted value again
  EXPECT_EQ(dbValue("select count(*) from Item"), "2");

  // The form shown again has a new reference and saves; the hook may change the record.
  p = submitWith("btSin", {{"Fld_Name", "Accepted"}}, [&](TWebDs& ws) {
    ws.BeforePost = [](TWebDs& v) {
      v.Ds->FieldByName("Qty").setAsInteger(7);
      return true;
    };
    ws.AfterPost = [&](TWebDs& v) {
      ++after;
      // cmd_post is written by PostInput before saving, so the hook sees "sin"; its return value
      // is not used.
      return v.rVar("cmd_post", "", "1") == "sin";
    };
  });
  EXPECT_EQ(p.msg, "Datensatz eingefügt");
  EXPECT_EQ(after, 1);
  EXPECT_EQ(dbValue("select Qty from Item where Name='Accepted'"), "7");
}

TEST_F(EditorCycleTest, ADatabaseErrorShowsTheFormAgain) {
  request("/tab/?tab=Code&btInsert=Neu");
  // Post throws on the duplicate Code, the database's message becomes the error, Cancel runs
  // because nothing was saved, and exec returns to "ins" with the posted values.
  TPage p = submit("btSin", {{"Fld_Code", "A1"}, {"Fld_Text", "Duplicate"}});
  EXPECT_NE(p.err.find("UNIQUE"), std::string::npos) << p.err;
  EXPECT_EQ(p.cmd, "ins");
  EXPECT_EQ(viewOf(p), "input");
  EXPECT_NE(p.content.find("value=\"Duplicate\""), std::string::npos);
  EXPECT_EQ(dbValue("select Text from Code where Code='A1'"), "First");
}

TEST_F(EditorCycleTest, ReadOnlyTableIgnoresSavesAndDeletes) {
  db.Vars.setValue("Code.attr", "ro");
  // The deletion is refused in PostInput without a message. Cmd stays "sde", which Print has no
  // view for, so the page shows none and the row stays.
  TPage p = request("/tab/?cmd=del&tab=Code&key=A1");
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.msg, "");
  EXPECT_EQ(viewOf(p), "");
  EXPECT_EQ(dbValue("select count(*) from Code where Code='A1'"), "1");

  request("/tab/?cmd=upd&tab=Code&key=A1");
  // The reference check passes but PostInput refuses the write, so exec goes back to "upd" and
  // Text keeps "First".
  p = submit("btSup", {{"Fld_Text", "Changed"}});
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.msg, "");
  EXPECT_EQ(p.cmd, "upd");
  EXPECT_EQ(dbValue("select Text from Code where Code='A1'"), "First");

  // The button rows of a read-only table offer no new record, no change and no delete.
  p = request("/tab/?tab=Code");
  EXPECT_EQ(p.content.find("btInsert"), std::string::npos);
  EXPECT_NE(p.content.find("btCsv"), std::string::npos);
  p = request("/tab/?cmd=show&tab=Code&key=A1");
  EXPECT_EQ(p.content.find("btUpdate"), std::string::npos);
  EXPECT_EQ(p.content.find("btDelete"), std::string::npos);
  EXPECT_NE(p.content.find("btBack"), std::string::npos);

  // Without a general row command a read-only table still links to its records for viewing,
  // while a writable table gets no command column.
  db.Vars.setValue("ListCmd", "");
  p = request("/tab/?tab=Code");
  EXPECT_NE(p.content.find(R"(<td><a href="?cmd=show&tab=Code&key=A1"><img src="/show.png")"),
            std::string::npos);
  EXPECT_EQ(p.content.find("edit.png"), std::string::npos);
  p = request("/tab/?tab=Item");
  EXPECT_EQ(p.content.find("<th>&nbsp;</th>"), std::string::npos);
  EXPECT_EQ(p.content.find("show.png"), std::string::npos);
}

TEST_F(EditorCycleTest, ReadOnlyFieldIsShownDisabledAndNotWritten) {
  request("/tab/?cmd=upd&tab=Item&key=1");
  EXPECT_NE(last.content.find("name=\"Fld_Qty\" size=\"30\" value=\"3\" disabled=\"disabled\" >"),
            std::string::npos);
  // Qty is shown disabled, yet both Fld_Qty and Fld_Weight are posted; the expected row keeps
  // 3/1.5.
  TPage p = submit("btSup", {{"Fld_Qty", "99"}, {"Fld_Weight", "9"}});
  EXPECT_EQ(p.msg, "Datensatz geändert");
  EXPECT_EQ(dbValue("select Qty || '/' || Weight from Item where Id=1"), "3/1.5");
}

TEST_F(EditorCycleTest, UncheckedBoxAndMemoOnSave) {
  request("/tab/?cmd=upd&tab=Item&key=1");
  TPage p = submit("btSup", {{"Fld_Active", "-"}, {"Fld_Note", "a|b"}});
  EXPECT_EQ(p.msg, "Datensatz geändert");
  // An unticked box posts nothing, so the field is cleared; "|" separates memo lines.
  EXPECT_EQ(dbValue("select ifnull(Active, 'null') from Item where Id=1"), "null");
  EXPECT_EQ(dbValue("select replace(Note, char(13, 10), '/') from Item where Id=1"), "a/b");
  request("/tab/?cmd=upd&tab=Item&key=2");
  // A posted "ja" is expected to be stored as True.
  p = submit("btSup", {{"Fld_Active", "ja"}});
  EXPECT_EQ(dbValue("select Active from Item where Id=2"), "True");
}

TEST_F(EditorCycleTest, TableKeyAndOrderParameters) {
  struct Case {
    const char* target;
    const char* table;
    const char* order;  // the session's Item.order afterwards
  } cases[] = {
      {"/tab/?tab=iTeM", "Item", ""},       // case ignored, catalogue spelling kept
      {"/tab/?tab=Nope", "", ""},           // no such table
      {"/tab/?tab=Item%5D", "", ""},
      {"/tab/?tab=Item&order=Name,Qty", "Item", "Name,Qty"},
      {"/tab/?tab=Item&order=Nope", "Item", "Name,Qty"},     // ignored, the last one stays
      {"/tab/?tab=Item&order=Name+desc", "Item", "Name,Qty"},
      {"/tab/?tab=Item&order=Name;drop", "Item", "Name,Qty"},
      {"/tab/?tab=Item&order=kind", "Item", "kind"},
  };
  // Table comes from wd.findTable: case is ignored, and an unknown name or one with a trailing "]"
  // gives an empty table. order is stored only when isOrder accepts it without directions, so
  // "Nope", "Name desc" and "Name;drop" keep "Name,Qty". "kind" is accepted in lower case and
  // stored as written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const TPage p = request(c.target);
    EXPECT_EQ(p.table, c.table);
    EXPECT_EQ(sessionValue("Item.order"), c.order);
  }
  // The stored order sorts the list: by Note, Zeta's empty note comes first.
  request("/tab/?tab=Item&order=Note");
  EXPECT_LT(last.content.find("Zeta"), last.content.find("M&uuml;ller"));
}

TEST_F(EditorCycleTest, PagingButtonsMoveTheRememberedPage) {
  // 25 rows at 10 per page make three pages, so the last PageStart is 2. "next beyond the end"
  // stores 3, which PrintList finds out of range and clamps to (25-1)/10 = 2. "last" stores -1,
  // which is clamped the same way.
  fillNum(25);
  struct Case {
    const char* what;
    const char* start;  // session Num.PageStart before
    const char* query;
    int pageCt;
    const char* stored;  // after the request, list printed
  } cases[] = {
      {"prior on the first page", "0", "btPrior=x", 10, "0"},
      {"prior", "2", "btPrior=x", 10, "1"},
      {"next", "1", "btNext=x", 10, "2"},
      {"next beyond the end", "2", "btNext=x", 10, "2"},  // the list takes the last page
      {"first", "2", "btFirst=x", 10, "0"},
      {"page button", "0", "btPage=+3+", 10, "2"},
      {"last", "0", "btLast=x", 10, "2"},
      {"no paging", "2", "btNext=x", 0, "0"},
      {"remembered page", "1", "x=1", 10, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    session->content.setValue("Num.PageStart", c.start);
    const TPage p = request(std::string("/tab/?tab=Num&") + c.query, "",
                            [&](TWebDs& ws) { ws.PageCt = c.pageCt; });
    EXPECT_EQ(p.cmd, "list");
    EXPECT_EQ(sessionValue("Num.PageStart"), c.stored);
  }
}

TEST_F(EditorCycleTest, PageSizeSetting) {
  fillNum(25);
  db.Vars.setValue("*.PageCt", "20");
  // The "*" setting gives 20 rows for every table. Num.PageCt then overrides it with 5, and btNext
  // moves the stored 0 to 1, so the rows are 6 to 10.
  TPage p = request("/tab/?tab=Num");
  EXPECT_EQ(p.recNrX, "(1-20 / 25)<br>");
  db.Vars.setValue("Num.PageCt", "5");
  p = request("/tab/?tab=Num&btNext=x");
  EXPECT_EQ(p.recNrX, "(6-10 / 25)<br>");
}

}  // namespace
}  // namespace quorvel
