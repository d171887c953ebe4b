// The server on loopback ports with a real HTTP client.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/http/test_client.h"
#include "server/test_support.h"
#include "server/websrv1.h"
#include "util/folders.h"
#include "util/numbers.h"

namespace quorvel {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using test::TGlobalsGuard;
using test::TLogCapture;
using test::TTempDir;

struct TReply {
  int status = 0;
  std::string body;
  std::string contentType;
  std::string server;
  std::vector<std::string> setCookies;

  // The session identifier the server set, empty when it set none.
  std::string sessionId() const {
    for (const std::string& c : setCookies) {
      const std::string prefix = std::string(kSessionCookie) + "=";
      // The value runs up to the first ';', or to the end when there is none: "name=abc; Path=/"
      // gives "abc".
      if (c.rfind(prefix, 0) == 0) return c.substr(prefix.size(), c.find(';') - prefix.size());
    }
    return {};
  }
};

// One request on a fresh connection to 127.0.0.1:port.
TReply fetch(int port, bool tls, const std::string& target, const std::string& cookie = "",
             const std::string& method = "GET") {
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  if (!cookie.empty()) req.set(http::field::cookie, std::string(kSessionCookie) + "=" + cookie);
  // Each call opens and closes its own connection, so requests never share one.
  const auto res = test::fetchOnce(static_cast<uint16_t>(port), std::move(req), tls);
  TReply r;
  r.status = static_cast<int>(res.result_int());
  r.body = res.body();
  r.contentType = std::string(res[http::field::content_type]);
  r.server = std::string(res[http::field::server]);
  // Every Set-Cookie field is kept, so tests can count how many cookies one reply set.
  for (const auto& f : res)
    if (f.name() == http::field::set_cookie) r.setCookies.emplace_back(f.value());
  return r;
}

// A port nobody listens on right now.
int freePort() {
  net::io_context io;
  // Port 0 lets the system pick an unused port; the acceptor closes on return, releasing it for
  // the server.
  tcp::acceptor acc(io, tcp::endpoint(tcp::v4(), 0));
  return acc.local_endpoint().port();
}

// A self-signed key and certificate, made once for all tests; keyenc.pem is encrypted with
// the password "geheim".
class TCertificates {
 public:
  static const TCertificates& get() {
    // A function-local static builds the certificates once per test run, and dir_ keeps their
    // folder until the program ends.
    static TCertificates certs;
    return certs;
  }
  bool ok = false;
  std::string key, crt, keyEnc, crtEnc;

 private:
  TCertificates() {
    const std::string d = dir_.path();
    key = d + "key.pem";
    crt = d + "server.pem";
    keyEnc = d + "keyenc.pem";
    crtEnc = d + "serverenc.pem";
    const std::string req = "openssl req -x509 -newkey rsa:2048 -days 2 -subj /CN=localhost ";
    // ok stays false when openssl is missing or fails, which useTls then reports.
    ok = std::system(
             (req + "-nodes -keyout " + key + " -out " + crt + " >/dev/null 2>&1").c_str()) == 0 &&
         std::system((req + "-passout pass:geheim -keyout " + keyEnc + " -out " + crtEnc +
                      " >/dev/null 2>&1")
                         .c_str()) == 0;
  }
  TTempDir dir_;
};

class LoopbackTest : public ::testing::Test {
 protected:
  LoopbackTest() : appPath_(AppPath) {
    // Content and default certificate paths point into the test's temporary folder, and a fresh
    // free port is taken for each test.
    AppPath = dir.path();
    HtmlPath = dir / "html";
    HttpPort = freePort();
    SslPort = 0;
    ws = std::make_unique<TWebSrv>();
  }
  ~LoopbackTest() override {
    // The server is destroyed first, so its "#Stop Webserver" line reaches the capture and it
    // stops before AppPath is restored.
    ws.reset();
    AppPath = appPath_;
  }

  // Points Config at the test certificates and picks a free HTTPS port.
  void useTls(bool encrypted = false) {
    const TCertificates& c = TCertificates::get();
    ASSERT_TRUE(c.ok) << "openssl could not make a certificate";
    ws->wConf("SSLKeyFile", encrypted ? c.keyEnc : c.key);
    ws->wConf("SSLCrtFile", encrypted ? c.crtEnc : c.crt);
    // Repeated until it differs from HttpPort, so two listeners are created.
    do SslPort = freePort();
    while (SslPort == HttpPort);
  }

  std::vector<std::string> startLines(int port) {
    // The lines keep their leading '#' as passed to logLine, before any stamping.
    return {"#Start Webserver", "#Port: " + intText(port),
            "#Local Ip: " + ws->getIp() + ":" + intText(port)};
  }

  TGlobalsGuard globals;
  TTempDir dir;
  TLogCapture log{TLogCapture::TTap::Hook};
  std::unique_ptr<TWebSrv> ws;

