/*
 * Exercises the HTTP server end to end over loopback sockets. A blocking Beast client, TClient,
 * sends either framed requests or raw bytes, and the tests check status, headers, body, how the
 * connection ends, and session cookies. The HttpServerTest fixture fills settings with small
 * limits and short timeouts. Its start() hands the server a lambda that calls the `handler` member
 * on each request, so a test may replace `handler` before or even after starting. TGate holds
 * handler threads in place to test threading and stop(). HttpsServerTest adds a TLS listener whose
 * key and certificate the openssl command makes once per run in a per-process temporary folder.
 */
#include "platform/http/httpserver.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "util/textcase.h"

namespace quorvel {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace fs = std::filesystem;
using tcp = boost::asio::ip::tcp;
using namespace std::chrono_literals;
using Response = http::response<http::string_body>;

// A blocking loopback client; every operation gives up after 10 s so that a server that
// never answers fails the test instead of hanging it.
class TClient {
 public:
  explicit TClient(uint16_t port, ssl::context* tls = nullptr) {
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), port);
    if (tls) {
      tlsStream_.emplace(ioc_, *tls);
      // The timer lives on the lowest tcp_stream layer, so the same 10 s guard also bounds the TLS
      // handshake that follows.
      beast::get_lowest_layer(*tlsStream_).expires_after(10s);
      beast::get_lowest_layer(*tlsStream_).connect(ep);
      tlsStream_->handshake(ssl::stream_base::client);
    } else {
      stream_.emplace(ioc_);
      stream_->expires_after(10s);
      stream_->connect(ep);
    }
  }

  // Sends one HTTP/1.1 request (version 11) and parses one response from the shared buffer_, so
  // several calls can run in turn on one keep-alive connection.
  Response request(http::verb method, const std::string& target, const std::string& body = "",
                   const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "localhost");
    for (const auto& [n, v] : fields) req.insert(n, v);
    req.body() = body;
    // A GET with no body is sent without Content-Length. A POST always gets one, even
    // "Content-Length: 0", so the server knows the body is complete.
    if (!body.empty() || method == http::verb::post) req.prepare_payload();
    write(req);
    http::response_parser<http::string_body> p;
    // Lifts the parser's default body limit so large file bodies such as the 300000-byte one in
    // FileBody parse in full.
    p.body_limit(std::numeric_limits<uint64_t>::max());
    // A HEAD answer carries a Content-Length but no body; without skip the parser would wait for
    // the advertised bytes until the timeout.
    p.skip(method == http::verb::head);
    read(p);
    return p.release();
  }

  // Adds a Cookie header only when a cookie string is given.
  Response get(const std::string& target, const std::string& cookie = "") {
    if (cookie.empty()) return request(http::verb::get, target);
    return request(http::verb::get, target, "", {{"Cookie", cookie}});
  }

  // Sends bytes with no HTTP framing, so tests can send partial, malformed or chunked requests
  // exactly as written.
  void writeRaw(const std::string& text) {
    refresh();
    if (tlsStream_)
      net::write(*tlsStream_, net::buffer(text));
    else
      net::write(*stream_, net::buffer(text));
  }

  // Parses through buffer_, so bytes read past an earlier response are still used here.
  Response readResponse() {
    http::response_parser<http::string_body> p;
    read(p);
    return p.release();
  }

  // Reads until the server ends the connection; the error tells how it ended.
  beast::error_code readToEnd(std::string* data = nullptr) {
    // Reads straight from the socket, so bytes already pulled into buffer_ by an earlier parse are
    // not part of `data`.
    refresh();
    beast::error_code ec;
    char buf[4096];
    for (;;) {
      size_t n = tlsStream_ ? tlsStream_->read_some(net::buffer(buf), ec)
                            : stream_->read_some(net::buffer(buf), ec);
      if (data) data->append(buf, n);
      if (ec) return ec;
    }
  }

 private:
  // Restarts the 10 s guard before each operation, so the limit applies per read or write, not to
  // the whole connection.
  void refresh() {
    if (tlsStream_)
      beast::get_lowest_layer(*tlsStream_).expires_after(10s);
    else
      stream_->expires_after(10s);
  }
  template <class M>
  void write(M& m) {
    refresh();
    if (tlsStream_)
      http::write(*tlsStream_, m);
    else
      http::write(*stream_, m);
  }
  template <class P>
  void read(P& p) {
    refresh();
    if (tlsStream_)
      http::read(*tlsStream_, buffer_, p);
    else
      http::read(*stream_, buffer_, p);
  }

  net::io_context ioc_;
  // Exactly one of stream_ and tlsStream_ is engaged, chosen by the constructor.
  std::optional<beast::tcp_stream> stream_;
  std::optional<beast::ssl_stream<beast::tcp_stream>> tlsStream_;
  // Keeps bytes read beyond one message for the next parse.
  beast::flat_buffer buffer_;
};

