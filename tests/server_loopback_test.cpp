// The application behind the real HTTP server on loopback, and the brevilander program itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/schema.h"
#include "app/webunit1.h"
#include "platform/http/test_client.h"
#include "server/test_support.h"
#include "server/websrv1.h"
#include "tableedit/WebDb1.h"
#include "util/folders.h"

// The test process's environment is handed to the spawned server, so it sees whatever setenv left
// in place.
extern char** environ;

namespace quorvel::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using namespace std::chrono_literals;
using Response = http::response<http::string_body>;

// One request on a fresh connection.
Response fetch(uint16_t port, http::verb method, const std::string& target,
               const std::string& cookie = "", const std::string& form = "") {
  // The version value 11 means HTTP/1.1.
  http::request<http::string_body> req{method, target, 11};
  if (!cookie.empty()) req.set(http::field::cookie, cookie);
  if (method == http::verb::post) {
    req.set(http::field::content_type, "application/x-www-form-urlencoded");
    req.body() = form;
  }
  return test::fetchOnce(port, std::move(req));
}

// "IDHTTPSESSIONID=..." from the response's Set-Cookie header, empty without one.
std::string sessionCookie(const Response& res) {
  // With no Set-Cookie header this is an empty string, so substr returns empty; otherwise the
  // cookie attributes after the first ';' are cut off.
  const std::string c(res[http::field::set_cookie]);
  return c.substr(0, c.find(';'));
}

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

uint16_t freePort() {
  net::io_context ioc;
  // Binding port 0 lets the system choose. The acceptor closes when the function returns, which
  // frees the port for the server to bind.
  tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

TEST(Loopback, ABrowserLogsInThroughTheRealServer) {
  TTempDir dir;
  TGlobalsGuard globals;
  // AppPath is restored after the block, once the server objects are destroyed, so later tests see
  // the earlier value.
  const std::string savedApp = AppPath;
  AppPath = dir.path();
  LogPath = dir / "log/";
  HtmlPath = dir / "html";
  // The admin password given here is the one the login post below sends.
  initDatabase(dir / "brenvolaxis.db", "secret");
  {
    TWebSrv ws;
    TWebDb wd;
    TWebUnit wu(ws, wd);
    ASSERT_TRUE(wu.Start());  // no Port setting: the system picks a free port
    const uint16_t port = ws.HttpServer.ports().at(0);

    Response r = fetch(port, http::verb::get, "/");
    EXPECT_EQ(r.result_int(), 200);
    EXPECT_TRUE(contains(r.body(), "name=\"btLogin\""));
    // Sending this cookie with later requests is what carries the login state; the stylesheet
    // request does without it.
    const std::string cookie = sessionCookie(r);
    ASSERT_FALSE(cookie.empty());

    r = fetch(port, http::verb::post, "/login/", cookie, "Uid=admin&Pw=secret&btLogin=Anmelden");
    EXPECT_TRUE(contains(r.body(), "Angemeldet: admin")) << r.body();
    r = fetch(port, http::verb::get, "/", cookie);
    EXPECT_TRUE(contains(r.body(), "<h1>Buchung (admin)</h1>"));
    EXPECT_TRUE(contains(r.body(), "Logout [admin]"));

    r = fetch(port, http::verb::get, "/style.css");
    EXPECT_EQ(r.result_int(), 200);
    EXPECT_TRUE(contains(std::string(r[http::field::content_type]), "text/css"));

    r = fetch(port, http::verb::get, "/logout/", cookie);
    EXPECT_TRUE(contains(r.body(), "Abgemeldet"));
    // After logout the same cookie brings back the login form.
    r = fetch(port, http::verb::get, "/", cookie);
    EXPECT_TRUE(contains(r.body(), "name=\"btLogin\""));
    wu.Stop();
  }
  AppPath = savedApp;
}

// ---- the program ------------------------------------------------------------------------------

// Runs brevilander with args and the extra environment; returns the exit code and the output.
int runProgram(const std::vector<std::string>& args, std::string& out) {
  std::string cmd = BREVILANDER_PATH;
  // Each argument is wrapped in single quotes for the shell that popen runs; 2>&1 merges error
  // output into out.
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  out.clear();
  while (fgets(buf, sizeof buf, p)) out += buf;
  const int status = pclose(p);
  // -1 stands for both a failed popen and a child that did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, OptionsAndTheDatabaseCreation) {
  TTempDir dir;
  std::string out;
  EXPECT_EQ(runProgram({"--bogus"}, out), 2);
  EXPECT_TRUE(contains(out, "unknown option '--bogus'"));
  EXPECT_EQ(runProgram({"/install"}, out), 1);
  EXPECT_TRUE(contains(out, "not available yet"));

  setenv("QUORVEL_ADMIN_PASSWORD", "", 1);  // drawn at random and printed once
  EXPECT_EQ(runProgram({"--home", dir.path(), "--init-db"}, out), 0);
  EXPECT_TRUE(contains(out, "Administrator: admin, password: ")) << out;
  EXPECT_TRUE(std::filesystem::exists(dir / "brenvolaxis.db"));
  // The timestamp proves that a second --init-db leaves the existing file untouched.
  const auto before = std::filesystem::last_write_time(dir / "brenvolaxis.db");
  EXPECT_EQ(runProgram({"--home", dir.path(), "--init-db"}, out), 0);
  EXPECT_TRUE(contains(out, "exists already")) << out;
  EXPECT_FALSE(contains(out, "password:"));
  EXPECT_EQ(std::filesystem::last_write_time(dir / "brenvolaxis.db"), before);
  // setenv changes this process's environment, which popen children inherit, so the variable is
  // removed before the next test.
  unsetenv("QUORVEL_ADMIN_PASSWORD");
}

TEST(Program, ServesUntilSigterm) {
  TTempDir dir;
  const uint16_t port = freePort();
  // The ini file fixes the server on the port found by freePort, so the test knows where to
  // connect.
  TTempDir::write(dir / "quorvel.ini", "[Quorvel]\nPort=" + std::to_string(port) + "\n");
  setenv("QUORVEL_ADMIN_PASSWORD", "pw-from-env", 1);
  std::string out;
  ASSERT_EQ(runProgram({"--home", dir.path(), "--init-db"}, out), 0) << out;
  unsetenv("QUORVEL_ADMIN_PASSWORD");

  const std::string home = dir.path();
  // argv points into the strings held by args, which must outlive posix_spawn; the nullptr ends
  // the list.
  std::vector<std::string> args = {BREVILANDER_PATH, "--home", home};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, BREVILANDER_PATH, nullptr, nullptr, argv.data(), environ), 0);

  Response r;
  bool up = false;
  // fetch throws while nothing listens on the port, so it is retried every 100 ms.
  for (int i = 0; i < 200 && !up; ++i) {  // up to 20 s for a sanitizer build to start
    try {
      r = fetch(port, http::verb::post, "/login/", "", "Uid=admin&Pw=pw-from-env");
      up = true;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(100ms);
    }
  }
  EXPECT_TRUE(up);
  EXPECT_TRUE(contains(r.body(), "Angemeldet: admin")) << r.body();

  // SIGTERM must make the server exit normally with code 0; waitpid also reaps the child.
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorvel::test