 private:
  std::string appPath_;
};

THttpCom echoDoc() {
  return [](TWebRes& wr) {
    wr.SendContent("doc " + wr.Doc);
    return std::string();
  };
}

TEST_F(LoopbackTest, StartLogsStatusLinesAndServes) {
  ASSERT_TRUE(ws->Start(echoDoc()));
  EXPECT_TRUE(ws->Active());
  EXPECT_EQ(log.lines(), startLines(HttpPort));
  ASSERT_EQ(ws->HttpSettings.listen.size(), 1u);
  EXPECT_FALSE(ws->HttpSettings.listen[0].tls);

  TReply r = fetch(HttpPort, false, "/hello");
  EXPECT_EQ(r.status, 200);
  // The handler sees "/hello" as "/hello/", a trailing '/' added to the document.
  EXPECT_EQ(r.body, "doc /hello/");
  EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
  EXPECT_EQ(r.server, "quorvel_server_test");
  EXPECT_EQ(r.sessionId().size(), kSessionIdLength);

  log.clear();
  ASSERT_TRUE(ws->Start());  // a restart keeps the handler
  std::vector<std::string> expect = startLines(HttpPort);
  // Start calls Stop first, so a restart logs the stop line before the start lines.
  expect.insert(expect.begin(), "#Stop Webserver");
  EXPECT_EQ(log.lines(), expect);
  EXPECT_EQ(fetch(HttpPort, false, "/again").body, "doc /again/");

  log.clear();
  // Stop reports the state afterwards, false; the second Stop finds nothing running and logs
  // nothing.
  EXPECT_FALSE(ws->Stop());
  EXPECT_FALSE(ws->Active());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"#Stop Webserver"});
  EXPECT_FALSE(ws->Stop());
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(LoopbackTest, StartClearsTheBanList) {
  ws->IpList.add("10.0.0.1=x;45000");
  ASSERT_TRUE(ws->Start(echoDoc()));
  EXPECT_TRUE(ws->IpList.empty());
}

TEST_F(LoopbackTest, MissingKeyFilesStopTheStart) {
  SslPort = freePort();
  // An emptied key setting falls back to "crt/key.pem" below AppPath; both missing files are
  // logged in check order.
  ws->wConf("SSLKeyFile", "");                       // default crt/key.pem below AppPath
  ws->wConf("SSLCrtFile", dir / "nowhere/crt.pem");  // absolute
  EXPECT_FALSE(ws->Start(echoDoc()));
  EXPECT_FALSE(ws->Active());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Missing: " + dir / "crt/key.pem",
                                                   "Missing: " + dir / "nowhere/crt.pem"}));
  // The HTTP listener was never opened.
  EXPECT_TRUE(portFree(HttpPort, "127.0.0.1"));
}

TEST_F(LoopbackTest, PortInUseIsLoggedAndRaised) {
  net::io_context io;
  // Holding the port makes the component's start throw; Start logs only the message and rethrows
  // it.
  tcp::acceptor busy(io, tcp::endpoint(tcp::v4(), static_cast<uint16_t>(HttpPort)));
  try {
    ws->Start(echoDoc());
    FAIL() << "Start succeeded on a port in use";
  } catch (const std::system_error& e) {
    EXPECT_EQ(log.lines(), std::vector<std::string>{e.what()});
    EXPECT_NE(std::string(e.what()).find(std::to_string(HttpPort)), std::string::npos);
  }
  EXPECT_FALSE(ws->Active());
}

TEST_F(LoopbackTest, PageAssemblyEndToEnd) {
  TTempDir::write(dir / "html/index.htm", "<html>{MsgBox}{content}|[Hello]|{uid}</html>");
  TTempDir::write(dir / "html/home.htm", "Home {uid}");
  ws->vars.setText("MsgBox=\r\ncontent=\r\nuid=\r\n");
  ws->lang.setText("Hello=Hallo Grüße\r\n");
  ASSERT_TRUE(ws->Start([](TWebRes& wr) {
    std::lock_guard<std::recursive_mutex> lk(wr.Session->lock);
    wr.wVarContent("content", "home.htm");
    wr.wVar("uid", wr.rParam("user"));
    wr.addErr("E");
    wr.SendContent("");  // no template set: the page comes from index.htm
    return std::string();
  }));
  TReply r = fetch(HttpPort, false, "/?user=anna+b");
  EXPECT_EQ(r.status, 200);
  // {MsgBox} takes the addErr box, {content} the inserted home.htm with its own {uid} filled,
  // [Hello] the word from lang, and "anna+b" is decoded to "anna b".
  EXPECT_EQ(
      r.body,
      "<html><div class=\"err alert alert-danger\">E</div>Home anna b|Hallo Grüße|anna b</html>");
  EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
}

TEST_F(LoopbackTest, HandlerErrorGives500WithTheMessage) {
  ASSERT_TRUE(ws->Start([](TWebRes&) -> std::string { throw std::runtime_error("kaputt"); }));
  TReply r = fetch(HttpPort, false, "/");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "kaputt");
  TReply bad = fetch(HttpPort, false, "/?a=%4");  // creation of the request object fails
  EXPECT_EQ(bad.status, 500);
  // A failing request, even one failing before the handler, is answered with 500 while the server
  // keeps serving.
  EXPECT_TRUE(ws->Active());  // the server keeps running
}

