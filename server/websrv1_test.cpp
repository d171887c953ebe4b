/*
 * Exercises the web server module without opening a socket, except for one port probe: settings
 * and configuration lookup, the per-address failure list that leads to a ban, the log writer and
 * its replaceable hook, md5Hex and portFree, and request dispatch from HttpServerCommandGet
 * through the handler and the template. The fixtures replace the server's Clock with a fixed or
 * stepped value, so times stored in IpList and LastTime can be compared exactly. TGlobalsGuard
 * wraps every test that changes globals such as SslPort, LogPath or HtmlPath, and TLogCapture
 * collects the log lines a test writes.
 */
#include "server/websrv1.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <deque>
#include <filesystem>
#include <regex>
#include <thread>

#include "server/test_support.h"
#include "util/dateformat.h"
#include "util/folders.h"
#include "util/numbers.h"

namespace quorvel {
namespace {

using test::makeRequest;
using test::TGlobalsGuard;
using test::TLogCapture;
using test::TTempDir;

// Pattern for the stamp that status lines get in front: a date of the form dd.dd.dddd, a time
// hh:mm:ss and one space.
const char* const kStamp = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d )";

// ---- settings -------------------------------------------------------------------------------

TEST(WebSrvTest, CreationDefaults) {
  TWebSrv ws;
  EXPECT_FALSE(ws.Active());
  EXPECT_EQ(ws.CharSet, "utf-8");
  EXPECT_FALSE(ws.AutoSend);
  EXPECT_EQ(ws.HttpSettings.serverName, "quorvel_server_test");
  // With nothing configured, the SSL file names resolve to files in the crt folder under AppPath.
  EXPECT_EQ(ws.rConf("SSLKeyFile"), AppPath + "crt/key.pem");
  EXPECT_EQ(ws.rConf("SSLCrtFile"), AppPath + "crt/server.pem");
  EXPECT_EQ(ws.rConf("SSLRootFile"), AppPath + "crt/root.pem");
  EXPECT_EQ(ws.HttpSettings.threads, THttpSettings{}.threads);
  // Stop reports false when the server is not active, since there is nothing to stop.
  EXPECT_FALSE(ws.Stop());  // not active: nothing to stop
}

TEST(WebSrvTest, ConfigValues) {
  TWebSrv ws;
  ws.wConf("SSLKeyFile", "");
  EXPECT_EQ(ws.rConf("SSLKeyFile", "crt/key.pem"), "crt/key.pem");  // empty gives the default
  EXPECT_NE(ws.Config.indexOfName("SSLKeyFile"), -1);               // but stays listed
  ws.wConf("sslkeyfile", "k.pem");
  EXPECT_EQ(ws.rConf("SSLKEYFILE", "d"), "k.pem");  // names ignore case
  EXPECT_EQ(ws.rConf("Unknown", "d"), "d");
  EXPECT_EQ(ws.Config.size(), 3u);
}

TEST(WebSrvTest, IniGoesThroughTheConfiguredFile) {
  TTempDir dir;
  TWebSrv ws;
  ws.wConf("IniFile", "srv.ini");
  ws.wConf("IniPath", dir.path());
  ws.wConf("IniSection", "Web");
  // Ini reads when its last argument is false and writes when it is true; a read falls back to the
  // default while the file does not exist yet.
  EXPECT_EQ(ws.Ini("Port", "8080", false), "8080");  // no file yet: the default
  EXPECT_EQ(ws.Ini("Port", "9090", true), "");
  EXPECT_EQ(ws.Ini("port", "8080", false), "9090");
  // The write created the file named by IniFile inside IniPath, with the IniSection header.
  EXPECT_NE(TTempDir::read(dir / "srv.ini").find("[Web]"), std::string::npos);
}

TEST(WebSrvTest, SslPortAndPassword) {
  TGlobalsGuard globals;
  TWebSrv ws;
  // HttpServerQuerySSLPort is true only when the global SslPort is positive and equals the asked
  // port; SslPort 0 never matches, not even port 0, and -1 matches nothing.
  struct Case {
    int32_t ssl;
    uint16_t port;
    bool tls;
  } cases[] = {
      {0, 8080, false}, {0, 0, false}, {8443, 8443, true}, {8443, 8080, false}, {-1, 65535, false}};
  for (const Case& c : cases) {
    SslPort = c.ssl;
    EXPECT_EQ(ws.HttpServerQuerySSLPort(c.port), c.tls) << c.ssl << " " << c.port;
  }
  EXPECT_EQ(ws.SSLGetPassword(), "");
  ws.SSLPw = "pä";
  // The password comes back as single-byte text: the two UTF-8 bytes of "ä" become the one byte
  // 0xE4.
  EXPECT_EQ(ws.SSLGetPassword(), "p\xE4");
}

TEST(WebSrvTest, GetIpIsAnAddress) {
  TWebSrv ws;
  const std::string ip = ws.getIp();
  boost::system::error_code ec;
  // The text from getIp must parse as an IPv4 address.
  boost::asio::ip::make_address_v4(ip, ec);
  EXPECT_FALSE(ec) << ip;
}

// ---- ban list -------------------------------------------------------------------------------

class ChkIpTest : public ::testing::Test {
 protected:
  ChkIpTest() {
    // The clock reads the fixture's now, so a test moves time by changing now, counted in days.
    ws.Clock = [this] { return now; };
  }
  // Builds a TWebRes for a login request from the given address. Requests and responses live in
  // deques because push_back on a deque keeps references to earlier elements valid, and each
  // TWebRes holds references to its own pair.
  TWebRes& from(const std::string& ip) {
    THttpRequest r = makeRequest("/login/");
    r.remoteAddress = ip;
    reqs.push_back(std::move(r));
    resps.emplace_back();
    objs.push_back(std::make_unique<TWebRes>(reqs.back(), resps.back(), ws));
    return *objs.back();
  }

