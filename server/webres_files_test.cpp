// Delivery of files, resources and pictures by the request object, and the automatic
// delivery of the dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <sstream>

#include "server/mimetypes.h"
#include "server/test_support.h"
#include "server/webres.h"
#include "server/websrv1.h"
#include "util/files.h"
#include "util/picture.h"

namespace quorvel {
namespace {

using test::makeRequest;
using test::TGlobalsGuard;
using test::TTempDir;

// True only when some header line equals line exactly, so a test has to spell out the quoting and
// spacing, as in "Content-Disposition: filename=\"style.css\"".
bool hasLine(const THttpResponse& r, const std::string& line) {
  return std::find(r.headerLines.begin(), r.headerLines.end(), line) != r.headerLines.end();
}

// The value of the first header line named name, empty when there is none.
std::string lineValue(const THttpResponse& r, const std::string& name) {
  // rfind with start position 0 only tests whether the line begins with "name: ", so the name is
  // matched with case; for "ETag: \"ab\"" and name "ETag" the value starts at offset 6.
  for (const std::string& l : r.headerLines)
    if (l.rfind(name + ": ", 0) == 0) return l.substr(name.size() + 2);
  return {};
}

// Each test gets its own temporary folder and server module. Request objects are made through make
// so that everything they borrow lives as long as the test.
class WebResFilesTest : public ::testing::Test {
 protected:
  // The assignment runs in the constructor body, after globals, dir and ws have been built in
  // declaration order, and points the content folder of every request object at dir/html.
  WebResFilesTest() { HtmlPath = dir / "html"; }

  // Deques keep element addresses stable on push_back, so the request and response each TWebRes
  // borrows stay valid while more objects are made. objs is declared last and so destroyed first,
  // before what it borrows.
  TWebRes& make(THttpRequest req) {
    reqs.push_back(std::move(req));
    resps.emplace_back();
    objs.push_back(std::make_unique<TWebRes>(reqs.back(), resps.back(), ws));
    return *objs.back();
  }
  TWebRes& make(const std::string& target) { return make(makeRequest(target)); }
  // A GET of target carrying the header name: value.
  TWebRes& makeWith(const std::string& target, const std::string& name, const std::string& value,
                    const std::string& method = "GET") {
    // makeRequest is given the port and method explicitly so that a header can be added before the
    // request object decodes the request.
    THttpRequest r = makeRequest(target, 8080, method);
    r.headers.emplace_back(name, value);
    return make(std::move(r));
  }

  // Files land in dir/html, the content folder set in the constructor, where getFileName resolves
  // document names.
  void put(const std::string& name, const std::string& bytes) {
    TTempDir::write(dir / ("html/" + name), bytes);
  }

