// Large request bodies go to a temporary file that lives as long as the request.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/http/httpserver.h"

namespace quorvel {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;

// What the handler saw of one request.
struct TSeen {
  std::string body, bodyFile, streamed, formText;
  bool fileExisted = false;
};

class HttpSpoolTest : public ::testing::Test {
 protected:
  // Each test gets its own spool folder. mkdtemp replaces the trailing XXXXXX in place, which is
  // why it receives tmpl.data().
  HttpSpoolTest() {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-spool-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    folder = tmpl;
    settings.bindAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port, which is read back from server.ports() once the
    // server has started.
    settings.listen = {{0, false}};
    settings.threads = 2;
    // Bodies up to 100 bytes stay in memory; larger ones are spooled to files in `folder`.
    settings.spoolThreshold = 100;
    settings.spoolFolder = folder;
    // The handler runs on a server thread, so it copies what it saw into `seen` under `m`. It
    // checks the spool file while the request is still open, because the file is gone afterwards.
    server.start(settings, [this](THttpRequest& req, THttpResponse& res) {
      TSeen s;
      s.body = req.body;
      s.bodyFile = req.bodyFile;
      s.formText = req.formText;
      std::error_code ec;
      s.fileExisted = !req.bodyFile.empty() && fs::is_regular_file(req.bodyFile, ec);
      if (auto in = req.bodyStream())
        s.streamed.assign(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
      std::lock_guard<std::mutex> lk(m);
      seen = s;
      res.body = "ok";
    });
    port = server.ports().at(0);
  }
  ~HttpSpoolTest() override {
    // The server is stopped before the folder is removed; errors from remove_all land in ec and
    // are ignored.
    server.stop();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // POSTs body and returns the status; chunked sends it without a length.
  int post(const std::string& body, const std::string& type, bool chunked = false) {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(20));
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req{http::verb::post, "/up", 11};
    req.set(http::field::host, "localhost");
    req.set(http::field::content_type, type);
    req.body() = body;
    // A chunked request carries no Content-Length, so the server only learns the body's size while
    // reading it.
    if (chunked)
      req.chunked(true);
    else
      req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(stream, buf, res);
    return static_cast<int>(res.result_int());
  }

  TSeen last() {
    std::lock_guard<std::mutex> lk(m);
    return seen;
  }

  bool folderEmpty() const { return fs::is_empty(folder); }

  std::string folder;
  THttpSettings settings;
  THttpServer server;
  uint16_t port = 0;
  std::mutex m;
  TSeen seen;
};

TEST_F(HttpSpoolTest, SmallBodyStaysInMemory) {
  // Exactly 100 bytes, the threshold itself, still counts as small.
  const std::string body(100, 'a');
  ASSERT_EQ(post(body, "application/octet-stream"), 200);
  const TSeen s = last();
  EXPECT_EQ(s.body, body);
  EXPECT_EQ(s.bodyFile, "");
  EXPECT_EQ(s.streamed, body);
  EXPECT_TRUE(folderEmpty());
}

TEST_F(HttpSpoolTest, LargeBodyIsAFileDuringTheRequestOnly) {
  struct Case {
    bool chunked;  // without a length the switch happens while reading
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    std::string body;
    // 5000 bytes cycling through the values 0 to 250, including NUL, so the body must come back
    // byte for byte from the file.
    for (int i = 0; i < 5000; ++i) body += static_cast<char>(i % 251);
    ASSERT_EQ(post(body, "multipart/form-data; boundary=x", c.chunked), 200);
    const TSeen s = last();
    EXPECT_EQ(s.body, "") << c.chunked;
    ASSERT_NE(s.bodyFile, "") << c.chunked;
    EXPECT_EQ(fs::path(s.bodyFile).parent_path(), fs::path(folder));
    EXPECT_TRUE(s.fileExisted);
    EXPECT_EQ(s.streamed, body) << c.chunked;
    // After the response the spool file has been deleted.
    EXPECT_FALSE(fs::exists(s.bodyFile)) << c.chunked;
    EXPECT_TRUE(folderEmpty());
  }
}

TEST_F(HttpSpoolTest, LargeUrlEncodedFormStaysInMemory) {
  // 502 bytes is above the threshold, but a URL-encoded form is kept in memory as formText.
  const std::string body = "a=" + std::string(500, 'x');
  ASSERT_EQ(post(body, "application/x-www-form-urlencoded"), 200);
  const TSeen s = last();
  EXPECT_EQ(s.bodyFile, "");
  EXPECT_EQ(s.formText, body);
}

TEST_F(HttpSpoolTest, ClientLeavingMidBodyLeavesNoFile) {
  {
    net::io_context io;
    tcp::socket sock(io);
    sock.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    // The header announces 5000 bytes, but only 2000 are sent, which leaves the server waiting
    // partway through a spooled body.
    const std::string head =
        "POST /up HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
        "Content-Length: 5000\r\n\r\n" + std::string(2000, 'x');
    net::write(sock, net::buffer(head));
    // Wait until the server has begun to spool, then leave.
    for (int i = 0; i < 500 && folderEmpty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The socket is closed when this block ends. The loop below then gives the server up to 5
    // seconds (500 × 10 ms) to delete the partial file.
    EXPECT_FALSE(folderEmpty());
  }
  for (int i = 0; i < 500 && !folderEmpty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(folderEmpty());
}

TEST(HttpRequestBody, StreamOverMemoryOrFileOrNothing) {
  THttpRequest req;
  EXPECT_EQ(req.bodyStream(), nullptr);
  // Built with an explicit length so the embedded NUL is kept and the stream must pass all 3
  // bytes.
  req.body = std::string("a\0b", 3);
  auto mem = req.bodyStream();
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*mem), {}), req.body);
  req.body.clear();
  // With no memory body and a path that cannot be opened, no stream is returned.
  req.bodyFile = "/nonexistent/quorvel-body";
  EXPECT_EQ(req.bodyStream(), nullptr);  // a missing file is no body
}

}  // namespace
}  // namespace quorvel