  TGlobalsGuard globals;
  TLogCapture log{TLogCapture::TTap::Hook};
  TWebSrv ws;
  // A TDateTime counts days, so the steps of 0.001 used below are small parts of a day.
  TDateTime now = 45000.25;
  std::deque<THttpRequest> reqs;
  std::deque<THttpResponse> resps;
  std::vector<std::unique_ptr<TWebRes>> objs;
};

// The first ten failures (empty action) each return true and store "count;time" with the time of
// that call; the eleventh replaces the count with "x", logs one status line and still returns
// true.
TEST_F(ChkIpTest, TenFailuresAreCountedTheEleventhBans) {
  TWebRes& wr = from("10.0.0.1");
  for (int i = 1; i <= 10; ++i) {
    now += 0.001;
    EXPECT_TRUE(wr.Ws.chkIp(wr, "")) << i;
    EXPECT_EQ(ws.IpList.value("10.0.0.1"), intText(i) + ";" + numText(now));
  }
  EXPECT_TRUE(log.lines().empty());
  now += 0.001;
  const TDateTime banned = now;
  EXPECT_TRUE(ws.chkIp(wr, "fail"));
  EXPECT_EQ(ws.IpList.value("10.0.0.1"), "x;" + numText(banned));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(std::regex_match(log.lines()[0],
                               std::regex(std::string(kStamp) + R"(10\.0\.0\.1 Err: IP banned)")))
      << log.lines()[0];
  // Once banned, every action returns false, even the check "c".
  for (const char* act : {"", "c", "x"}) {
    now += 0.01;
    EXPECT_FALSE(ws.chkIp(wr, act)) << act;
  }
  EXPECT_EQ(ws.IpList.value("10.0.0.1"), "x;" + numText(banned));  // a ban is not refreshed
  EXPECT_TRUE(ws.chkIp(from("10.0.0.2"), ""));  // other addresses are not affected
}

// All eleven failures happen at one unchanged now, so the ban time equals the time of the last
// failure; the interval lies between 0.08 and 0.09 days.
TEST_F(ChkIpTest, EntriesExpireAfterTheInterval) {
  TWebRes& wr = from("10.0.0.1");
  for (int i = 0; i < 11; ++i) ws.chkIp(wr, "");
  const TDateTime banned = now;
  now = banned + 0.08;
  EXPECT_FALSE(ws.chkIp(wr, "c"));
  now = banned + 0.09;  // 0.084 days after the last counted failure
  // A check after the interval returns true and removes the stale entry.
  EXPECT_TRUE(ws.chkIp(wr, "c"));
  EXPECT_EQ(ws.IpList.indexOfName("10.0.0.1"), -1);  // dropped
  EXPECT_TRUE(ws.chkIp(wr, ""));
  EXPECT_EQ(ws.IpList.value("10.0.0.1"), "1;" + numText(now));  // counting starts again
}

// The check action "c" never creates or changes an entry; "d" removes the address, even while it
// is banned.
TEST_F(ChkIpTest, CheckNeverCountsAndForgetRemoves) {
  TWebRes& wr = from("10.0.0.1");
  EXPECT_TRUE(ws.chkIp(wr, "c"));
  EXPECT_TRUE(ws.IpList.empty());
  ws.chkIp(wr, "");
  ws.chkIp(wr, "");
  const std::string entry = ws.IpList.value("10.0.0.1");
  now += 0.01;
  EXPECT_TRUE(ws.chkIp(wr, "c"));
  EXPECT_EQ(ws.IpList.value("10.0.0.1"), entry);
  for (int i = 0; i < 9; ++i) ws.chkIp(wr, "");
  // Two failures plus nine more make eleven, so the address is banned here.
  EXPECT_FALSE(ws.chkIp(wr, "c"));
  EXPECT_TRUE(ws.chkIp(wr, "d"));
  EXPECT_TRUE(ws.IpList.empty());
  EXPECT_TRUE(ws.chkIp(wr, "c"));
}

// A stored time written with a decimal comma is parsed: 0.05 days after the ban it still holds,
// 0.15 days after it has expired.
TEST_F(ChkIpTest, TimeWithADecimalCommaIsRead) {
  TWebRes& wr = from("10.0.0.1");
  ws.IpList.add("10.0.0.1=x;45000,25");
  now = 45000.3;
  EXPECT_FALSE(ws.chkIp(wr, "c"));
  now = 45000.4;
  EXPECT_TRUE(ws.chkIp(wr, "c"));
}

// Four addresses with two threads each and four failures per thread give eight per address, under
// the ban limit; each entry reading 8 shows that no increment was lost between threads.
TEST_F(ChkIpTest, ConcurrentFailuresAreAllCounted) {
  std::vector<TWebRes*> wrs;
  for (int i = 0; i < 4; ++i) wrs.push_back(&from("10.0.0." + std::to_string(i)));
  std::vector<std::thread> threads;
  for (TWebRes* wr : wrs)
    for (int t = 0; t < 2; ++t)
      threads.emplace_back([this, wr] {
        for (int i = 0; i < 4; ++i) ws.chkIp(*wr, "");
      });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(ws.IpList.value("10.0.0." + std::to_string(i)), "8;" + numText(now));
}

// ---- log ------------------------------------------------------------------------------------

TEST(LogTest, StatusLinesGetTheTime) {
  // A line starting with '#' is a status line: it is trimmed, loses the '#' and gets the stamp.
  // Other lines are only trimmed of spaces, tabs and line ends.
  TLogCapture log;
  writeLogLine("  #Start  ");
  writeLogLine("Missing: /x/key.pem");
  writeLogLine("\tline\r\n");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string(kStamp) + "Start"))) << lines[0];
  EXPECT_EQ(lines[1], "Missing: /x/key.pem");
  EXPECT_EQ(lines[2], "line");
}