  TGlobalsGuard globals;
  TTempDir dir;
  TWebSrv ws;
  std::deque<THttpRequest> reqs;
  std::deque<THttpResponse> resps;
  std::vector<std::unique_ptr<TWebRes>> objs;
};

// ---- files and resources --------------------------------------------------------------------

TEST_F(WebResFilesTest, FileInTheContentFolderWinsOverTheResource) {
  // The test needs the embedded STYLE_CSS; the assertion stops it early in a build without that
  // resource. With the file present the "f" source, tried first, wins, so the body stays empty and
  // the file name is set for streaming.
  const std::string css = rRes("STYLE_CSS");
  ASSERT_FALSE(css.empty());
  put("style.css", "body{}");
  TWebRes& file = make("/style.css");
  EXPECT_TRUE(file.sendFileRes(""));
  EXPECT_TRUE(file.Sended);
  EXPECT_EQ(file.Res.fileName, dir / "html/style.css");
  EXPECT_EQ(file.Res.body, "");
  EXPECT_EQ(file.Res.contentType, "text/css");
  EXPECT_TRUE(hasLine(file.Res, "Content-Disposition: filename=\"style.css\""));

  std::filesystem::remove(dir / "html/style.css");
  TWebRes& res = make("/style.css");
  EXPECT_TRUE(res.sendFileRes(""));
  EXPECT_EQ(res.Res.fileName, "");
  EXPECT_EQ(res.Res.body, css);
  EXPECT_EQ(res.Res.contentType, "text/css");
  EXPECT_TRUE(hasLine(res.Res, "Content-Disposition: filename=\"style.css\""));
}

// quorvel.ini lies one level above the content folder. The traversal targets fail chkPath, so the
// file step is skipped, no resource matches, and the "e" source prepares the 404.
TEST_F(WebResFilesTest, NotFoundAnswers) {
  TTempDir::write(dir / "quorvel.ini", "[x]\npw=secret\n");
  struct Case {
    const char* target;
    const char* page;  // 404.htm in the content folder, null for none
    const char* body;
  } cases[] = {
      {"/nothing.png", nullptr, "Not Found"},
      {"/nothing.png", "<h1>gone</h1>", "<h1>gone</h1>"},
      {"/../quorvel.ini", nullptr, "Not Found"},  // the file step is skipped outside DocPath
      {"/sub/../../quorvel.ini", nullptr, "Not Found"},
  };
  // 404.htm is removed before every case so that the page one case writes does not answer for the
  // next.
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "html/404.htm");
    if (c.page) put("404.htm", c.page);
    TWebRes& wr = make(c.target);
    // A content type is preset so that the case shows notFound clearing it.
    wr.Res.contentType = "text/plain";
    EXPECT_FALSE(wr.sendFileRes("")) << c.target;
    EXPECT_EQ(wr.Res.status, 404) << c.target;
    EXPECT_EQ(wr.Res.body, c.body) << c.target;
    EXPECT_EQ(wr.Res.contentType, "") << c.target;
    EXPECT_EQ(wr.Res.fileName, "") << c.target;
    EXPECT_FALSE(wr.Sended) << c.target;
  }
}

// sendRes drops the leading "/" and turns "/", "\" and "." into "_", so "/Favicon.Ico" looks up
// "Favicon_Ico". The Content-Disposition name keeps the requested spelling, because addHeaderFn
// gets the document and not the table name.
TEST_F(WebResFilesTest, ResourceNamesIgnoreCase) {
  const std::string ico = rRes("FAVICON_ICO");
  ASSERT_FALSE(ico.empty());
  for (const char* target : {"/favicon.ico", "/FAVICON.ICO", "/Favicon.Ico"}) {
    TWebRes& wr = make(target);
    EXPECT_TRUE(wr.sendFileRes("")) << target;
    EXPECT_EQ(wr.Res.body, ico) << target;
    EXPECT_EQ(wr.Res.contentType, "image/x-icon") << target;
    EXPECT_TRUE(hasLine(wr.Res, "Content-Disposition: filename=\"" +
                                    std::string(target + 1) + "\""));
  }
}

// Status 200 is the response's value when nothing was prepared. "/page" has no extension, so
// sendFileRes returns false before any letter of opt is read.
TEST_F(WebResFilesTest, SourceLettersChooseWhatIsTried) {
  put("style.css", "body{}");
  struct Case {
    const char* target;
    const char* opt;
    bool sent;
    bool file;  // the file (else the resource) when sent
    int status;
  } cases[] = {
      {"/style.css", "r", true, false, 200},      // the file is not looked at
      {"/style.css", "f", true, true, 200},
      {"/nothing.css", "fr", false, false, 200},  // no "e": no answer prepared
      {"/nothing.css", "e", false, false, 404},
      {"/page", "fre", false, false, 200},        // no extension: nothing at all
  };
  for (const Case& c : cases) {
    TWebRes& wr = make(c.target);
    EXPECT_EQ(wr.sendFileRes(c.opt), c.sent) << c.target << " " << c.opt;
    EXPECT_EQ(wr.Sended, c.sent) << c.target << " " << c.opt;
    EXPECT_EQ(!wr.Res.fileName.empty(), c.sent && c.file) << c.target << " " << c.opt;
    EXPECT_EQ(wr.Res.status, c.status) << c.target << " " << c.opt;
  }
}

