/*
 * Tests the request object built over one HTTP request and response. They cover how it derives the
 * document and extension from the target, and how it decodes query and form parameters. They also
 * cover reading and writing variables across lists chosen by selector letters, filling pages by
 * placeholder substitution and sending them once, and finding content and file names. The session
 * tests check how the session follows the request port. Every object comes from the fixture, which
 * keeps requests, responses and objects in containers that outlive the test body. Tests that
 * change globals such as SslPort, ContentSources or logLine rely on the fixture's TGlobalsGuard
 * member.
 */
#include "server/webres.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <random>
#include <regex>

#include "server/test_support.h"
#include "server/websrv1.h"
#include "util/cp1252.h"
#include "util/files.h"

namespace quorvel {
namespace {

using test::makeRequest;
using test::TGlobalsGuard;
using test::TLogCapture;
using test::TTempDir;

class WebResTest : public ::testing::Test {
 protected:
  // The document folder defaults to HtmlPath, so every object looks for files in the temporary
  // folder.
  WebResTest() { HtmlPath = dir / "html"; }

  // A request object for req; the request and response live as long as the fixture.
  TWebRes& make(THttpRequest req, bool withSession = false) {
    // All objects made with a session share the fixture's single session and store. A change
    // written through one object is seen by the next.
    if (withSession) {
      req.sessions = &store;
      req.session = session;
    }
    reqs.push_back(std::move(req));
    resps.emplace_back();
    objs.push_back(std::make_unique<TWebRes>(reqs.back(), resps.back(), ws));
    return *objs.back();
  }
  TWebRes& make(const std::string& target, bool withSession = false) {
    return make(makeRequest(target), withSession);
  }