// While a capture is active, lines go to the captured list and the log folder is not created.
TEST(LogTest, LogListCreatesNoFile) {
  TGlobalsGuard globals;
  TTempDir dir;
  LogPath = dir / "log/";
  TLogCapture log;
  writeLogLine("#x");
  EXPECT_FALSE(std::filesystem::exists(LogPath));
  EXPECT_EQ(log.lines().size(), 1u);
}

// Without a capture, lines go to a daily file named after the server and the date inside LogPath,
// with missing folders created, the text converted to single bytes and each line ending in CRLF.
TEST(LogTest, DailyFileInCodePageWithCrLf) {
  TGlobalsGuard globals;
  TTempDir dir;
  LogPath = dir / "deep/log/";
  const std::string day = formatDateTime("yyyymmdd", nowLocal());
  writeLogLine("#Grüße");
  writeLogLine("plain");
  // If the date changed between the write and this read, the file name would differ, so the test
  // is skipped.
  if (formatDateTime("yyyymmdd", nowLocal()) != day) GTEST_SKIP() << "midnight passed";
  const std::string file = LogPath + "quorvel_server_test_" + day + ".log";
  const std::string bytes = TTempDir::read(file);
  EXPECT_TRUE(std::regex_match(bytes, std::regex(std::string(kStamp) + "Gr\xFC\xDF"
                                                                       "e\r\nplain\r\n")))
      << bytes;
}

