// Delivery and uploads through the real HTTP component on loopback.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <filesystem>
#include <mutex>

#include "platform/http/test_client.h"
#include "server/test_support.h"
#include "server/websrv1.h"
#include "util/files.h"

namespace quorvel {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace fs = std::filesystem;
using tcp = net::ip::tcp;
using test::TGlobalsGuard;
using test::TLogCapture;
using test::TTempDir;

// One request on a fresh connection to 127.0.0.1:port.
http::response<http::string_body> fetch(int port, http::request<http::string_body> req) {
  return test::fetchOnce(static_cast<uint16_t>(port), std::move(req));
}

http::request<http::string_body> get(const std::string& target) {
  return {http::verb::get, target, 11};
}

// Binding to port 0 lets the system choose an unused port; the acceptor closes when it goes out of
// scope, leaving the port for the server to bind in start.
int freePort() {
  net::io_context io;
  tcp::acceptor acc(io, tcp::endpoint(tcp::v4(), 0));
  return acc.local_endpoint().port();
}

// A server whose handler delivers documents with an extension and saves uploads posted to
// /up/ into the folder up beside the content folder.
class DeliveryLoopbackTest : public ::testing::Test {
 protected:
  DeliveryLoopbackTest() {
    HtmlPath = dir / "html";
    HttpPort = freePort();
    SslPort = 0;
    fs::create_directories(dir / "up");
    fs::create_directories(dir / "spool");
    ws.HttpSettings.threads = 2;
    // Request bodies over 4096 bytes are spooled into the spool folder; the upload test sends one
    // body below and one above this size.
    ws.HttpSettings.spoolThreshold = 4096;
    ws.HttpSettings.spoolFolder = dir / "spool";
  }
  // Stopping the server first means the handler, which captures this, is shut down before the
  // fixture's members are destroyed.
  ~DeliveryLoopbackTest() override { ws.Stop(); }

  void start() {
    // The handler runs on the server's threads, not the test thread, so what it observes is stored
    // under m for the test to read after fetch returns.
    ASSERT_TRUE(ws.Start([this](TWebRes& wr) {
      if (wr.Req.method == "POST") {
        {
          std::lock_guard<std::mutex> lk(m);
          bodyFile = wr.Req.bodyFile;
          std::error_code ec;
          // The spool file is checked inside the handler because once the request ends the file is
          // gone, as the upload test expects.
          spooledDuringRequest = !bodyFile.empty() && fs::is_regular_file(bodyFile, ec);
        }
        wr.FilePath = dir.path();
        // With FilePath set to the temporary folder, uploads land in its up folder, and Msg then
        // starts with "[uploaded]:" and the saved names, as the upload reply shows.
        wr.SaveUploads("up", "");
        wr.SendContent(wr.Msg + "a=" + wr.rVar("a", "", "p"));
      } else if (!wr.ext.empty()) {
        // A path with an extension is delivered from the content folder or the built-in resources;
        // paths without one get 404.
        wr.sendFileRes("");
      } else {
        wr.notFound();
      }
      return std::string();
    }));
  }