// How a server ends a connection seen from a raw socket: an orderly close, or a reset when
// the close met unread data.
bool closedByServer(const beast::error_code& ec) {
  // Both count as the server's doing; a client-side timeout gives a different error, so it fails
  // these checks.
  return ec == net::error::eof || ec == net::error::connection_reset;
}

// The value of the IDHTTPSESSIONID cookie a response sets; empty when it sets none.
std::string sessionCookie(const Response& r, std::string* whole = nullptr) {
  // Takes the first Set-Cookie field that starts with the name. 16 is the length of
  // "IDHTTPSESSIONID=". For "IDHTTPSESSIONID=abc; Path=/" this returns "abc". With no ';', find
  // gives npos, and substr clamps the length to the end of the value.
  for (const auto& f : r) {
    if (f.name() != http::field::set_cookie) continue;
    std::string v(f.value());
    if (v.rfind("IDHTTPSESSIONID=", 0) != 0) continue;
    if (whole) *whole = v;
    return v.substr(16, v.find(';') - 16);
  }
  return {};
}

fs::path testDir() {
  // Created once per process, and thread-safe as a function-local static. The pid in the name
  // keeps parallel test runs apart.
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("quorvel_http_test_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Removes the run's temporary folder when all tests are done.
class TTempCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::error_code ec;
    fs::remove_all(testDir(), ec);
  }
};
// Registered during static initialisation, before main runs the tests; gtest takes ownership of
// the environment.
[[maybe_unused]] auto* const tempCleanup = ::testing::AddGlobalTestEnvironment(new TTempCleanup);

// Key and self-signed certificate made once per run with the openssl command line, plus the
// same key encrypted with the password "geheim".
struct TTlsFiles {
  std::string key, cert, encryptedKey;
};

const TTlsFiles& tlsFiles() {
  // Made lazily on the first call, so only TLS tests pay for openssl. The paths are single-quoted
  // for the shell. The encrypted key is produced from the fresh key, so both hold the same key. A
  // failure throws, so only the tests that need the files fail.
  static TTlsFiles files = [] {
    fs::path d = testDir();
    TTlsFiles f{(d / "key.pem").string(), (d / "cert.pem").string(),
                (d / "key-enc.pem").string()};
    std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                      " -keyout '" + f.key + "' -out '" + f.cert +
                      "' -days 2 -subj /CN=localhost 2>/dev/null"
                      " && openssl pkey -in '" + f.key + "' -aes256 -passout pass:geheim -out '" +
                      f.encryptedKey + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed: " + cmd);
    return f;
  }();
  return files;
}

// Answers with a summary of what the handler saw; a test replaces `handler` for other needs.
class HttpServerTest : public ::testing::Test {
 protected:
  HttpServerTest() {
    settings.bindAddress = "127.0.0.1";
    settings.listen = {{0, false}};
    settings.serverName = "quorvel";
    settings.threads = 4;
    settings.headerLimit = 4096;
    settings.bodyLimit = 1000;
    settings.headerTimeout = 500ms;
    settings.idleTimeout = 1s;
    handler = [](THttpRequest& req, THttpResponse& res) {
      res.contentType = "text/plain";
      res.body = req.method + "|" + req.document + "|" + req.query + "|" + req.formText + "|" +
                 req.paramText + "|" + std::to_string(req.body.size()) + "|" +
                 req.remoteAddress + "|" + (req.tls ? "tls" : "plain");
    };
  }
  // Stops the server before the members it calls through `this` are destroyed.
  ~HttpServerTest() override { server.stop(); }

  uint16_t start() {
    // The lambda reads `handler` on each call rather than copying it, so a later assignment to
    // `handler` takes effect on a running server.
    server.start(settings, [this](THttpRequest& q, THttpResponse& r) { handler(q, r); });
    // at() throws if the server listens on no port.
    return server.ports().at(0);
  }

  THttpSettings settings;
  THttpHandler handler;
  THttpServer server;
};