// A missing file fails at stat, before addHeaderFn, so the quiet call leaves no header line. A
// folder passes stat but fails S_ISREG.
TEST_F(WebResFilesTest, SendFileWithAndWithoutErrorAnswer) {
  TWebRes& quiet = make("/");
  EXPECT_FALSE(quiet.sendFile("/missing.txt", false));
  EXPECT_EQ(quiet.Res.status, 200);
  EXPECT_TRUE(quiet.Res.headerLines.empty());
  TWebRes& loud = make("/");
  EXPECT_FALSE(loud.sendFile("/missing.txt", true));
  EXPECT_EQ(loud.Res.status, 404);
  std::filesystem::create_directories(dir / "html/folder.txt");
  TWebRes& folder = make("/");
  EXPECT_FALSE(folder.sendFile("/folder.txt", true));  // a folder is no file
  EXPECT_EQ(folder.Res.status, 404);
}

// addHeaderFn compares against "application/octetstream", without a hyphen, while the MIME table
// answers "application/octet-stream" for unknown extensions. So data.qqq with an empty type goes
// out inline, and only a preset "application/octetstream" gives the attachment form and keeps the
// type.
TEST_F(WebResFilesTest, HeaderLinesAndContentTypes) {
  put("data.qqq", "x");
  put("report.pdf", "%PDF");
  struct Case {
    const char* fn;
    const char* typeBefore;
    const char* line;
    const char* type;
  } cases[] = {
      {"/report.pdf", "", "Content-Disposition: filename=\"report.pdf\"", "application/pdf"},
      {"/data.qqq", "", "Content-Disposition: filename=\"data.qqq\"", "application/octet-stream"},
      {"/data.qqq", "application/octetstream",
       "Content-Disposition: attachment; filename=\"data.qqq\"", "application/octetstream"},
      {"/report.pdf", "application/octetstream",
       "Content-Disposition: attachment; filename=\"report.pdf\"", "application/octetstream"},
  };
  for (const Case& c : cases) {
    TWebRes& wr = make("/");
    wr.Res.contentType = c.typeBefore;
    EXPECT_TRUE(wr.sendFile(c.fn, true)) << c.fn;
    EXPECT_TRUE(hasLine(wr.Res, c.line)) << c.fn;
    EXPECT_EQ(wr.Res.contentType, c.type) << c.fn;
  }
  TWebRes& res = make("/");
  res.Res.contentType = "application/octetstream";
  EXPECT_TRUE(res.sendRes("/lock24.png", false));
  EXPECT_TRUE(hasLine(res.Res, "Content-Disposition: attachment; filename=\"lock24.png\""));
  EXPECT_EQ(res.Res.contentType, "application/octetstream");

  // An empty name adds nothing. For "/a/b\\c:d.png" the last "/", "\" or ":" is the colon, leaving
  // "d.png".
  TWebRes& none = make("/");
  none.addHeaderFn("");
  EXPECT_TRUE(none.Res.headerLines.empty());
  none.addHeaderFn("/a/b\\c:d.png");  // the last component after "/", "\" or ":"
  EXPECT_TRUE(hasLine(none.Res, "Content-Disposition: filename=\"d.png\""));
}

// Send runs chkPath first. "/../x.htm" fails it, so Send returns false but has still sent the page
// "system error", which is why Sended and status 200 hold for every case.
TEST_F(WebResFilesTest, SendAssemblesPagesAndDeliversTheRest) {
  put("index.htm", "<p>{x}</p>");
  put("a.htm", "<p>a</p>");
  put("b.txt", "bee");
  struct Case {
    const char* target;
    bool result;
    const char* body;  // the page; null when a file goes out
  } cases[] = {
      {"/", true, "<p>1</p>"},  // the template index.htm, assembled
      {"/a.htm", true, "<p>a</p>"},
      {"/b.txt", true, nullptr},
      {"/../x.htm", false, "system error"},
  };
  for (const Case& c : cases) {
    TWebRes& wr = make(c.target);
    // The variable set here fills "{x}" when "/" has no extension and the template index.htm is
    // assembled.
    wr.wVar("x", "1");
    EXPECT_EQ(wr.Send(""), c.result) << c.target;
    EXPECT_TRUE(wr.Sended) << c.target;
    EXPECT_EQ(wr.Res.status, 200) << c.target;
    if (c.body) {
      EXPECT_EQ(wr.Res.body, c.body) << c.target;
      EXPECT_EQ(wr.Res.fileName, "") << c.target;
    } else {
      EXPECT_EQ(wr.Res.fileName, dir / ("html" + std::string(c.target))) << c.target;
    }
  }
}

