/*
 * Checks the HTML helpers of TWebRes by comparing their exact output strings. Each test gets its
 * request object from the fixture's make, which keeps the request and response in the fixture for
 * as long as the TWebRes exists. Table-driven cases cover the button and option formats, including
 * CR LF versus ";" lines, empty input and encoding of client values. The info page is checked on a
 * plain port with a session and on the HTTPS port with Basic credentials.
 */
#include <gtest/gtest.h>

#include <deque>

#include "server/test_support.h"
#include "server/websrv1.h"

namespace quorvel {
namespace {

using test::makeRequest;
using test::TGlobalsGuard;

class WebResHtmlTest : public ::testing::Test {
 protected:
  // push_back on a deque never moves earlier elements, unlike on a vector, so a second make call
  // in a test leaves the request and response handed to the first TWebRes where they were.
  TWebRes& make(THttpRequest req) {
    reqs.push_back(std::move(req));
    resps.emplace_back();
    objs.push_back(std::make_unique<TWebRes>(reqs.back(), resps.back(), ws));
    return *objs.back();
  }

  // Declared first, so it is constructed before and destroyed after the server and request
  // objects; tests change globals such as SslPort.
  TGlobalsGuard globals;
  TWebSrv ws;
  std::deque<THttpRequest> reqs;
  std::deque<THttpResponse> resps;
  std::vector<std::unique_ptr<TWebRes>> objs;
};

TEST_F(WebResHtmlTest, StringsToTab) {
  TWebRes& wr = make(makeRequest("/"));
  TStringList sl({"a;b", "c|d", "", "e\tf;g", "x,y;z", "<b>1</b>"});
  EXPECT_EQ(wr.StringsToTab(sl),
            "<table>\r\n"
            "<tr><td>a</td><td>b</td></tr>\r\n"
            "<tr><td>c</td><td>d</td></tr>\r\n"
            "<tr></tr>\r\n"                                // empty line: no cells
            "<tr><td>e</td><td>f</td><td>g</td></tr>\r\n"  // TAB first, then ";" on the rest
            "<tr><td>x,y</td><td>z</td></tr>\r\n"          // detected again per cell
            "<tr><td><b>1</b></td></tr>\r\n"               // cells are not escaped
            "</table>\r\n");
}

TEST_F(WebResHtmlTest, GetInfoOnAPlainPortRequest) {
  THttpRequest req =
      makeRequest("/info/?q=1", 8080, "POST", "f=2", "application/x-www-form-urlencoded");
  req.headers = {{"Host", "example.org:8080"},
                 {"User-Agent", "<script>alert(1)</script>"},
                 {"Referer", "http://x/\"><img src=x>"},
                 {"Accept", "text/html"}};
  THttpSessionStore store;
  req.session = store.create("192.0.2.7");
  req.session->content.add("uid=anna");
  req.session->content.add("x=<i>");
  TWebRes& wr = make(std::move(req));
  const std::string id = wr.Session->id();
  // Besides the two lines added above, the content ends with LastPort=8080, written after those
  // adds once the TWebRes exists; the Referer's space comes out as &nbsp;, and session lines are
  // joined with <br>.
  EXPECT_EQ(
      wr.getInfo(),
      "<table>\r\n"
      "<tr><td>[Info]</td><td></td></tr>\r\n"
      "<tr><td>Version</td><td>HTTP/1.1</td></tr>\r\n"
      "<tr><td>Host</td><td>example.org:8080</td></tr>\r\n"
      "<tr><td>Port</td><td>8080</td></tr>\r\n"
      "<tr><td>From</td><td></td></tr>\r\n"
      "<tr><td>CharSet</td><td>utf-8</td></tr>\r\n"
      "<tr><td>UserAgent</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td></tr>\r\n"
      "<tr><td>RemoteIP</td><td>192.0.2.7</td></tr>\r\n"
      "<tr><td>Referer</td><td>http://x/&quot;&gt;&lt;img&nbsp;src=x&gt;</td></tr>\r\n"
      "<tr><td>Document</td><td>/info/</td></tr>\r\n"
      "<tr><td>Command</td><td>POST</td></tr>\r\n"
      "<tr><td>FormParams</td><td>f=2</td></tr>\r\n"
      "<tr><td>QueryParams</td><td>q=1</td></tr>\r\n"
      "<tr><td>Params</td><td></td></tr>\r\n"
      "<tr><td>Accept</td><td>text/html</td></tr>\r\n"
      "<tr><td>AcceptCharSet</td><td></td></tr>\r\n"
      "<tr><td>Username</td><td></td></tr>\r\n"
      "<tr><td>SessionID</td><td>" +
          id +
          "</td></tr>\r\n"
          "<tr><td>Session.Content</td><td>uid=anna<br>x=&lt;i&gt;<br>LastPort=8080</td></tr>\r\n"
          "</table>\r\n");
}

TEST_F(WebResHtmlTest, GetInfoOnTheHttpsPortWithBasicAuthentication) {
  // The request arrives on the port set as SslPort, and the SSL row then reads 1.
  SslPort = 8443;
  THttpRequest req = makeRequest("/info/", 8443);
  req.headers = {{"Authorization", "Basic YW5uYTpnZWhlaW0="}};  // anna:geheim
  TWebRes& wr = make(std::move(req));
  const std::string info = wr.getInfo();
  EXPECT_NE(info.find("<tr><td>Port</td><td>8443</td></tr>\r\n"
                      "<tr><td>SSL</td><td>1</td></tr>\r\n"
                      "<tr><td>From</td>"),
            std::string::npos);
  // With no session, the Username row is the last one before the closing tag.
  EXPECT_NE(info.find("<tr><td>Username</td><td>anna</td></tr>\r\n</table>"), std::string::npos);
  EXPECT_EQ(info.find("SessionID"), std::string::npos);  // no session, no session rows
}

TEST_F(WebResHtmlTest, PrintBtn) {
  TWebRes& wr = make(makeRequest("/"));
  // Each case is a button spec and the exact HTML it must give; the text after << names the
  // failing spec.
  struct Case {
    const char* bts;
    const char* expect;
  } cases[] = {
      {"btSearch:Suchen",
       "<input class=\"btn button\" type=\"submit\" name=\"btSearch\" value=\"Suchen\"> "},
      {"btSave;btCancel:Abbrechen",
       "<input class=\"btn button\" type=\"submit\" name=\"btSave\" value=\"[btSave]\"> "
       "<input class=\"btn button\" type=\"submit\" name=\"btCancel\" value=\"Abbrechen\"> "},
      {"\"<b>x</b>", "<b>x</b>"},  // literal HTML, without its quotes
      {"btGo:Los:disabled onclick=\"f()\"",
       "<input class=\"btn button\" type=\"submit\" name=\"btGo\" value=\"Los\" disabled "
       "onclick=\"f()\"> "},
      // With CR LF the ";" is no line break: caption "A;b", attributes "B".
      {"a:A;b:B\r\nc",
       "<input class=\"btn button\" type=\"submit\" name=\"a\" value=\"A;b\" B> "
       "<input class=\"btn button\" type=\"submit\" name=\"c\" value=\"[c]\"> "},
      {";;", ""},  // empty lines are skipped
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(wr.PrintBtn(c.bts), c.expect) << c.bts;
}

TEST_F(WebResHtmlTest, List2Opt) {
  TWebRes& wr = make(makeRequest("/"));
  // "F=" has an empty label; the calls cover a listed name, a value outside the list, no selection
  // and a value differing only in case.
  const std::string types = "X=automatisch;N=Normalzeit (N);F=";
  const std::string empty = "<option value=\"\"></option>\r\n";
  const std::string x = "<option value=\"X\">automatisch</option>\r\n";
  const std::string n = "<option value=\"N\">Normalzeit (N)</option>\r\n";
  const std::string f = "<option value=\"F\">F</option>\r\n";  // empty label shows the value
  EXPECT_EQ(
      wr.List2Opt(types, "N"),
      empty + x + "<option value=\"N\" selected=\"selected\">Normalzeit (N)</option>\r\n" + f);
  // "Q" is not in the list, so it comes first as its own selected option, right after the empty
  // one.
  EXPECT_EQ(wr.List2Opt(types, "Q"),
            empty + "<option value=\"Q\" selected=\"selected\">Q</option>\r\n" + x + n + f);
  EXPECT_EQ(wr.List2Opt(types, ""), empty + x + n + f);
  EXPECT_EQ(wr.List2Opt(types, "n"),  // exact comparison: "n" is not "N"
            empty + "<option value=\"n\" selected=\"selected\">n</option>\r\n" + x + n + f);
}

TEST_F(WebResHtmlTest, List2OptEdges) {
  TWebRes& wr = make(makeRequest("/"));
  // CR LF lines keep a ";" inside their labels.
  EXPECT_EQ(wr.List2Opt("a=x;y\r\nb=z", "b"),
            "<option value=\"\"></option>\r\n<option value=\"a\">x;y</option>\r\n"
            "<option value=\"b\" selected=\"selected\">z</option>\r\n");
  // Only the first line of a value is selected; the label comes from the first line of a name.
  EXPECT_EQ(wr.List2Opt("a=1;A=2", "A"),
            "<option value=\"\"></option>\r\n<option value=\"a\">1</option>\r\n"
            "<option value=\"A\" selected=\"selected\">1</option>\r\n");
  // With an empty sel, lines without "=" (empty name) are selected.
  EXPECT_EQ(wr.List2Opt("bare;b=B", ""),
            "<option value=\"\"></option>\r\n<option value=\"\" selected=\"selected\"></option>\r\n"
            "<option value=\"b\">B</option>\r\n");
  // A stored value outside the list cannot break out of its option.
  EXPECT_EQ(wr.List2Opt("a=1", "\"><script>"),
            "<option value=\"\"></option>\r\n<option value=\"&#34;><script>\" "
            "selected=\"selected\">&quot;&gt;&lt;script&gt;</option>\r\n"
            "<option value=\"a\">1</option>\r\n");
}

TEST_F(WebResHtmlTest, PrintFormOfTheSearchForm) {
  // %22 in the query reaches the field value as a double quote, which attrText writes as &#34;.
  TWebRes& wr = make(makeRequest("/tab/?SearchTxt=a%22b"));
  // "#css" alone empties the class; with the default tab layout and no "#tab" line, the row is
  // followed by </table> without an opening tag.
  EXPECT_EQ(wr.PrintForm("#css;SearchTxt:t", "btSearch:Suchen", "/tab/"),
            "<form action=\"/tab/\" method=\"post\" accept-charset=\"utf-8\">"
            "<tr><td></td><td><input class=\"\" type=\"text\" name=\"SearchTxt\" size=\"30\" "
            "value=\"a&#34;b\"></td></tr>\r\n"
            "</table>"
            "<input class=\"btn button\" type=\"submit\" name=\"btSearch\" value=\"Suchen\"> \r\n"
            "</form>\r\n");
}

TEST_F(WebResHtmlTest, PrintFormLayouts) {
  // The query values decode to "1 1" for a and "x&y" for b, whose ampersand is written as &#38;.
  TWebRes& wr = make(makeRequest("/?a=1%2B1&b=x%26y"));
  // "#tab" opens the table, dropping what came before; extra attributes follow directly.
  EXPECT_EQ(wr.PrintForm("a:t:A;#tab;b:text:B: maxlength=\"5\";c:x:C;#other", "", ""),
            "<table width=\"100%\">"
            "<tr><td>B</td><td><input class=\"inp\" type=\"text\" name=\"b\" size=\"30\" "
            "value=\"x&#38;y\" maxlength=\"5\"></td></tr>\r\n"
            "</table>");
  // Any other layout word gives label-and-field lines without a table.
  EXPECT_EQ(wr.PrintForm("#lay:line;#css:big;a:t:A", "", ""),
            "A <input class=\"big\" type=\"text\" name=\"a\" size=\"30\" value=\"1 1\">\r\n");
  // An empty spec still ends with the closing tag of the default tab layout.
  EXPECT_EQ(wr.PrintForm("", "", ""), "</table>");
}

TEST_F(WebResHtmlTest, PrintFormDeclaresTheRequestCharSet) {
  // The server's CharSet is set before make, and the form declares that charset.
  ws.CharSet = "windows-1252";
  TWebRes& wr = make(makeRequest("/"));
  EXPECT_EQ(wr.PrintForm("#lay:p", "", "/x"),
            "<form action=\"/x\" method=\"post\" accept-charset=\"windows-1252\"></form>\r\n");
}

}  // namespace
}  // namespace quorvel