TEST_F(LoopbackTest, OnlyHeadGetAndPostAreHandled) {
  std::atomic<int> calls{0};
  ASSERT_TRUE(ws->Start([&calls](TWebRes& wr) {
    ++calls;
    wr.SendContent("x");
    return std::string();
  }));
  EXPECT_EQ(fetch(HttpPort, false, "/", "", "POST").body, "x");
  // PUT is answered 501 by the start callback and never reaches the handler, so only the POST
  // counts.
  EXPECT_EQ(fetch(HttpPort, false, "/", "", "PUT").status, 501);
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(LoopbackTest, MovingToHttpsRenewsTheSessionAndKeepsItsContent) {
  useTls();
  ASSERT_TRUE(ws->Start([](TWebRes& wr) {
    std::lock_guard<std::recursive_mutex> lk(wr.Session->lock);
    if (wr.Doc == "/login/") wr.wSession("uid", "anna");
    wr.SendContent(wr.rSession("uid") + "|" + wr.Session->id());
    return std::string();
  }));
  std::vector<std::string> lines = log.lines();
  // Three start lines plus the "#SSL" line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "#SSL: " + intText(SslPort));
  ASSERT_EQ(ws->HttpSettings.listen.size(), 2u);
  EXPECT_TRUE(ws->HttpSettings.listen[1].tls);

  TReply login = fetch(HttpPort, false, "/login");
  const std::string id1 = login.sessionId();
  ASSERT_FALSE(id1.empty());
  EXPECT_EQ(login.body, "anna|" + id1);

  // Presenting the HTTP session on the HTTPS port makes the server issue a new identifier, marked
  // Secure, that carries the old content.
  TReply moved = fetch(SslPort, true, "/", id1);
  ASSERT_EQ(moved.setCookies.size(), 1u);
  const std::string id2 = moved.sessionId();
  EXPECT_NE(id2, id1);
  EXPECT_EQ(id2.size(), kSessionIdLength);
  EXPECT_EQ(moved.body, "anna|" + id2);
  EXPECT_NE(moved.setCookies[0].find("; Secure"), std::string::npos);

  TReply again = fetch(SslPort, true, "/", id2);
  // The renewed identifier is accepted as is, so no cookie is set again.
  EXPECT_TRUE(again.setCookies.empty());
  EXPECT_EQ(again.body, "anna|" + id2);

  TReply old = fetch(SslPort, true, "/", id1);  // the old identifier finds nothing any more
  // The old identifier now gets a fresh, empty session with its own new identifier.
  EXPECT_EQ(old.body, "|" + old.sessionId());
}

TEST_F(LoopbackTest, OnePortForHttpsOnly) {
  useTls();
  // Equal ports give one listener, and it speaks HTTPS.
  SslPort = HttpPort;
  ASSERT_TRUE(ws->Start(echoDoc()));
  ASSERT_EQ(ws->HttpSettings.listen.size(), 1u);
  EXPECT_TRUE(ws->HttpSettings.listen[0].tls);
  EXPECT_EQ(fetch(HttpPort, true, "/s").body, "doc /s/");
}

TEST_F(LoopbackTest, EncryptedKeyNeedsItsPassword) {
  useTls(true);
  ws->SSLPw = "falsch";
  // The wrong password makes the component's start throw; Start logs the message and leaves the
  // server stopped.
  EXPECT_THROW(ws->Start(echoDoc()), std::exception);
  EXPECT_FALSE(ws->Active());
  ASSERT_EQ(log.lines().size(), 1u);  // the error's message, nothing else
  log.clear();
  ws->SSLPw = "geheim";
  // The same server starts once the password is right.
  ASSERT_TRUE(ws->Start(echoDoc()));
  EXPECT_EQ(fetch(SslPort, true, "/k").body, "doc /k/");
}

TEST_F(LoopbackTest, ConcurrentRequestsShareOneSession) {
  ASSERT_TRUE(ws->Start([](TWebRes& wr) {
    // The session's lock spans the read, the pause and the write, so concurrent requests cannot
    // lose an increment.
    std::lock_guard<std::recursive_mutex> lk(wr.Session->lock);
    const int32_t n = toInt(wr.rSession("n"));
    std::this_thread::yield();  // invite a lost update if the lock were not shared
    wr.wSession("n", intText(n + 1));
    wr.SendContent(wr.rSession("n"));
    return std::string();
  }));
  const std::string id = fetch(HttpPort, false, "/").sessionId();
  ASSERT_FALSE(id.empty());
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        TReply r = fetch(HttpPort, false, "/", id);
        // A set cookie would mean a new session was made instead of the shared one.
        if (r.status != 200 || !r.setCookies.empty()) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // One first request, 8 threads of 10 requests and this final one: 1 + 80 + 1 = 82.
  EXPECT_EQ(fetch(HttpPort, false, "/", id).body, "82");
}

}  // namespace
}  // namespace quorvel