// ---- pictures -------------------------------------------------------------------------------

// A 200 x 40 bitmap file.
std::string bitmapBytes() {
  TPicture p;
  toBmp(p);
  return p.saveToBytes();
}

// With Width and Height both 0 sendPic falls back to sendFile, so the unchanged picture is
// streamed and fileName is set.
TEST_F(WebResFilesTest, PicturesScaledAndReencoded) {
  const std::string bmp = bitmapBytes();
  put("pic.bmp", bmp);
  TPicture png;
  ASSERT_TRUE(png.loadFromBytes(bmp));
  ASSERT_EQ(toPng(png), 1);
  put("pic.png", png.saveToBytes());

  TWebRes& same = make("/");
  EXPECT_TRUE(same.sendPic("/pic.bmp", 0, 0, true, 0));
  EXPECT_EQ(same.Res.fileName, dir / "html/pic.bmp");  // unchanged, from the file

  // Expected sizes from the 200 x 40 source: width 100 with Prop keeps the 5:1 ratio, 100 x 20. A
  // 100 x 100 box with Prop is bounded by the width, again 100 x 20. 50 x 50 without Prop is taken
  // exactly. The bmp is re-encoded as JPEG and renamed before addHeaderFn, hence "pic.jpg" and
  // image/jpeg.
  struct Case {
    const char* fn;
    int w, h;
    bool prop;
    TPictureKind kind;
    int outW, outH;
    const char* name;
    const char* type;
  } cases[] = {
      {"/pic.bmp", 100, 0, true, TPictureKind::Jpeg, 100, 20, "pic.jpg", "image/jpeg"},
      {"/pic.png", 50, 50, false, TPictureKind::Png, 50, 50, "pic.png", "image/png"},
      {"/pic.png", 100, 100, true, TPictureKind::Png, 100, 20, "pic.png", "image/png"},
  };
  for (const Case& c : cases) {
    TWebRes& wr = make("/");
    EXPECT_TRUE(wr.sendPic(c.fn, c.w, c.h, c.prop, 0)) << c.fn;
    EXPECT_TRUE(wr.Sended);
    EXPECT_EQ(wr.Res.fileName, "");
    TPicture out;
    ASSERT_TRUE(out.loadFromBytes(wr.Res.body)) << c.fn;
    EXPECT_EQ(out.kind(), c.kind) << c.fn;
    EXPECT_EQ(out.width(), c.outW) << c.fn;
    EXPECT_EQ(out.height(), c.outH) << c.fn;
    EXPECT_TRUE(hasLine(wr.Res, "Content-Disposition: filename=\"" + std::string(c.name) + "\""))
        << c.fn;
    EXPECT_EQ(wr.Res.contentType, c.type) << c.fn;
  }

  // A missing picture fails the regular-file check and gets the 404 answer. A file that exists but
  // does not load throws instead.
  TWebRes& missing = make("/");
  EXPECT_FALSE(missing.sendPic("/none.png", 10, 10, true, 0));
  EXPECT_EQ(missing.Res.status, 404);
  put("broken.png", "no picture");
  TWebRes& broken = make("/");
  EXPECT_THROW(broken.sendPic("/broken.png", 10, 10, true, 0), std::runtime_error);
}

// ---- conditional requests -------------------------------------------------------------------