  TGlobalsGuard globals;
  TTempDir dir;
  TLogCapture log{TLogCapture::TTap::Hook};
  TWebSrv ws;
  std::mutex m;
  std::string bodyFile;
  bool spooledDuringRequest = false;
};

TEST_F(DeliveryLoopbackTest, FilesAndResourcesWithTheirValidators) {
  std::string big;
  // 300000 bytes of a repeating alphabet make a large body that must arrive intact byte for byte.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 26);
  TTempDir::write(dir / "html/static.txt", big);
  start();

  auto file = fetch(HttpPort, get("/static.txt"));
  EXPECT_EQ(file.result_int(), 200u);
  EXPECT_EQ(file.body(), big);
  EXPECT_EQ(file[http::field::content_type], "text/plain");
  EXPECT_EQ(file["Content-Disposition"], "filename=\"static.txt\"");
  const std::string modified(file[http::field::last_modified]);
  ASSERT_FALSE(modified.empty());
  auto again = get("/static.txt");
  // Sending the Last-Modified value back as If-Modified-Since must give 304 with an empty body.
  again.set(http::field::if_modified_since, modified);
  auto cached = fetch(HttpPort, again);
  EXPECT_EQ(cached.result_int(), 304u);
  EXPECT_EQ(cached.body(), "");

  // style.css is never written into the content folder, so it comes from the resource STYLE_CSS
  // and is validated by ETag instead.
  auto res = fetch(HttpPort, get("/style.css"));
  EXPECT_EQ(res.result_int(), 200u);
  EXPECT_EQ(res.body(), rRes("STYLE_CSS"));
  EXPECT_EQ(res[http::field::content_type], "text/css");
  const std::string tag(res[http::field::etag]);
  ASSERT_FALSE(tag.empty());
  auto tagged = get("/style.css");
  tagged.set(http::field::if_none_match, tag);
  EXPECT_EQ(fetch(HttpPort, tagged).result_int(), 304u);

  auto head = fetch(HttpPort, http::request<http::string_body>{http::verb::head, "/style.css", 11});
  EXPECT_EQ(head.result_int(), 200u);
  EXPECT_EQ(head[http::field::content_length], std::to_string(rRes("STYLE_CSS").size()));

  auto missing = fetch(HttpPort, get("/nothing.png"));
  EXPECT_EQ(missing.result_int(), 404u);
  EXPECT_EQ(missing.body(), "Not Found");
  // A path climbing out of the content folder gets 404 like a missing file.
  auto outside = fetch(HttpPort, get("/../quorvel.ini"));
  EXPECT_EQ(outside.result_int(), 404u);
}

// Field a holds "a+b%41", which the reply shows unchanged, so multipart values are not
// URL-decoded; the file name carries a Windows path, of which only photo.jpg is saved.
std::string uploadBody(const std::string& fileData) {
  return "--B0undary\r\n"
         "Content-Disposition: form-data; name=\"a\"\r\n\r\n"
         "a+b%41\r\n"
         "--B0undary\r\n"
         "Content-Disposition: form-data; name=\"f\"; filename=\"C:\\docs\\photo.jpg\"\r\n"
         "Content-Type: image/jpeg\r\n\r\n" +
         fileData + "\r\n--B0undary--\r\n";
}

TEST_F(DeliveryLoopbackTest, UploadsInMemoryAndSpooled) {
  start();
  struct Case {
    size_t size;
    bool spooled;  // larger than the threshold of 4096 bytes
  } cases[] = {{1000, false}, {200000, true}};
  for (const Case& c : cases) {
    // The up folder is emptied first so each case reads only its own upload.
    for (const auto& e : fs::directory_iterator(dir / "up")) fs::remove(e.path());
    std::string data;
    // Since 7 and 256 share no factor, i * 7 % 256 runs through every byte value, zeros and CR LF
    // included, so binary data must pass unchanged.
    for (size_t i = 0; i < c.size; ++i) data += static_cast<char>(i * 7 % 256);
    http::request<http::string_body> req{http::verb::post, "/up/", 11};
    req.set(http::field::content_type, "multipart/form-data; boundary=B0undary");
    req.body() = uploadBody(data);
    auto r = fetch(HttpPort, req);
    EXPECT_EQ(r.result_int(), 200u) << c.size;
    EXPECT_EQ(r.body(), "[uploaded]:<br>photo.jpg<br>a=a+b%41") << c.size;
    EXPECT_EQ(TTempDir::read(dir / "up/photo.jpg"), data) << c.size;
    std::lock_guard<std::mutex> lk(m);
    // A body file exists only for the 200000-byte body, which is over the 4096-byte threshold.
    EXPECT_EQ(!bodyFile.empty(), c.spooled) << c.size;
    EXPECT_EQ(spooledDuringRequest, c.spooled) << c.size;
    if (c.spooled) {
      EXPECT_FALSE(fs::exists(bodyFile)) << "removed when the request ended";
    }
    // The spool folder is empty after each case, whether or not the body was spooled.
    EXPECT_TRUE(fs::is_empty(dir / "spool")) << c.size;
  }
}

}  // namespace
}  // namespace quorvel
