/*
 * Table-driven checks of the HTTP message helpers without sockets. They cover percent-decoding
 * edge cases and how parseTarget splits the target and joins form body and query. They also cover
 * case-insensitive header and cookie lookup, session renewal against a real session store,
 * Set-Cookie attribute order and which raw header lines a handler may add.
 */
#include "platform/http/httpmessage.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(PercentDecodeTest, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a%20b/", "/a b/"},          // escaped blank
      {"/a+b", "/a+b"},              // a plus in a path is no blank
      {"/%C3%A4.htm", "/\xC3\xA4.htm"},  // UTF-8 bytes pass through
      {"/100%", "/100%"},            // lone percent stays
      {"/%4", "/%4"},                // one digit only
      {"/%zz", "/%zz"},              // no hex digits
      {"%2e%2E/", "../"},            // decoded dots, left to the caller's path check
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.in), c.out) << c.in;
}

// Fills only method, target, content type and body, then runs parseTarget so the derived fields
// are ready.
THttpRequest request(const char* method, const char* target, const char* type = "",
                     const char* body = "") {
  THttpRequest r;
  r.method = method;
  r.target = target;
  r.contentType = type;
  r.body = body;
  r.parseTarget();
  return r;
}

// Unlike document, paramText and formText keep escapes such as %41 and %2B undecoded.
TEST(ParseTargetTest, RawParameterTextJoinsFormBodyAndQuery) {
  struct Case {
    THttpRequest req;
    const char* paramText;
    const char* formText;
  } cases[] = {
      // query only
      {request("GET", "/x?a=1&b=%41"), "a=1&b=%41", ""},
      // form body, then "&", then the query
      {request("POST", "/x?q=2", "application/x-www-form-urlencoded", "pw=a%2Bb"), "pw=a%2Bb&q=2",
       "pw=a%2Bb"},
      // content type with a charset and odd case
      {request("POST", "/x", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", "a=1"), "a=1",
       "a=1"},
      // other bodies are no parameters
      {request("POST", "/x?q=2", "multipart/form-data; boundary=xx", "a=1"), "q=2", ""},
      {request("POST", "/x?q=2", "text/plain", "a=1"), "q=2", ""},
      // a GET body is no form
      {request("GET", "/x", "application/x-www-form-urlencoded", "a=1"), "", ""},
      // empty form body
      {request("POST", "/x?q=2", "application/x-www-form-urlencoded", ""), "q=2", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.req.paramText, c.paramText) << c.req.target;
    EXPECT_EQ(c.req.formText, c.formText) << c.req.target;
  }
}

// "/?" gives an empty query and the document "/".
TEST(ParseTargetTest, DocumentIsDecodedPathWithoutQuery) {
  auto r = request("GET", "/a%20b/c.htm?x=%20y");
  EXPECT_EQ(r.document, "/a b/c.htm");
  EXPECT_EQ(r.query, "x=%20y");
  EXPECT_EQ(request("GET", "/?").query, "");
  EXPECT_EQ(request("GET", "/?").document, "/");
}

// From the first header, " b = \"q\" " loses blanks and quotes, "flag" is kept with an empty value
// and "=x" is dropped; "c=3" from the second header makes five. Of the duplicate X-Two headers,
// the first wins.
TEST(RequestTest, HeadersAndCookiesIgnoreCase) {
  THttpRequest r;
  r.headers = {{"Content-Type", "text/plain"}, {"X-Two", "1"}, {"x-two", "2"}};
  r.addCookies("a=1; IdHttpSessionId=abc ;  b = \"q\" ; flag; =x");
  r.addCookies("c=3");
  EXPECT_EQ(r.header("content-type"), "text/plain");
  EXPECT_EQ(r.header("X-TWO"), "1");
  EXPECT_EQ(r.header("missing"), "");
  EXPECT_EQ(r.cookie("IDHTTPSESSIONID"), "abc");
  EXPECT_EQ(r.cookie("b"), "q");
  EXPECT_EQ(r.cookie("c"), "3");
  EXPECT_EQ(r.cookie("flag"), "");
  EXPECT_EQ(r.cookies.size(), 5u);
}

// Before renewal the cookie holds the old id; afterwards the cookie, the session and the store
// agree on the new one, and a request without session or store gets an empty string.
TEST(RequestTest, RenewSessionUpdatesTheRequestCookie) {
  THttpSessionStore store;
  THttpRequest r;
  r.sessions = &store;
  r.session = store.create("127.0.0.1");
  std::string oldId = r.session->id();
  r.addCookies("IDHTTPSESSIONID=" + oldId);

  std::string id = r.renewSession();

  EXPECT_EQ(id, r.session->id());
  EXPECT_NE(id, oldId);
  EXPECT_EQ(r.cookie("IDHTTPSESSIONID"), id);
  EXPECT_EQ(store.find(id, "127.0.0.1"), r.session);

  THttpRequest none;
  EXPECT_EQ(none.renewSession(), "");
}

// Attributes come in a fixed order: Path, HttpOnly, SameSite, Secure. A cookie with an empty path
// and both flags off prints only name=value.
TEST(SetCookieTextTest, Attributes) {
  THttpCookie c{"IDHTTPSESSIONID", "abc"};
  EXPECT_EQ(setCookieText(c, false), "IDHTTPSESSIONID=abc; Path=/; HttpOnly; SameSite=Lax");
  EXPECT_EQ(setCookieText(c, true),
            "IDHTTPSESSIONID=abc; Path=/; HttpOnly; SameSite=Lax; Secure");
  THttpCookie plain{"a", "1", "", false, false};
  EXPECT_EQ(setCookieText(plain, false), "a=1");
}

// The CR LF line would add a Set-Cookie header, so it is refused whole rather than cut at the
// break.
TEST(SplitHeaderLineTest, Cases) {
  struct Case {
    const char* line;
    bool ok;
    const char* name;
    const char* value;
  } cases[] = {
      {"Cache-Control: no-cache", true, "Cache-Control", "no-cache"},
      {"X-A:b:c", true, "X-A", "b:c"},           // value keeps later colons
      {"HTTP/1.1", false, "", ""},               // a bare status-like line
      {": x", false, "", ""},                    // no name
      {"Bad Name: x", false, "", ""},            // blank in the name
      {"X-A: a\r\nSet-Cookie: x=1", false, "", ""},  // smuggled header
      {"Content-Length: 5", false, "", ""},      // written by the component
      {"transfer-encoding: chunked", false, "", ""},
      {"Connection: close", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string n, v;
    EXPECT_EQ(splitHeaderLine(c.line, n, v), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(n, c.name);
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
}  // namespace quorvel