TEST_F(WebResFilesTest, FileValidatorGives304) {
  // The first request yields the Last-Modified value that httpDate made from the file time.
  // Echoing it back is fresh because the parsed file date is not later than the parsed since date.
  // The date of 2000 precedes the file, "yesterday" fails parseHttpDate (-1), and POST is turned
  // away before any header is read.
  put("b.txt", "bee");
  TWebRes& first = make("/b.txt");
  ASSERT_TRUE(first.sendFileRes(""));
  const std::string modified = lineValue(first.Res, "Last-Modified");
  ASSERT_FALSE(modified.empty());
  EXPECT_EQ(modified.substr(modified.size() - 4), " GMT");

  struct Case {
    std::string since;
    std::string method;
    int status;
  } cases[] = {
      {modified, "GET", 304},
      {modified, "HEAD", 304},
      {"Sat, 01 Jan 2000 00:00:00 GMT", "GET", 200},  // changed since
      {"yesterday", "GET", 200},                      // not a date
      {modified, "POST", 200},                        // only GET and HEAD are conditional
  };
  for (const Case& c : cases) {
    TWebRes& wr = makeWith("/b.txt", "If-Modified-Since", c.since, c.method);
    EXPECT_TRUE(wr.sendFileRes("")) << c.since << " " << c.method;
    EXPECT_TRUE(wr.Sended);
    EXPECT_EQ(wr.Res.status, c.status) << c.since << " " << c.method;
    // A 304 clears fileName, so nothing is streamed; a 200 keeps the file name for streaming.
    EXPECT_EQ(wr.Res.fileName.empty(), c.status == 304) << c.since << " " << c.method;
  }
}

// 18 characters are the 16 hexadecimal digits of the FNV-1a hash plus the two quotes that bytesTag
// adds.
TEST_F(WebResFilesTest, ResourceTagGives304) {
  TWebRes& first = make("/style.css");
  ASSERT_TRUE(first.sendFileRes(""));
  const std::string tag = lineValue(first.Res, "ETag");
  ASSERT_EQ(tag.size(), 18u);
  TWebRes& other = make("/lock24.png");
  ASSERT_TRUE(other.sendFileRes(""));
  EXPECT_NE(lineValue(other.Res, "ETag"), tag);  // the tag follows the bytes

  // tagListed cuts the header at commas and trims each entry, so the tag is found as the second
  // entry of the list. "W/" is stripped before comparing, and "*" matches any tag.
  struct Case {
    std::string match;
    int status;
  } cases[] = {
      {tag, 304},
      {"\"x\", " + tag, 304},  // one of a list
      {"W/" + tag, 304},       // weak comparison
      {"*", 304},
      {"\"0000000000000000\"", 200},
  };
  for (const Case& c : cases) {
    TWebRes& wr = makeWith("/style.css", "If-None-Match", c.match);
    EXPECT_TRUE(wr.sendFileRes("")) << c.match;
    EXPECT_EQ(wr.Res.status, c.status) << c.match;
    EXPECT_EQ(wr.Res.body.empty(), c.status == 304) << c.match;
  }
}

// ---- MIME table -----------------------------------------------------------------------------

TEST(MimeTable, BuiltInEntriesWinOverTheSystemFile) {
  // Lines starting with "#" and trailing "#" comments are ignored. One type may list several
  // extensions, and lookups ignore case. "image/evil css" does not replace the built-in text/css,
  // and a line with only a type adds nothing.
  TMimeTable t;
  std::istringstream in("# comment\ntext/x-foo\tfoo BAR  # trailing comment\nimage/evil css\n"
                        "garbage\n");
  t.addFrom(in);
  EXPECT_EQ(t.find("foo"), "text/x-foo");
  EXPECT_EQ(t.find("bar"), "text/x-foo");
  EXPECT_EQ(t.find("CSS"), "text/css");
  EXPECT_EQ(t.find("garbage"), "");
  for (const char* e : {"htm", "html", "css", "js", "png", "jpg", "jpeg", "gif", "ico", "svg",
                        "bmp", "pdf", "txt", "csv", "json", "xml", "woff2"})
    EXPECT_NE(mimeTable().find(e), "") << e;
  EXPECT_EQ(mimeTypeOf("a.b/c"), "application/octet-stream");  // the dot is in a folder name
  EXPECT_EQ(mimeTypeOf("x.JPG"), "image/jpeg");
}