// Six threads write a hundred lines each, 300 characters and more; every line in the file must
// come out whole, with nothing from another thread mixed in.
TEST(LogTest, ConcurrentLinesNeverInterleave) {
  TGlobalsGuard globals;
  TTempDir dir;
  LogPath = dir.path();
  const std::string day = formatDateTime("yyyymmdd", nowLocal());
  const std::string body(300, 'y');
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t, &body] {
      for (int i = 0; i < 100; ++i) logLine("t" + std::to_string(t) + " " + body);
    });
  for (auto& t : threads) t.join();
  if (formatDateTime("yyyymmdd", nowLocal()) != day) GTEST_SKIP() << "midnight passed";
  TStringList lines;
  lines.setText(TTempDir::read(LogPath + "quorvel_server_test_" + day + ".log"));
  ASSERT_EQ(lines.size(), 600u);
  for (const std::string& l : lines.lines())
    ASSERT_TRUE(std::regex_match(l, std::regex("t[0-5] " + body))) << l;
}

// logLine is a replaceable function object: a lambda receives the raw text, and an empty one drops
// the line. It is set back to writeLogLine so later tests log normally.
TEST(LogTest, TheHookCanBeReplaced) {
  std::vector<std::string> got;
  logLine = [&got](const std::string& l) { got.push_back(l); };
  logLine("#raw");
  logLine = nullptr;
  logLine("dropped");
  logLine = writeLogLine;
  EXPECT_EQ(got, std::vector<std::string>{"#raw"});
  EXPECT_TRUE(static_cast<bool>(logLine));
}

// ---- md5Hex and portFree --------------------------------------------------------------------

TEST(Md5HexTest, Digests) {
  struct Case {
    std::string in;
    const char* hex;
  } cases[] = {
      {"", ""},  // empty input: empty text, not the digest of nothing
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {std::string(1, '\0'), "93b885adfe0da089cdf634904fd59f71"},  // bytes, not C text
  };
  // md5Hex gives the digest as 32 lowercase hex digits.
  for (const Case& c : cases) EXPECT_EQ(md5Hex(c.in), c.hex) << c.in;
}

// Binding port 0 lets the system pick a free port; portFree is false while that port listens, true
// after closing, and true for a host name that cannot be resolved.
TEST(PortFreeTest, ListeningPortIsTakenClosedPortIsFree) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acc(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const int port = acc.local_endpoint().port();
  EXPECT_FALSE(portFree(port, "127.0.0.1"));
  acc.close();
  EXPECT_TRUE(portFree(port, "127.0.0.1"));
  EXPECT_TRUE(portFree(port, "no-such-host.invalid"));
}

// ---- dispatch without sockets ---------------------------------------------------------------