  TGlobalsGuard globals;
  TTempDir dir;
  TWebSrv ws;
  THttpSessionStore store;
  // The session belongs to the client address that the store is later searched with.
  std::shared_ptr<THttpSession> session = store.create("192.0.2.7");
  std::deque<THttpRequest> reqs;
  std::deque<THttpResponse> resps;
  std::vector<std::unique_ptr<TWebRes>> objs;
};

// ---- document and extension -----------------------------------------------------------------

TEST_F(WebResTest, DocumentAndExtension) {
  struct Case {
    const char* target;
    const char* doc;
    const char* ext;
  } cases[] = {
      {"/login", "/login/", ""},                      // a page gets its folder slash
      {"/style.css", "/style.css", "css"},            // a file keeps its name
      {"/", "/", ""},                                 // the root stays
      {"/dir/", "/dir/", ""},                         // a folder keeps its one slash
      {"/x.tar.gz", "/x.tar.gz", "gz"},               // only the last extension
      {"/a.b/c", "/a.b/c", "b/c"},                    // a "/" does not end the extension
      {"/a.b\\c", "/a.b\\c/", ""},                    // a backslash does
      {"/a.b:c", "/a.b:c/", ""},                      // and so does a colon
      {"/file.", "/file./", ""},                      // a bare dot is no extension
      {"/Bild%20eins.PNG", "/Bild eins.PNG", "PNG"},  // decoded document, case kept
  };
  // A target without an extension gets a folder slash, as the cases show. A dot followed only by a
  // backslash, a colon or nothing counts as no extension.
  for (const Case& c : cases) {
    TWebRes& wr = make(c.target);
    EXPECT_EQ(wr.Doc, c.doc) << c.target;
    EXPECT_EQ(wr.ext, c.ext) << c.target;
  }
}

TEST_F(WebResTest, CreationDefaults) {
  // Requests on the configured SslPort are marked SSL. Other ports are not.
  SslPort = 8443;
  TWebRes& plain = make(makeRequest("/", 8080));
  EXPECT_EQ(plain.DocPath, HtmlPath);
  EXPECT_EQ(plain.Port, 8080);
  EXPECT_FALSE(plain.SSL);
  EXPECT_FALSE(plain.Sended);
  EXPECT_EQ(plain.UpFiles, nullptr);
  EXPECT_EQ(plain.CharSet, "utf-8");
  EXPECT_EQ(plain.Session, nullptr);
  TWebRes& secure = make(makeRequest("/", 8443));
  EXPECT_TRUE(secure.SSL);
}

TEST_F(WebResTest, MultipartRequestGetsBoundaryAndUploadIndex) {
  // The quotes and surrounding blanks are removed, and "--" is put in front. "  ----xyz " becomes
  // "------xyz".
  TWebRes& wr =
      make(makeRequest("/up", 8080, "POST", "", "multipart/form-data; boundary=\"  ----xyz \""));
  EXPECT_EQ(wr.Boundary, "------xyz");
  ASSERT_NE(wr.UpFiles, nullptr);
  EXPECT_TRUE(wr.UpFiles->empty());
  TWebRes& form =
      make(makeRequest("/up", 8080, "POST", "a=1", "application/x-www-form-urlencoded"));
  EXPECT_EQ(form.Boundary, "");
  EXPECT_EQ(form.UpFiles, nullptr);
}

// ---- parameters -----------------------------------------------------------------------------

TEST_F(WebResTest, ParametersAreSplitAndDecodedOnce) {
  // Body parameters come before query parameters, and duplicates are kept in order. Each value is
  // decoded once and names stay as given, so "a%20b" keeps its escape. An escape that is not valid
  // UTF-8, such as %FF, becomes the replacement character.
  TWebRes& wr = make(makeRequest("/p?a=1&a=2&word&e=&x=%C3%A4+b&a%20b=%41&bad=%FF", 8080, "POST",
                                 "pw=a%2Bb", "application/x-www-form-urlencoded"));
  EXPECT_EQ(wr.params.lines(), (std::vector<std::string>{"pw=a+b", "a=1", "a=2", "word", "e=",
                                                         "x=ä b", "a%20b=A", "bad=\xEF\xBF\xBD"}));
  EXPECT_EQ(wr.rVar("a", "", "p"), "1");            // the first of two lines
  EXPECT_EQ(wr.rVar("word", "none", "p"), "none");  // a bare word has no name
  EXPECT_EQ(wr.rVar("pw", "", "p"), "a+b");         // raw: the literal plus
  EXPECT_EQ(wr.rParam("pw"), "a b");                // decoded again: the plus is a blank
}

TEST_F(WebResTest, RParamDecodesThroughTheCodePage) {
  struct Case {
    const char* query;
    const char* expect;
  } cases[] = {
      {"v=50%2541", "50A"},  // a literal "%41" is decoded a second time
      {"v=%C3%A4", "ä"},     // ä survives the code page round trip
      {"v=%CE%A9", "?"},     // Ω is not in code page 1252
      {"v=%E2%82%AC", "€"},  // € is
      {"v=", ""},            // empty stays empty
  };
  // rParam decodes the stored value a second time and passes it through code page 1252. A
  // character the code page lacks comes out as '?'.
  for (const Case& c : cases) {
    TWebRes& wr = make(std::string("/?") + c.query);
    EXPECT_EQ(wr.rParam("v"), c.expect) << c.query;
  }
}

TEST_F(WebResTest, ParametersUnderAnotherCharSetAreCodePageText) {
  ws.CharSet = "windows-1252";
  // Under a code page charset, each escape is one code page byte. The two UTF-8 bytes of ä
  // therefore become two characters.
  TWebRes& wr = make("/?x=%E4&y=%C3%A4");
  EXPECT_EQ(wr.CharSet, "windows-1252");
  EXPECT_EQ(wr.params.value("x"), "ä");
  EXPECT_EQ(wr.params.value("y"), "Ã¤");
}

TEST_F(WebResTest, BadPercentEscapeFailsCreation) {
  // An incomplete escape throws while the object is created.
  THttpRequest req = makeRequest("/?a=%4");
  THttpResponse res;
  EXPECT_THROW(TWebRes(req, res, ws), std::invalid_argument);
  TWebRes& wr = make("/?b=50%25");
  // "50%25" is stored as "50%". Decoding that again in rParam meets a lone '%' and throws.
  EXPECT_EQ(wr.params.value("b"), "50%");
  EXPECT_THROW(wr.rParam("b"), std::invalid_argument);
}

TEST_F(WebResTest, WParamKeepsEmptyNames) {
  TWebRes& wr = make("/?a=1");
  // The existing line keeps its place, holding "a=", and the new name is added at the end.
  wr.wParam("a", "");
  wr.wParam("b", "2");
  EXPECT_EQ(wr.params.lines(), (std::vector<std::string>{"a=", "b=2"}));
}

// ---- variables ------------------------------------------------------------------------------

TEST_F(WebResTest, RVarTakesTheFirstNonEmptyListInSelectorOrder) {
  // One name is set to a different value in each list, so each case shows which list a selector
  // reaches first.
  TWebRes& wr = make("/?n=param", true);
  wr.vars.add("n=var");
  wr.vars.add("Title=T");
  wr.lang.add("n=word");
  wr.lang.add("only=word");
  session->content.add("n=sess");
  struct Case {
    const char* name;
    const char* q;
    const char* expect;
  } cases[] = {
      {"n", "v", "var"},        {"n", "pv", "param"},  {"n", "lv", "word"},
      {"n", "s", "sess"},       {"n", "xyzs", "sess"},  // unknown letters are skipped
      {"only", "vpl", "word"},                          // empty lists fall through
      {"n", "", "dflt"},                                // no selector: the default
      {"none", "vpls", "dflt"}, {"title", "v", "T"},    // reading ignores case
  };
  // Letters are tried left to right. The first list holding a non-empty value wins, and the
  // default applies when none does.
  for (const Case& c : cases) EXPECT_EQ(wr.rVar(c.name, "dflt", c.q), c.expect) << c.name << c.q;
}

TEST_F(WebResTest, SessionLetterWithoutSessionSelectsNothing) {
  TWebRes& wr = make("/");
  // Without a session, the letter s selects nothing for writing or for reading.
  wr.wVar("n", "x", "s");
  EXPECT_EQ(wr.rVar("n", "dflt", "s"), "dflt");
  EXPECT_EQ(wr.rSession("n"), "");
  wr.wSession("n", "x");  // no-op, and no crash
  EXPECT_EQ(wr.copyVar("n", "sv"), "");
}

TEST_F(WebResTest, WVarModesAndSelectors) {
  TWebRes& wr = make("/", true);
  wr.wVar("t", "A", "vp");
  // A '+' before a letter appends to that list and a '-' replaces it. A letter without a sign
  // follows the append argument. Example: "+v-p" with append false turns the variable "B" into
  // "BC" and sets the parameter to "C".
  wr.wVar("t", "B", "v+p");  // replace the variable, append to the parameter
  EXPECT_EQ(wr.vars.value("t"), "B");
  EXPECT_EQ(wr.params.value("t"), "AB");
  wr.wVar("t", "C", "+v-p", false);
  EXPECT_EQ(wr.vars.value("t"), "BC");
  EXPECT_EQ(wr.params.value("t"), "C");
  wr.wVar("t", "D", "v", true);
  EXPECT_EQ(wr.vars.value("t"), "BCD");
  // The letters l and s write to the word list and to the session content.
  wr.wVar("t", "L", "ls");
  EXPECT_EQ(wr.lang.value("t"), "L");
  EXPECT_EQ(session->content.value("t"), "L");
}

TEST_F(WebResTest, WVarWithEmptyValueLeavesAnEmptyLine) {
  TWebRes& wr = make("/");
  wr.vars.add("x=1");
  wr.vars.add("y=2");
  // Writing an empty value leaves "x=" as the last line, and substitution then puts nothing in for
  // {x}.
  wr.wVar("x", "", "v");
  EXPECT_EQ(wr.vars.lines(), (std::vector<std::string>{"y=2", "x="}));
  EXPECT_EQ(wr.getContentVar("[{x}]", &wr.vars), "[]");
  wr.lang.add("w=W");
  // An empty bracket pair names no word, so it stays in the text.
  EXPECT_EQ(wr.getContentLang("[]"), "[]");  // no word of that name: stays
}

TEST_F(WebResTest, CopyVarReadsTheFirstListAndWritesTheOthers) {
  TWebRes& wr = make("/?n=p1", true);
  // The first letter's list is read, and the value is written to the lists of the remaining
  // letters.
  EXPECT_EQ(wr.copyVar("n", "pvs"), "p1");
  EXPECT_EQ(wr.vars.value("n"), "p1");
  EXPECT_EQ(session->content.value("n"), "p1");
  EXPECT_EQ(wr.copyVar("n", ""), "");
  EXPECT_EQ(wr.copyVar("missing", "pv"), "");
  EXPECT_EQ(wr.vars.value("missing"), "");
  // A missing name is still written, as the empty line "missing=" after "n=p1".
  EXPECT_EQ(wr.vars.indexOfName("missing"), 1);  // listed as "missing="
}

TEST_F(WebResTest, WSessionSetsAppendsAndRemoves) {
  TWebRes& wr = make("/", true);
  wr.wSession("uid", "anna");
  wr.wSession("uid", "-x", true);
  EXPECT_EQ(wr.rSession("uid"), "anna-x");
  // Unlike wVar, an empty value removes the session line.
  wr.wSession("uid", "");
  EXPECT_EQ(session->content.indexOfName("uid"), -1);  // removed, not kept as "uid="
}

TEST_F(WebResTest, AddVarsMergesLines) {
  TWebRes& wr = make("/");
  wr.vars.add("a=old");
  // Names are trimmed, and lines without a name are dropped. An existing name is replaced where it
  // stands, so "a=new" stays first.
  TStringList vs({" a =new", "e=", "=nameless", "  =x", "b=2"});
  wr.AddVars(&vs);
  EXPECT_EQ(wr.vars.lines(), (std::vector<std::string>{"a=new", "e=", "b=2"}));
  TStringList blank({"  ", ""});
  // Blank lines and a null list add nothing.
  wr.AddVars(&blank);
  wr.AddVars(nullptr);
  EXPECT_EQ(wr.vars.size(), 3u);
}

// ---- page substitution ----------------------------------------------------------------------

TEST_F(WebResTest, CommentLinesReplaceNothing) {
  TWebRes& wr = make("/");
  // A line counts as a comment when its trimmed name starts with "//", ';', '#' or '*'. Such lines
  // replace nothing. Placeholders match names with case, so {title} stays.
  TStringList p({"//footer=x", ";a=1", "#b=2", "*c=3", " // d=4", "footer=F", "Title=T"});
  EXPECT_EQ(wr.getContentVar("{//footer}{footer}{;a}{#b}{*c}{// d}{title}{Title}", &p),
            "{//footer}F{;a}{#b}{*c}{// d}{title}T");
  wr.vars = p;
  // Comment lines are skipped only by substitution. rVar still finds them.
  EXPECT_EQ(wr.rVar("//footer"), "x");  // still readable
}

TEST_F(WebResTest, VariablesTakeTwoPassesThenWords) {
  TWebRes& wr = make("/");
  wr.vars.setText(
      "uid=anna\r\nmenuright={logout}\r\nlogout=<a href=\"/logout\">[Logout] {uid}</a>\r\n"
      "d=X\r\nc={d}\r\nb={c}\r\na={b}\r\nw=[Logout]\r\n");
  wr.lang.setText("Logout=Abmelden\r\nraw={uid}\r\n");
  wr.Content = "{menuright}|{a}|{w}|[raw]";
  // An empty argument sends Content. Variables are substituted in two passes and words in one
  // after them. menuright resolves to logout in the first pass, and logout's {uid} is replaced in
  // the second, because uid stands earlier in the list. Tracing a: the first pass gives {b}, the
  // second gives {c}.
  ASSERT_TRUE(wr.SendContent(""));
  // {a} needs three passes and stays half done; a word's value is not searched for variables.
  EXPECT_EQ(resps.back().body, "<a href=\"/logout\">Abmelden anna</a>|{c}|Abmelden|{uid}");
}

TEST_F(WebResTest, ValueIsSearchedForLaterEntriesOnly) {
  TWebRes& wr = make("/");
  TStringList p({"a={b}{c}", "b=B"});
  p.add("c=C");
  // A value put in is searched only by entries after its own. Here b and c follow a, so both are
  // replaced.
  EXPECT_EQ(wr.getContentVar("{a}", &p), "BC");
  TStringList q({"b=B", "a={b}"});
  // b comes before a, so the {b} inserted by a is never searched again.
  EXPECT_EQ(wr.getContentVar("{a}", &q), "{b}");
  // A null list leaves the text as it is.
  EXPECT_EQ(wr.getContentVar("{a}", nullptr), "{a}");
}

// The substitution as defined: each usable line's placeholder replaced over the whole text in
// list order, left to right, the inserted value not searched again for the same name.
std::string substituteByDefinition(std::string c, const TStringList& list, char open, char close,
                                   bool comments) {
  // A line is blank when it holds only bytes up to the blank.
  auto blank = [](std::string_view s) {
    for (char ch : s)
      if (static_cast<unsigned char>(ch) > ' ') return false;
    return true;
  };
  for (const std::string& line : list.lines()) {
    if (blank(line)) continue;
    std::string name = TStringList::nameOf(line);
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
    while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.erase(0, 1);
    if (name.empty()) continue;
    if (comments && (name[0] == ';' || name[0] == '#' || name[0] == '*' ||
                     name.compare(0, 2, "//") == 0))
      continue;
    const std::string from = open + name + close, to = TStringList::valueOf(line);
    std::string out;
    size_t pos = 0;
    // The search continues after each inserted value, so a value that contains its own placeholder
    // never loops.
    for (size_t hit; (hit = c.find(from, pos)) != std::string::npos; pos = hit + from.size())
      out += c.substr(pos, hit - pos) + to;
    c = out + c.substr(pos);
  }
  return c;
}

// Random pages and lists, many of them with brackets placed to join, split or nest
// placeholders, must come out of the substitution exactly as the definition has them.
TEST_F(WebResTest, SubstitutionMatchesTheDefinitionOnRandomPages) {
  // A fixed seed makes every failure repeat with the same page and list.
  std::mt19937 rng(20240611);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The names include brackets, comment prefixes, a blank inside and the empty name. They test
  // joined, split and nested placeholders and the lines that must be skipped.
  const std::vector<std::string> names = {"a", "b", "c", "ab", "uid", "a b", "x{", "}y", "[w",
                                          "w]", "{a}", "[b]", "//c", ";d", "#e", "*f", ""};
  // Brackets balanced pairwise with placeholders of known names, or anything when wild.
  auto text = [&](bool wild, int len) {
    std::string t;
    for (int i = 0; i < len; ++i) {
      // k 0 and 1 give placeholders with random names, k 2 a plain character, and k 3 and 4
      // placeholders named a or b. k 5 and 6 give lone brackets, and only wild texts reach them.
      const int k = pick(wild ? 7 : 5);
      const std::string& n = names[static_cast<size_t>(pick(static_cast<int>(names.size())))];
      if (k == 0) t += "{" + n + "}";
      else if (k == 1) t += "[" + n + "]";
      else if (k == 2) t += std::string(1, "ab xy=\r"[pick(7)]);
      else if (k == 3) t += "{" + std::string(1, "ab"[pick(2)]) + "}";
      else if (k == 4) t += "[" + std::string(1, "ab"[pick(2)]) + "]";
      else t += std::string(1, "{}[]"[pick(4)]);
    }
    // A wild text that happens to be flat still counts; names with brackets make most wild.
    if (!wild)
      for (char& ch : t)
        if ((ch == '{' || ch == '}' || ch == '[' || ch == ']') && pick(40) == 0) ch = 'q';
    return t;
  };
  TWebRes& wr = make("/");
  int changed = 0;
  for (int round = 0; round < 4000; ++round) {
    const bool wild = pick(3) == 0;
    TStringList list;
    // A list has up to eight lines. A line is blank, has no '=', or holds a name, with an optional
    // leading blank or a tab before '=', and a short value.
    for (int i = pick(9); i > 0; --i) {
      const int kind = pick(12);
      if (kind == 0) list.add("   ");
      else if (kind == 1) list.add("noequals");
      else
        list.add((pick(4) == 0 ? " " : "") +
                 names[static_cast<size_t>(pick(static_cast<int>(names.size())))] +
                 (pick(5) == 0 ? "\t=" : "=") + text(wild && pick(2) == 0, pick(4)));
    }
    const std::string page = text(wild, 1 + pick(12));
    // The expected result is two variable passes with the comment rule, then the same list used as
    // words without it.
    const std::string want1 = substituteByDefinition(page, list, '{', '}', true);
    const std::string want2 = substituteByDefinition(want1, list, '{', '}', true);
    const std::string wantWords = substituteByDefinition(want2, list, '[', ']', false);
    SCOPED_TRACE("page " + page + "\nlist\n" + list.text());
    const std::string got1 = wr.getContentVar(page, &list);
    ASSERT_EQ(got1, want1);
    ASSERT_EQ(wr.getContentVar(got1, &list), want2);
    // The word list is the same list, so words and variables share its names.
    wr.lang = list;
    ASSERT_EQ(wr.getContentLang(want2), wantWords);
    if (wantWords != page) ++changed;
  }
  // More than a quarter of the 4000 rounds must change the page.
  EXPECT_GT(changed, 1000);  // the cases do reach replacements, not only untouched pages

  // A chain of values each naming the next line resolves in one pass, however long.
  TStringList chain;
  // Each value names the next line, so one pass follows the chain in list order all the way to
  // "end".
  for (int i = 0; i < 150; ++i)
    chain.add("v" + std::to_string(i) + "=<{v" + std::to_string(i + 1) + "}>");
  chain.add("v150=end");
  const std::string page = "{v0}|{v100}";
  EXPECT_EQ(wr.getContentVar(page, &chain), substituteByDefinition(page, chain, '{', '}', true));
  EXPECT_NE(wr.getContentVar(page, &chain).find("end"), std::string::npos);
}

// The MsgBox placeholder is built from Err and Msg unless the application has set MsgBox itself.
TEST_F(WebResTest, MessageBox) {
  const std::string errBox = "<div class=\"err alert alert-danger\">";
  const std::string msgBox = "<div class=\"msg alert alert-success\">";
  struct Case {
    const char* err;
    const char* msg;
    const char* own;  // MsgBox the application wrote itself
    std::string expect;
  } cases[] = {
      {"E", "M", "", errBox + "E</div>" + msgBox + "M</div>"},
      {"E", "", "", errBox + "E</div>"},
      {"", "M", "", msgBox + "M</div>"},
      {"", "", "", ""},
      {"E", "M", "mine", "mine"},  // left alone, E and M not shown
  };
  for (const Case& c : cases) {
    TWebRes& wr = make("/");
    if (*c.err) wr.addErr(c.err);
    if (*c.msg) wr.addMsg(c.msg);
    if (*c.own) wr.wVar("MsgBox", c.own);
    wr.SendContent("[{MsgBox}]");
    EXPECT_EQ(resps.back().body, "[" + c.expect + "]") << c.err << c.msg << c.own;
  }
}

TEST_F(WebResTest, MessagesJoinWithBreaks) {
  TWebRes& wr = make("/");
  wr.addMsg("a");
  wr.addMsg("b");
  wr.addErr("x");
  wr.addErr("y");
  // addMsg and addErr join their texts with "<br>".
  EXPECT_EQ(wr.Msg, "a<br>b");
  EXPECT_EQ(wr.Err, "x<br>y");
}

TEST_F(WebResTest, SendContentOnlyOnce) {
  TWebRes& wr = make("/");
  EXPECT_TRUE(wr.SendContent("first"));
  EXPECT_TRUE(wr.Sended);
  // A second send returns false and leaves the first body in place.
  EXPECT_FALSE(wr.SendContent("second"));
  THttpResponse& res = resps.back();
  EXPECT_EQ(res.body, "first");
  EXPECT_EQ(res.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(res.headerLines, std::vector<std::string>{"HTTP/1.1"});
  EXPECT_EQ(res.status, 200);
}

TEST_F(WebResTest, SendContentKeepsAContentTypeSetBefore) {
  TWebRes& wr = make("/");
  // A content type set before sending is kept, and then no header lines are added.
  wr.Res.contentType = "text/plain";
  wr.SendContent("x");
  EXPECT_EQ(resps.back().contentType, "text/plain");
  EXPECT_TRUE(resps.back().headerLines.empty());
}

TEST_F(WebResTest, SendContentUnderACodePageCharSet) {
  ws.CharSet = "windows-1252";
  TWebRes& wr = make("/");
  // The body is converted to the code page, and the charset in the content type follows it.
  wr.SendContent("Grüße");
  EXPECT_EQ(resps.back().body,
            "Gr\xFC\xDF"
            "e");
  EXPECT_EQ(resps.back().contentType, "text/html; charset=windows-1252");
}

TEST_F(WebResTest, SendContentLoadsTheTemplateOrTheDocument) {
  TTempDir::write(dir / "html/index.htm", "<p>{x}</p>");
  TTempDir::write(dir / "html/page.htm", "page {x}");
  // "/somewhere" has no file, so index.htm is used. A named file is loaded as it is.
  TWebRes& home = make("/somewhere");
  home.vars.add("x=1");
  home.SendContent("");
  EXPECT_EQ(resps.back().body, "<p>1</p>");
  TWebRes& page = make("/page.htm");
  page.vars.add("x=2");
  page.SendContent("");
  EXPECT_EQ(resps.back().body, "page 2");
  TWebRes& none = make("/none.htm");
  none.SendContent("");
  // A document found nowhere is sent as an empty page with status 200.
  EXPECT_EQ(resps.back().body, "");  // found nowhere: an empty page
  EXPECT_EQ(resps.back().status, 200);
}

// ---- content lookup -------------------------------------------------------------------------

TEST_F(WebResTest, RContentSources) {
  // The built-in resource is the reference text when no file exists.
  const std::string menuRes = cp1252Text(rRes("menu.htm"));
  ASSERT_FALSE(menuRes.empty());
  TWebRes& wr = make("/");
  EXPECT_EQ(wr.rContent("menu.htm", ""), menuRes);  // no file yet: the resource
  TTempDir::write(dir / "html/menu.htm", "file menu ä");
  EXPECT_EQ(wr.rContent("menu.htm", ""), "file menu ä");
  EXPECT_EQ(wr.rContent("/menu.htm", ""), "file menu ä");
  EXPECT_EQ(wr.rContent("menu.htm", "r"), menuRes);  // files not allowed
  EXPECT_EQ(wr.rContent("MENU.htm", "r"), menuRes);  // resource names ignore case
  EXPECT_EQ(wr.rContent("nothing.htm", "f"), "");
  EXPECT_EQ(wr.rContent("", ""), "");
  EXPECT_EQ(wr.rContent("/", ""), "");

  // A section runs from its "[name]" line to the next such line. Its lines are joined with CR LF,
  // and empty lines are dropped.
  TStringList contents({"[menu.htm]", "line 1", "", "line 2", "[other]", "x"});
  wr.Contents = &contents;
  EXPECT_EQ(wr.rContent("/menu.htm", "rl"), "line 1\r\nline 2");  // the section, no resource
  EXPECT_EQ(wr.rContent("vars.txt", "rl"), "");
  // A file in the document folder is still preferred over the section.
  EXPECT_EQ(wr.rContent("menu.htm", ""), "file menu ä");  // the file still comes first
  ContentSources = "r";
  EXPECT_EQ(wr.rContent("menu.htm", ""), "");  // resources only without Contents
}

TEST_F(WebResTest, WVarContentFillsAVariable) {
  TTempDir::write(dir / "html/home.htm", "H");
  TWebRes& wr = make("/");
  // The content of home.htm is loaded into the variable content, and the append flag adds it a
  // second time.
  wr.wVarContent("content", "home.htm");
  EXPECT_EQ(wr.vars.value("content"), "H");
  wr.wVarContent("content", "home.htm", true);
  EXPECT_EQ(wr.vars.value("content"), "HH");
  TTempDir::write(dir / "html/menu.htm", "M");
  // Given only a file name, the variable is named after the file.
  wr.wVarContent("menu.htm");
  EXPECT_EQ(wr.vars.value("menu.htm"), "M");
}

// ---- file names -----------------------------------------------------------------------------

TEST_F(WebResTest, FileNamesAndPathCheck) {
  const std::string html = dir / "html";
  // This path is two levels above the temporary folder, the result of "/./../../x".
  const std::string above = std::filesystem::path(dir.path()).parent_path().parent_path().string();
  struct Case {
    const char* fn;
    const char* path;
    std::string file;  // expected getFileName
    bool inside;       // expected chkPath
  } cases[] = {
      {"/index.htm", "", html + "/index.htm", true},
      {"index.htm", "", html + "/index.htm", true},
      {"/sub/../index.htm", "", html + "/index.htm", true},
      {"/../quorvel.ini", "", dir / "quorvel.ini", false},      // above the content folder
      {"/../htmlold/x.htm", "", dir / "htmlold/x.htm", false},  // sibling with the same start
      {"/./../../x", "", above + "/x", false},                  // two folders up
      {"/x/y.txt", "/", "/x/y.txt", true},                      // "/" base: absolute names
      {"/a.txt", "/srv/data", "/srv/data/a.txt", true},         // another base
      {"/a.txt", "/srv/data/", "/srv/data/a.txt", true},
      {"/../data2/a.txt", "/srv/data", "/srv/data2/a.txt", false},
      {"/../HTML/x", "", dir / "HTML/x", false},  // a sibling differing in case only
  };
  TWebRes& wr = make("/");
  for (const Case& c : cases) {
    EXPECT_EQ(wr.getFileName(c.fn, c.path), c.file) << c.fn << " " << c.path;
    // getFileName resolves the name against the base and normalises it. chkPath tells whether the
    // result stays inside the base folder.
    EXPECT_EQ(wr.chkPath(c.fn, c.path), c.inside) << c.fn << " " << c.path;
  }
}

// Names that are already normal are passed through without the path library; every other
// shape must still come out as the library normalises it.
TEST_F(WebResTest, FileNamesAreNormalisedLikeThePathLibrary) {
  TWebRes& wr = make("/");
  for (const char* fn : {"a/b", "a//b", "a/./b", "a/../b", "a/b/", "a/b//", "a/.", "a/..", "a/...",
                         ".hidden/x", "a/..b/.c", "./a", "../a", "", ".", "..", "a/./", "a/../",
                         "//a", "a\\..\\b"}) {
    // The expected name comes from the path library itself for each shape, including empty, dot
    // and backslash names.
    const std::string expect = std::filesystem::path(std::string("/base/") + fn)
                                   .lexically_normal()
                                   .string();
    EXPECT_EQ(wr.getFileName(std::string("/") + fn, "/base"), expect) << fn;
  }
}

TEST_F(WebResTest, EmptyNameIsTheDocument) {
  TWebRes& root = make("/");
  // An empty name stands for the object's own document.
  EXPECT_EQ(root.getFileName("", ""), dir / "html/");
  EXPECT_TRUE(root.chkPath("", ""));
  TWebRes& out = make("/../quorvel.ini");
  // The document of the target "/../quorvel.ini" lies above the content folder, so the check
  // fails.
  EXPECT_EQ(out.getFileName("", ""), dir / "quorvel.ini");
  EXPECT_FALSE(out.chkPath("", ""));
}

TEST_F(WebResTest, RelativeDocPathIsTakenFromTheCurrentFolder) {
  TWebRes& wr = make("/");
  wr.DocPath = "html";
  const std::string cwd = std::filesystem::current_path().string();
  // A relative document folder is taken from the current folder.
  EXPECT_EQ(wr.getFileName("/a.htm", ""), cwd + "/html/a.htm");
  EXPECT_TRUE(wr.chkPath("/a.htm", ""));
}

// ---- session --------------------------------------------------------------------------------

TEST_F(WebResTest, LastPortFollowsTheRequests) {
  SslPort = 8443;
  const std::string id = session->id();
  // Every request with a session writes its port as LastPort. Staying on the same port keeps the
  // session id and sends no cookie.
  TWebRes& first = make(makeRequest("/", 8080), true);
  EXPECT_EQ(first.rSession("LastPort"), "8080");
  EXPECT_EQ(session->id(), id);
  TWebRes& again = make(makeRequest("/", 8080), true);
  EXPECT_EQ(again.rSession("LastPort"), "8080");
  EXPECT_EQ(session->id(), id);
  EXPECT_TRUE(resps.back().cookies.empty());
}

TEST_F(WebResTest, MovingToTheHttpsPortRenewsTheSession) {
  SslPort = 8443;
  make(makeRequest("/", 8080), true).wSession("uid", "anna");
  const std::string oldId = session->id();

  // The earlier request left LastPort 8080. Arriving on the HTTPS port with the old cookie renews
  // the id, and the content moves with it.
  THttpRequest req = makeRequest("/", 8443);
  req.cookies.push_back({std::string(kSessionCookie), oldId});
  TWebRes& moved = make(std::move(req), true);
  const std::string newId = session->id();
  EXPECT_NE(newId, oldId);
  EXPECT_EQ(newId.size(), kSessionIdLength);
  EXPECT_EQ(moved.rSession("uid"), "anna");  // content kept
  EXPECT_EQ(moved.rSession("LastPort"), "8443");
  EXPECT_EQ(moved.Req.cookie(kSessionCookie), newId);  // later code of the request sees it
  ASSERT_EQ(resps.back().cookies.size(), 1u);          // and the browser gets it
  EXPECT_EQ(resps.back().cookies[0].name, kSessionCookie);
  EXPECT_EQ(resps.back().cookies[0].value, newId);
  // The old id is no longer found, and the new id finds the same session object.
  EXPECT_EQ(store.find(oldId, "192.0.2.7"), nullptr);
  EXPECT_EQ(store.find(newId, "192.0.2.7"), session);

  make(makeRequest("/", 8443), true);  // a second HTTPS request keeps it
  EXPECT_EQ(session->id(), newId);
  EXPECT_TRUE(resps.back().cookies.empty());
}

TEST_F(WebResTest, NoRenewalWithoutHttpsOrWithoutHistory) {
  // With SslPort 0 there is no HTTPS port to move to.
  SslPort = 0;
  make(makeRequest("/", 8080), true);
  const std::string id = session->id();
  make(makeRequest("/", 8443), true);  // no HTTPS port configured
  EXPECT_EQ(session->id(), id);
  SslPort = 8443;
  // The cleared content removes LastPort, so no earlier plain request is seen and the id stays.
  session->content.clear();  // a session that starts on the HTTPS port
  make(makeRequest("/", 8443), true);
  EXPECT_EQ(session->id(), id);
}

TEST_F(WebResTest, WLogLine) {
  TLogCapture log(TLogCapture::TTap::Hook);
  TWebRes& anon = make("/");
  // A log line holds a timestamp, the client address, the session's uid when one is set, and the
  // trimmed text.
  anon.wLog("  page /x  ");
  TWebRes& user = make("/", true);
  user.wSession("uid", "anna");
  user.wLog("login");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string stamp = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d )";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + R"(192\.0\.2\.7 page /x)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + R"(192\.0\.2\.7 anna login)")))
      << lines[1];
  // With no log procedure set, wLog does nothing.
  logLine = nullptr;  // no log procedure: nothing happens
  user.wLog("quiet");
  EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
}  // namespace quorvel