// Each case uses a fresh connection, so one case's failure cannot leave the next out of step.
TEST_F(HttpServerTest, MethodsAndTheirAnswers) {
  uint16_t port = start();
  struct Case {
    http::verb method;
    const char* target;
    std::string body;
    std::vector<std::pair<std::string, std::string>> fields;
    unsigned status;
    const char* answer;
  } cases[] = {
      // document decoded, query raw
      {http::verb::get, "/a%20b/x.htm?q=%41&r", "", {}, 200,
       "GET|/a b/x.htm|q=%41&r||q=%41&r|0|127.0.0.1|plain"},
      // form body first, then the query
      {http::verb::post, "/login/?x=1", "user=anna&pw=a%2Bb",
       {{"Content-Type", "application/x-www-form-urlencoded"}}, 200,
       "POST|/login/|x=1|user=anna&pw=a%2Bb|user=anna&pw=a%2Bb&x=1|18|127.0.0.1|plain"},
      // other bodies reach the handler as bytes only
      {http::verb::post, "/up", "--xx\r\n", {{"Content-Type", "multipart/form-data; boundary=xx"}},
       200, "POST|/up||||6|127.0.0.1|plain"},
      {http::verb::put, "/", "", {}, 501, "Not Implemented"},
      {http::verb::delete_, "/", "", {}, 501, "Not Implemented"},
      {http::verb::options, "/", "", {}, 501, "Not Implemented"},
  };
  // In the form case the body "user=anna&pw=a%2Bb" is 18 bytes. paramText lists the form fields
  // before the query, giving "user=anna&pw=a%2Bb&x=1". PUT, DELETE and OPTIONS get 501 with a
  // fixed body, and every answer still carries the Server header.
  for (const auto& c : cases) {
    TClient client(port);
    Response r = client.request(c.method, c.target, c.body, c.fields);
    EXPECT_EQ(r.result_int(), c.status) << c.target;
    EXPECT_EQ(r.body(), c.answer) << c.target;
    EXPECT_EQ(r[http::field::server], "quorvel");
  }
}