class DispatchTest : public ::testing::Test {
 protected:
  // HTML files are looked up in the temporary folder, and the clock is fixed so that LastTime can
  // be compared.
  DispatchTest() {
    HtmlPath = dir / "html";
    ws.Clock = [] { return 45000.5; };
  }
  // Calls the GET handler directly with a made-up request; no socket is involved.
  THttpResponse get(const std::string& target) {
    THttpRequest req = makeRequest(target);
    THttpResponse res;
    ws.HttpServerCommandGet(req, res);
    return res;
  }

  TGlobalsGuard globals;
  TTempDir dir;
  TWebSrv ws;
};

// {name} takes a value from vars and [name] a word from lang. Changes the handler makes through
// the request win for that page, and the handler's returned text is not sent.
TEST_F(DispatchTest, TemplateVariablesAndWordsMakeThePage) {
  ws.Template = "<p>{x}[w]{y}</p>";
  ws.vars.setText("x=1\r\ny=");
  ws.lang.setText("w=W");
  ws.HttpCom = [](TWebRes& wr) {
    wr.wVar("y", "2");
    wr.lang.setValue("w", "V");
    return std::string("ignored");
  };
  THttpResponse res = get("/");
  EXPECT_EQ(res.body, "<p>1V2</p>");
  EXPECT_EQ(res.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(ws.LastTime.load(), 45000.5);
  EXPECT_EQ(ws.vars.value("y"), "");  // the request's changes stay in the request
  EXPECT_EQ(ws.lang.value("w"), "W");
}

// SendContent sends at once; content changed afterwards is not sent a second time.
TEST_F(DispatchTest, HandlerThatSendsIsNotSentOver) {
  ws.Template = "template";
  ws.HttpCom = [](TWebRes& wr) {
    wr.SendContent("own");
    wr.Content = "changed later";
    return std::string();
  };
  EXPECT_EQ(get("/").body, "own");
}

// When the handler leaves nothing to send, its own status and body stay as they are and no content
// type is set.
TEST_F(DispatchTest, NothingToSendLeavesTheResponseAlone) {
  ws.HttpCom = [](TWebRes& wr) {
    wr.Res.status = 404;
    wr.Res.body = "Not Found";
    return std::string();
  };
  THttpResponse res = get("/x/");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "Not Found");
  EXPECT_EQ(res.contentType, "");
  ws.Template = "{MsgBox}";  // with content, the page is assembled over it
  // With nothing stored under MsgBox, {MsgBox} expands to empty text.
  EXPECT_EQ(get("/x/").body, "");
  EXPECT_EQ(get("/x/").contentType, "text/html; charset=utf-8");
}

// Without a handler the template is filled from vars and sent; an empty template gives an empty
// body.
TEST_F(DispatchTest, WithoutHandlerTheTemplateIsSent) {
  ws.Template = "<b>{Title}</b>";
  ws.vars.add("Title=T");
  EXPECT_EQ(get("/").body, "<b>T</b>");
  ws.Template.clear();
  EXPECT_EQ(get("/").body, "");
}

// Exceptions from the handler and from a malformed percent escape in the query both leave
// HttpServerCommandGet uncaught.
TEST_F(DispatchTest, ErrorsPropagateToTheComponent) {
  ws.HttpCom = [](TWebRes&) -> std::string { throw std::runtime_error("kaputt"); };
  EXPECT_THROW(get("/"), std::runtime_error);
  EXPECT_THROW(get("/?a=%zz"), std::invalid_argument);
}

// Only with Debug set does a request log a status line: the remote address from makeRequest, then
// the path, logged with a trailing slash as "/loud/".
TEST_F(DispatchTest, DebugLogsTheDocument) {
  TLogCapture log(TLogCapture::TTap::Hook);
  get("/quiet");
  ws.Debug = true;
  get("/loud");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(
      std::regex_match(log.lines()[0], std::regex(std::string(kStamp) + R"(192\.0\.2\.7 /loud/)")))
      << log.lines()[0];
}

}  // namespace
}  // namespace quorvel