// ---- automatic delivery in the dispatch -----------------------------------------------------

TEST_F(WebResFilesTest, DispatchOrderAutoExtAutoSendHandlerSendContent) {
  // Each case sets AutoExt, AutoSend, Index and whether a handler exists, then checks whether the
  // handler ran and what went out. An AutoExt match is delivered before the handler. AutoSend
  // delivers only requests without parameters. Index fills a page with no extension.
  put("style.css", "css file");
  put("x.txt", "text file");
  put("index.htm", "index page");
  struct Case {
    const char* autoExt;
    bool autoSend;
    const char* index;
    bool handler;
    const char* target;
    bool handled;     // the handler ran
    const char* out;  // file delivered (name in html/) or body
    int status;
  } cases[] = {
      {"css", false, "", true, "/style.css", false, "file:style.css", 200},
      {"css", false, "", true, "/x.txt", true, "handler", 200},
      {"css", false, "", true, "/STYLE.CSS", false, "resource", 200},  // ext lower-cased
      {"", true, "", true, "/x.txt", false, "file:x.txt", 200},
      {"", true, "", true, "/x.txt?a=1", true, "handler", 200},  // parameters go to the handler
      {"", true, "", false, "/x.txt?a=1", false, "file:x.txt", 200},
      {"", true, "", false, "/page", false, "", 200},               // nothing to send
      {"", true, "index.htm", false, "/page", false, "index page", 200},
      {"", false, "", true, "/x.txt", true, "handler", 200},
      {"", false, "", false, "/x.txt", false, "", 200},              // nothing at all
      {"txt", false, "", true, "/none.txt", true, "handler", 404},   // 404 is not "sent"
  };
  for (const Case& c : cases) {
    // A fresh server per case keeps one case's settings and handler out of the next.
    TWebSrv srv;
    srv.AutoExt = c.autoExt;
    srv.AutoSend = c.autoSend;
    srv.Index = c.index;
    bool handled = false;
    if (c.handler)
      srv.HttpCom = [&handled](TWebRes& wr) {
        handled = true;
        wr.SendContent("handler");
        return std::string();
      };
    THttpRequest req = makeRequest(c.target);
    THttpResponse res;
    srv.HttpServerCommandGet(req, res);
    const std::string what = std::string(c.target) + " " + c.autoExt + " " +
                             (c.autoSend ? "auto" : "") + " " + c.index;
    EXPECT_EQ(handled, c.handled) << what;
    const std::string out = c.out;
    if (out.rfind("file:", 0) == 0)
      EXPECT_EQ(res.fileName, dir / ("html/" + out.substr(5))) << what;
    else if (out == "resource")
      EXPECT_EQ(res.body, rRes("STYLE_CSS")) << what;
    else
      EXPECT_EQ(res.body, out) << what;
    // In the last case the automatic delivery's 404 does not set Sended, so the handler still runs
    // and its page replaces the body while the status 404 remains.
    EXPECT_EQ(res.status, c.status) << what;
  }
}

TEST_F(WebResFilesTest, DispatchTemplateIsSentAfterAnUnsentHandler) {
  // The handler runs but sends nothing, so the dispatch assembles the server's Template, filling
  // "{v}" from the server's vars, and does not stream x.txt.
  TWebSrv srv;
  srv.Template = "<p>{v}</p>";
  srv.vars.add("v=tpl");
  bool handled = false;
  srv.HttpCom = [&handled](TWebRes&) {
    handled = true;
    return std::string();
  };
  THttpRequest req = makeRequest("/x.txt");
  THttpResponse res;
  put("x.txt", "text file");
  srv.HttpServerCommandGet(req, res);
  EXPECT_TRUE(handled);
  EXPECT_EQ(res.body, "<p>tpl</p>");
  EXPECT_EQ(res.fileName, "");
}

}  // namespace
}  // namespace quorvel