TEST_F(HttpServerTest, TheHandlerSeesTheProtocolVersion) {
  handler = [](THttpRequest& req, THttpResponse& res) { res.body = req.version; };
  uint16_t port = start();
  // The request line is written raw so that HTTP/1.0 can be sent. A fresh connection per version
  // avoids relying on keep-alive after a 1.0 response.
  for (const char* version : {"HTTP/1.0", "HTTP/1.1"}) {
    TClient client(port);
    client.writeRaw(std::string("GET / ") + version + "\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.readResponse().body(), version);
  }
}

TEST_F(HttpServerTest, HeadSendsTheLengthButNoBody) {
  uint16_t port = start();
  TClient client(port);
  Response get = client.request(http::verb::get, "/x");
  Response head = client.request(http::verb::head, "/x");
  EXPECT_EQ(head.result_int(), 200u);
  EXPECT_EQ(head.body(), "");
  // The length is the one the GET-style answer would have, with "HEAD" as the method field.
  EXPECT_EQ(head[http::field::content_length],
            std::to_string(std::string("HEAD|/x||||0|127.0.0.1|plain").size()));
  // The connection is still in step: a body after the HEAD answer would show up here.
  EXPECT_EQ(client.request(http::verb::get, "/x").body(), get.body());
}

TEST_F(HttpServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  // Atomic because handlers may run on any of the four server threads. Requests on one connection
  // are handled in turn, so the count still matches i.
  std::atomic<int> calls{0};
  handler = [&](THttpRequest& req, THttpResponse& res) {
    res.body = req.document + " " + std::to_string(++calls);
  };
  TClient client(start());
  for (int i = 1; i <= 5; ++i) {
    Response r = client.get("/n" + std::to_string(i));
    EXPECT_TRUE(r.keep_alive());
    EXPECT_EQ(r.body(), "/n" + std::to_string(i) + " " + std::to_string(i));
  }
  // Connection: close is honoured.
  Response last = client.request(http::verb::get, "/end", "", {{"Connection", "close"}});
  EXPECT_FALSE(last.keep_alive());
  // After answering a Connection: close request, the server ends the connection in an orderly way,
  // so the client sees eof and not a reset or its own timeout.
  EXPECT_EQ(client.readToEnd(), net::error::eof);
}

TEST_F(HttpServerTest, IdleKeepAliveConnectionIsClosed) {
  TClient client(start());
  ASSERT_EQ(client.get("/").result_int(), 200u);
  // No request follows, so the 1 s idleTimeout closes the connection long before the client's 10 s
  // guard.
  EXPECT_EQ(client.readToEnd(), net::error::eof);
}

TEST_F(HttpServerTest, ResponseHeadersCookiesAndRawLines) {
  // The raw lines test the filtering. "HTTP/1.1" has no colon. "Content-Length: 99" must yield to
  // the real length 5. A line or a cookie value holding CRLF must be dropped whole, not split into
  // an injected header. Both X-Two lines must be kept.
  handler = [](THttpRequest&, THttpResponse& res) {
    res.status = 302;
    res.contentType = "text/html; charset=utf-8";
    res.headerLines = {"HTTP/1.1", "Location: /login/", "X-Two: a", "X-Two: b",
                       "Content-Length: 99", "X-Bad: a\r\nX-Injected: 1"};
    res.cookies.push_back({"lang", "de", "/tab/", false, false});
    res.cookies.push_back({"evil", "x\r\nX-Injected: 1"});
    res.body = "moved";
  };
  Response r = TClient(start()).get("/");
  EXPECT_EQ(r.result_int(), 302u);
  EXPECT_EQ(r[http::field::content_type], "text/html; charset=utf-8");
  EXPECT_EQ(r[http::field::location], "/login/");
  EXPECT_EQ(r.count("X-Two"), 2u);
  EXPECT_EQ(r.count("X-Injected"), 0u);
  EXPECT_EQ(r.count("X-Bad"), 0u);
  EXPECT_EQ(r[http::field::content_length], "5");
  EXPECT_EQ(r.body(), "moved");
  std::vector<std::string> cookies;
  for (const auto& f : r)
    if (f.name() == http::field::set_cookie) cookies.emplace_back(f.value());
  ASSERT_EQ(cookies.size(), 2u);  // lang and the new session; evil is dropped
  EXPECT_EQ(cookies[0], "lang=de; Path=/tab/");
}

TEST_F(HttpServerTest, HandlerErrorGives500WithItsMessage) {
  // The header line is added before the throw. The test expects the server to discard it along
  // with the rest of the response.
  handler = [](THttpRequest&, THttpResponse& res) {
    res.headerLines.push_back("X-Half: done");
    throw std::runtime_error("Division durch Null");
  };
  Response r = TClient(start()).get("/");
  EXPECT_EQ(r.result_int(), 500u);
  EXPECT_EQ(r.body(), "Division durch Null");
  EXPECT_EQ(r.count("X-Half"), 0u);
  EXPECT_NE(sessionCookie(r), "");  // the session still reaches the browser
}

TEST_F(HttpServerTest, LimitsAnswerWithTheirStatus) {
  // Each case must end with a non-keep-alive answer followed by an orderly close. The chunked case
  // sends a first chunk of 0x3e8 = 1000 bytes, exactly at the limit, then 0x10 = 16 more. That
  // makes 1016 bytes, which exceeds 1000, so the 413 comes from the running total rather than from
  // one chunk.
  uint16_t port = start();
  struct Case {
    const char* what;
    std::string raw;
    unsigned status;
  } cases[] = {
      {"body over the limit",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'a'), 413},
      {"chunked body over the limit",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" +
           std::string(1000, 'a') + "\r\n10\r\n" + std::string(16, 'b') + "\r\n0\r\n\r\n",
       413},
      {"header over the limit",
       "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(5000, 'h') + "\r\n\r\n", 431},
      {"malformed request line", "GET / HTTP/9x\r\nHost: x\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    TClient client(port);
    client.writeRaw(c.raw);
    Response r = client.readResponse();
    EXPECT_EQ(r.result_int(), c.status) << c.what;
    EXPECT_FALSE(r.keep_alive()) << c.what;
    EXPECT_EQ(client.readToEnd(), net::error::eof) << c.what;
  }
  // A body just at the limit is fine.
  Response ok = TClient(port).request(http::verb::post, "/", std::string(1000, 'a'));
  EXPECT_EQ(ok.result_int(), 200u);
}

TEST_F(HttpServerTest, SlowHeaderIsCutOff) {
  std::atomic<int> calls{0};
  handler = [&](THttpRequest&, THttpResponse&) { ++calls; };
  uint16_t port = start();
  // Two stalls: nothing sent at all, and a request missing the blank line that ends the header.
  // Either way the 500 ms headerTimeout must end the connection, optionally after a 408, and the
  // handler must never run.
  for (const char* partial : {"", "GET / HTTP/1.1\r\nHost: x\r\n"}) {
    TClient client(port);
    if (*partial) client.writeRaw(partial);
    std::string data;
    beast::error_code ec = client.readToEnd(&data);
    // Closed by the server, not by the client's own 10 s guard.
    EXPECT_TRUE(closedByServer(ec))
        << ec.message();
    EXPECT_TRUE(data.empty() || data.rfind("HTTP/1.1 408", 0) == 0) << data;
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(HttpServerTest, ExpectContinueGetsTheGoAhead) {
  TClient client(start());
  // The server must send the interim 100 before the body arrives. Otherwise this test would stall
  // on readResponse, since the 3 body bytes are sent only after the 100.
  client.writeRaw(
      "POST /f HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  Response cont = client.readResponse();
  EXPECT_EQ(cont.result_int(), 100u);
  client.writeRaw("abc");
  Response r = client.readResponse();
  EXPECT_EQ(r.result_int(), 200u);
  EXPECT_EQ(r.body(), "POST|/f||||3|127.0.0.1|plain");
}

TEST_F(HttpServerTest, FileBody) {
  fs::path file = testDir() / "big.bin";
  std::string content;
  // 300000 bytes cycling through a..z, large enough to span many socket writes, so a truncated or
  // reordered transfer fails the comparison.
  for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);
  std::ofstream(file, std::ios::binary) << content;
  handler = [&](THttpRequest& req, THttpResponse& res) {
    res.contentType = "application/octet-stream";
    // Setting fileName instead of body makes the server send the file. A path that does not exist
    // must give 404.
    res.fileName = req.document == "/missing" ? (testDir() / "nix.bin").string() : file.string();
  };
  TClient client(start());
  Response get = client.get("/big");
  EXPECT_EQ(get.result_int(), 200u);
  EXPECT_EQ(get[http::field::content_type], "application/octet-stream");
  EXPECT_TRUE(get.body() == content) << get.body().size();
  Response head = client.request(http::verb::head, "/big");
  EXPECT_EQ(head[http::field::content_length], std::to_string(content.size()));
  EXPECT_EQ(head.body(), "");
  Response missing = client.get("/missing");
  EXPECT_EQ(missing.result_int(), 404u);
}

TEST_F(HttpServerTest, SessionCookieIssuedAndFoundAgain) {
  handler = [](THttpRequest& req, THttpResponse& res) {
    std::lock_guard g(req.session->lock);
    // The counter is read and written under the session's own lock, since requests of one session
    // may run on different threads.
    int n = std::atoi(req.session->content.value("n").c_str()) + 1;
    req.session->content.setValue("n", std::to_string(n));
    res.body = req.session->id() + " " + std::to_string(n);
  };
  uint16_t port = start();
  std::string whole;
  Response first = TClient(port).get("/");
  std::string id = sessionCookie(first, &whole);
  ASSERT_EQ(id.size(), kSessionIdLength);
  // The first response has no Cookie header, so it creates a session and issues it with these
  // attributes.
  EXPECT_EQ(whole, "IDHTTPSESSIONID=" + id + "; Path=/; HttpOnly; SameSite=Lax");
  EXPECT_EQ(first.body(), id + " 1");

  struct Case {
    std::string cookie;
    bool same;
  } cases[] = {
      {"IDHTTPSESSIONID=" + id, true},                              // as issued
      {"idhttpsessionid=" + lowerText(id), true},                   // both ignore case
      {"other=1; IDHTTPSESSIONID=" + id + "; more=2", true},       // among others
      {"IDHTTPSESSIONID=AAAAAAAAAAAAAAA; IDHTTPSESSIONID=" + id, true},  // the valid one wins
      {"IDHTTPSESSIONID=AAAAAAAAAAAAAAA", false},                   // unknown
      {"", false},                                                  // none
  };
  // Known ids send no new Set-Cookie and reuse the session; unknown or missing ids start a fresh
  // session at 1. The four matching cases each add one to the first session's count.
  for (const auto& c : cases) {
    Response r = TClient(port).get("/", c.cookie);
    if (c.same) {
      EXPECT_EQ(sessionCookie(r), "") << c.cookie;
      EXPECT_EQ(r.body().substr(0, kSessionIdLength), id) << c.cookie;
    } else {
      std::string fresh = sessionCookie(r);
      EXPECT_EQ(fresh.size(), kSessionIdLength) << c.cookie;
      EXPECT_NE(fresh, id) << c.cookie;
      EXPECT_EQ(r.body(), fresh + " 1") << c.cookie;
    }
  }
  // 1 from the first request, plus 4 matching cases, plus this one makes 6.
  EXPECT_EQ(TClient(port).get("/", "IDHTTPSESSIONID=" + id).body(), id + " 6");
}

TEST_F(HttpServerTest, SessionsExpireByTheInjectedClock) {
  std::atomic<int64_t> minutes{0};
  // A separate server with an injected clock, so the test moves time by setting `minutes` instead
  // of waiting.
  THttpServer clocked([&] { return THttpSession::TimePoint{} + std::chrono::minutes(minutes.load()); });
  clocked.start(settings, [](THttpRequest& req, THttpResponse& res) { res.body = req.session->id(); });
  uint16_t port = clocked.ports().at(0);
  std::string id = sessionCookie(TClient(port).get("/"));
  // Each successful access resets the idle time, so 58 minutes still works: it is only 29 after
  // the access at 29. At 88, 30 minutes have passed since the last access, and the session is
  // expected to be gone and replaced.
  minutes = 29;
  EXPECT_EQ(TClient(port).get("/", "IDHTTPSESSIONID=" + id).body(), id);
  minutes = 58;
  EXPECT_EQ(TClient(port).get("/", "IDHTTPSESSIONID=" + id).body(), id);
  minutes = 88;
  Response r = TClient(port).get("/", "IDHTTPSESSIONID=" + id);
  EXPECT_NE(sessionCookie(r), "");
  EXPECT_NE(r.body(), id);
}

TEST_F(HttpServerTest, RenewedSessionGetsANewCookieAndKeepsItsContent) {
  handler = [](THttpRequest& req, THttpResponse& res) {
    std::lock_guard g(req.session->lock);
    if (req.document == "/renew") {
      req.session->content.setValue("uid", "anna");
      // Renewing keeps the content set just before, under the same lock.
      req.renewSession();
    }
    res.body = req.session->content.value("uid") + "|" + req.cookie("IDHTTPSESSIONID");
  };
  uint16_t port = start();
  std::string oldId = sessionCookie(TClient(port).get("/"));
  Response renewed = TClient(port).get("/renew", "IDHTTPSESSIONID=" + oldId);
  std::string newId = sessionCookie(renewed);
  ASSERT_EQ(newId.size(), kSessionIdLength);
  EXPECT_NE(newId, oldId);
  EXPECT_EQ(renewed.body(), "anna|" + newId);  // the request itself sees the new cookie

  Response again = TClient(port).get("/", "IDHTTPSESSIONID=" + newId);
  EXPECT_EQ(sessionCookie(again), "");
  EXPECT_EQ(again.body(), "anna|" + newId);

  // The old id is no longer in the store, so a fresh, empty session is created. req.cookie still
  // returns the id the client sent.
  Response stale = TClient(port).get("/", "IDHTTPSESSIONID=" + oldId);
  EXPECT_NE(sessionCookie(stale), "");
  EXPECT_EQ(stale.body(), "|" + oldId);
}

TEST_F(HttpServerTest, ConcurrentRequestsOfOneSessionShareItUnderItsLock) {
  // The yield between read and write widens the window for a lost update, so only the lock keeps
  // the count exact.
  handler = [](THttpRequest& req, THttpResponse& res) {
    std::lock_guard g(req.session->lock);
    int n = std::atoi(req.session->content.value("n").c_str());
    std::this_thread::yield();
    req.session->content.setValue("n", std::to_string(n + 1));
    res.body = req.session->id();
  };
  uint16_t port = start();
  std::string id = sessionCookie(TClient(port).get("/"));
  std::vector<std::future<int>> clients;
  // Six clients each send 10 requests on their own connection, 60 in total. Together with the
  // first request that makes 61. size() of 1 shows that no request created a second session.
  for (int t = 0; t < 6; ++t)
    clients.push_back(std::async(std::launch::async, [&] {
      TClient client(port);
      int same = 0;
      for (int i = 0; i < 10; ++i) same += client.get("/", "IDHTTPSESSIONID=" + id).body() == id;
      return same;
    }));
  for (auto& c : clients) EXPECT_EQ(c.get(), 10);
  auto s = server.sessions().find(id, "127.0.0.1");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->content.value("n"), "61");
  EXPECT_EQ(server.sessions().size(), 1u);
}

// Lets a test hold handlers inside their call until it opens the gate.
struct TGate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int inside = 0;
  // Counts the caller in, wakes waitInside, then blocks until release(). Once opened the gate
  // stays open, so later callers pass straight through.
  void pass() {
    std::unique_lock l(m);
    ++inside;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  }
  // Returns once at least n callers have entered pass(), which proves that many handlers are
  // running.
  void waitInside(int n) {
    std::unique_lock l(m);
    cv.wait(l, [&] { return inside >= n; });
  }
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
};

// Answers with the document; "/wait" first waits at the gate.
THttpHandler gatedEcho(TGate& gate) {
  // The gate is captured by reference, so it must stay alive as long as the server can call the
  // handler.
  return [&gate](THttpRequest& req, THttpResponse& res) {
    if (req.document == "/wait") gate.pass();
    res.body = req.document;
  };
}

TEST_F(HttpServerTest, WaitingHandlerHoldsOnlyItsOwnThread) {
  // With two threads, one stays held in /wait while the other answers /quick. A server that
  // blocked all its threads on one handler would hang here until the client guard fired.
  settings.threads = 2;
  TGate gate;
  handler = gatedEcho(gate);
  uint16_t port = start();
  auto waiting = std::async(std::launch::async, [&] { return TClient(port).get("/wait").body(); });
  gate.waitInside(1);
  EXPECT_EQ(TClient(port).get("/quick").body(), "/quick");
  gate.release();
  EXPECT_EQ(waiting.get(), "/wait");
}

TEST_F(HttpServerTest, RequestsQueueWhenEveryThreadWaits) {
  // With a single thread held at the gate, /later can only be served after release(). Both answers
  // must still arrive.
  settings.threads = 1;
  TGate gate;
  handler = gatedEcho(gate);
  uint16_t port = start();
  auto waiting = std::async(std::launch::async, [&] { return TClient(port).get("/wait").body(); });
  gate.waitInside(1);
  auto queued = std::async(std::launch::async, [&] { return TClient(port).get("/later").body(); });
  gate.release();
  EXPECT_EQ(waiting.get(), "/wait");
  EXPECT_EQ(queued.get(), "/later");
}

TEST_F(HttpServerTest, StopWaitsForABlockedHandler) {
  TGate gate;
  std::atomic<bool> handlerDone{false};
  handler = [&](THttpRequest&, THttpResponse&) {
    gate.pass();
    handlerDone = true;
  };
  uint16_t port = start();
  auto client = std::async(std::launch::async, [&] {
    try {
      TClient(port).get("/");
    } catch (const std::exception&) {
      // The connection is closed by the stop; the answer is not the point here.
    }
  });
  gate.waitInside(1);
  // stop() runs on its own thread so the test can see it is still blocked 200 ms later, while the
  // handler waits at the gate.
  auto stopped = std::async(std::launch::async, [&] {
    server.stop();
    return handlerDone.load();
  });
  EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);
  gate.release();
  EXPECT_TRUE(stopped.get());  // stop returned only after the handler had finished
  EXPECT_FALSE(server.active());
  client.get();
}

TEST_F(HttpServerTest, StopClosesIdleConnectionsAndRestartWorks) {
  uint16_t port = start();
  TClient idle(port);
  ASSERT_EQ(idle.get("/").result_int(), 200u);
  EXPECT_TRUE(server.active());
  // After stop(), ports() is empty, open idle connections are closed, and the old port refuses
  // connections.
  EXPECT_FALSE(server.stop());
  EXPECT_FALSE(server.active());
  EXPECT_TRUE(server.ports().empty());
  beast::error_code ec = idle.readToEnd();
  EXPECT_TRUE(closedByServer(ec))
      << ec.message();
  EXPECT_THROW(TClient{port}, boost::system::system_error);

  // The old port is requested explicitly and a second one is left to the system. ports() must list
  // them in listen order.
  settings.listen = {{port, false}, {0, false}};
  ASSERT_TRUE(server.start(settings, handler));
  ASSERT_EQ(server.ports().size(), 2u);
  EXPECT_EQ(server.ports()[0], port);
  for (uint16_t p : server.ports()) EXPECT_EQ(TClient(p).get("/").result_int(), 200u);
}

TEST_F(HttpServerTest, ConnectionsOverTheMaximumAreClosed) {
  // Connections a and b stay open through keep-alive and fill the maximum. The third is accepted
  // by TCP, then closed by the server without an answer.
  settings.maxConnections = 2;
  uint16_t port = start();
  TClient a(port), b(port);
  ASSERT_EQ(a.get("/").result_int(), 200u);
  ASSERT_EQ(b.get("/").result_int(), 200u);
  TClient c(port);
  beast::error_code ec = c.readToEnd();
  EXPECT_TRUE(closedByServer(ec))
      << ec.message();
}

TEST_F(HttpServerTest, StartFailsOnAPortInUse) {
  uint16_t port = start();
  THttpServer second;
  // The free port 0 is listed before the busy one, so start must fail on the second entry. The
  // error names the busy port, and the second server must be left inactive.
  settings.listen = {{0, false}, {port, false}};
  try {
    second.start(settings, handler);
    FAIL() << "started twice on one port";
  } catch (const std::system_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Port " + std::to_string(port) + ": ", 0), 0u)
        << e.what();
    EXPECT_EQ(e.code(), std::errc::address_in_use);
  }
  EXPECT_FALSE(second.active());
  EXPECT_EQ(TClient(port).get("/").result_int(), 200u);  // the first server is untouched
}

TEST_F(HttpServerTest, StartFailsWithoutPortOrHandler) {
  THttpSettings none = settings;
  // Empty listen and a null handler must each throw before anything starts.
  none.listen.clear();
  EXPECT_THROW(server.start(none, handler), std::runtime_error);
  EXPECT_THROW(server.start(settings, nullptr), std::runtime_error);
  EXPECT_FALSE(server.active());
}

class HttpsServerTest : public HttpServerTest {
 protected:
  HttpsServerTest() {
    // The TLS listener comes first, so ports()[0] is the TLS port and ports()[1] the plain one.
    settings.listen = {{0, true}, {0, false}};
    settings.tls.keyFile = tlsFiles().key;
    settings.tls.certFile = tlsFiles().cert;
  }

  // A client that offers exactly the TLS versions from..to.
  static ssl::context clientContext(int from, int to) {
    ssl::context ctx(ssl::context::tls_client);
    // Verification is off because the certificate is self-signed. Security level 0 lets this
    // OpenSSL client offer TLS 1.0 and 1.1 at all, so a refusal in OldTlsVersionsAreRefused comes
    // from the server.
    ctx.set_verify_mode(ssl::verify_none);
    SSL_CTX_set_security_level(ctx.native_handle(), 0);
    SSL_CTX_set_cipher_list(ctx.native_handle(), "DEFAULT@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(ctx.native_handle(), from);
    SSL_CTX_set_max_proto_version(ctx.native_handle(), to);
    return ctx;
  }
};

TEST_F(HttpsServerTest, HttpsAndHttpSideBySide) {
  start();
  uint16_t tlsPort = server.ports()[0], plainPort = server.ports()[1];
  // Replaced after start; this still takes effect because the fixture's lambda reads `handler` on
  // each call.
  handler = [](THttpRequest& req, THttpResponse& res) {
    res.body = std::string(req.tls ? "tls " : "plain ") + std::to_string(req.localPort);
  };
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    ssl::context ctx = clientContext(version, version);
    TClient client(tlsPort, &ctx);
    std::string whole;
    Response r = client.get("/");
    EXPECT_EQ(r.body(), "tls " + std::to_string(tlsPort));
    sessionCookie(r, &whole);
    // The session cookie gets the Secure attribute only over TLS; the plain port's cookie must
    // lack it.
    EXPECT_NE(whole.find("; Secure"), std::string::npos) << whole;
    EXPECT_EQ(client.get("/").result_int(), 200u);  // keep-alive over TLS
  }
  Response plain = TClient(plainPort).get("/");
  EXPECT_EQ(plain.body(), "plain " + std::to_string(plainPort));
  std::string whole;
  sessionCookie(plain, &whole);
  EXPECT_EQ(whole.find("Secure"), std::string::npos) << whole;
}

TEST_F(HttpsServerTest, OldTlsVersionsAreRefused) {
  start();
  for (int version : {TLS1_VERSION, TLS1_1_VERSION}) {
    ssl::context ctx = clientContext(version, version);
    try {
      TClient client(server.ports()[0], &ctx);
      ADD_FAILURE() << "handshake succeeded with version " << version;
    } catch (const boost::system::system_error& e) {
      // The server's alert, not a client that could not offer the version.
      EXPECT_NE(std::string(e.what()).find("protocol version"), std::string::npos) << e.what();
    }
  }
}

TEST_F(HttpsServerTest, EncryptedKeyNeedsItsPassword) {
  settings.tls.keyFile = tlsFiles().encryptedKey;
  // The password callback decrypts the key made with "geheim". A wrong password or no callback
  // must make start throw and leave the server inactive.
  settings.tls.password = [] { return std::string("geheim"); };
  uint16_t port = start();
  ssl::context ctx = clientContext(TLS1_2_VERSION, TLS1_3_VERSION);
  EXPECT_EQ(TClient(port, &ctx).get("/").result_int(), 200u);

  server.stop();
  settings.tls.password = [] { return std::string("falsch"); };
  EXPECT_THROW(server.start(settings, handler), std::runtime_error);
  settings.tls.password = nullptr;
  EXPECT_THROW(server.start(settings, handler), std::runtime_error);
  EXPECT_FALSE(server.active());
}

TEST_F(HttpsServerTest, StartFailsOnMissingOrBadKeyFiles) {
  fs::path garbage = testDir() / "garbage.pem";
  std::ofstream(garbage) << "no key here\n";
  std::string missing = (testDir() / "nokey.pem").string();
  struct Case {
    std::string key, cert, chain;
    std::string message;
  } cases[] = {
      {missing, tlsFiles().cert, "", "TLS key file " + missing + ": file not found"},
      {tlsFiles().key, missing, "", "TLS certificate file " + missing + ": file not found"},
      {tlsFiles().key, tlsFiles().cert, missing, "TLS chain file " + missing + ": file not found"},
      {garbage.string(), tlsFiles().cert, "", "TLS key file " + garbage.string() + ": "},
      {tlsFiles().key, garbage.string(), "", "TLS certificate file " + garbage.string() + ": "},
      {tlsFiles().key, tlsFiles().cert, garbage.string(),
       "TLS chain file " + garbage.string() + ": holds no certificate"},
      {"", tlsFiles().cert, "", "TLS key file not set"},
  };
  for (const auto& c : cases) {
    // Aggregate order is key file, certificate file, chain file, then password, as the case fields
    // show. The key and certificate messages for the garbage file are checked only up to the ": "
    // prefix, since the rest comes from the TLS library.
    settings.tls = {c.key, c.cert, c.chain, {}};
    try {
      server.start(settings, handler);
      ADD_FAILURE() << "started with " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_FALSE(server.active());
  }
  // A chain file that holds a certificate is taken.
  settings.tls = {tlsFiles().key, tlsFiles().cert, tlsFiles().cert, {}};
  // The certificate file doubles as a chain file, which the server must accept.
  EXPECT_TRUE(server.start(settings, handler));
}

}  // namespace
}  // namespace quorvel
