/*
 * Provides the process-wide logging path and the HTTP server module. Log lines go through the
 * logLine hook to writeLogLine, which hands them to the logList sink when one is set and otherwise
 * appends them to a daily file under LogPath. TWebSrv::Start builds the listeners and TLS settings
 * from HttpPort, SslPort and Config, then starts the HTTP component with a callback that rejects
 * unsupported methods and passes the rest to HttpServerCommandGet. That method builds a TWebRes
 * per request and tries, in order, automatic delivery, the handler HttpCom and the template text.
 * chkIp keeps per-address failure counts in IpList under ipLock_, and each successful Start
 * empties that list.
 */
#include "server/websrv1.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "server/webtext.h"
#include "util/cp1252.h"
#include "util/dateformat.h"
#include "util/files.h"
#include "util/folders.h"
#include "util/inifile.h"
#include "util/numbers.h"
#include "util/program.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Keeps the trailing '/', so appending "log/" gives a folder path; a program path without '/'
// yields empty text, which makes the defaults relative paths such as "log/".
std::string programFolder() {
  std::string f = programFile();
  size_t p = f.rfind('/');
  return p == std::string::npos ? std::string() : f.substr(0, p + 1);
}

std::mutex logMutex;  // serialises writeLogLine

// Date and time in the locale's short date and long time format.
std::string stampText(TDateTime t) { return dateText(t) + " " + timeText(t); }

}  // namespace

// ---- log hook -------------------------------------------------------------------------------

TLogHook::TLogHook(Proc p) {
  // An empty procedure leaves proc_ null, so operator bool reports false and calls do nothing.
  if (p) proc_ = std::make_shared<const Proc>(std::move(p));
}

TLogHook& TLogHook::operator=(Proc p) {
  // The new procedure is built before the lock is taken, so only the pointer swap happens under
  // mutex_; a call already running holds its own shared_ptr and keeps the old procedure alive
  // until it returns.
  std::shared_ptr<const Proc> np;
  if (p) np = std::make_shared<const Proc>(std::move(p));
  std::lock_guard<std::mutex> lk(mutex_);
  proc_ = std::move(np);
  return *this;
}

void TLogHook::operator()(const std::string& line) const {
  // The pointer is copied under the lock and called after the lock is released, so the procedure
  // may log, replace this hook or be replaced by another thread without deadlocking on mutex_.
  std::shared_ptr<const Proc> p;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    p = proc_;
  }
  if (p) (*p)(line);
}

TLogHook::operator bool() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return proc_ != nullptr;
}

// ---- globals --------------------------------------------------------------------------------

int32_t HttpPort = 8080;
int32_t SslPort = 0;
// Namespace-scope initialisers run from programFile at static initialisation; setupServerPaths
// later recomputes both paths from AppPath.
std::string LogPath = programFolder() + "log/";
std::string HtmlPath = programFolder() + "html";
// With logList empty, every line reaching logLine ends up in the daily file.
TLogHook logLine{writeLogLine};
TLogHook logList;

void setupServerPaths() {
  LogPath = AppPath + "log/";
  HtmlPath = AppPath + "html";
}

void writeLogLine(const std::string& text) {
  std::lock_guard<std::mutex> lk(logMutex);
  // logList is sampled once under logMutex, so the folder is created only when the line will
  // actually go to the file.
  const bool toList = static_cast<bool>(logList);
  if (!toList) {
    std::error_code ec;
    fs::create_directories(LogPath, ec);
  }
  std::string line = trimText(text);
  const TDateTime now = nowLocal();
  // Trimming comes first, so "  #Start" is stamped too; "#Start Webserver" becomes the date, a
  // blank, the time, a blank and "Start Webserver".
  if (!line.empty() && line[0] == '#') line = stampText(now) + " " + line.substr(1);
  if (toList) {
    logList(line);
    return;
  }
  // The name uses the yyyymmdd form of the current time, so each calendar day writes to a new
  // file.
  appendFile(line, LogPath + programBaseName() + "_" + formatDateTime("yyyymmdd", now) + ".log",
             true);
}

bool portFree(int32_t port, const std::string& host) {
  // Out-of-range ports and names that do not resolve are reported as free.
  if (port <= 0 || port > 65535) return true;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list)
    return true;
  bool inUse = false;
  for (addrinfo* a = list; a && !inUse; a = a->ai_next) {
    // A non-blocking connect either succeeds at once or returns EINPROGRESS; in the second case
    // poll waits up to 200 ms for writability, and SO_ERROR 0 means the connection was made. A
    // refusal or a timeout counts as not in use, and the loop stops at the first address that
    // connects.
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc == 0) {
      inUse = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 200) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        inUse = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
    }
    close(fd);
  }
  freeaddrinfo(list);
  return !inUse;
}

std::string md5Hex(std::string_view bytes) {
  // Empty input returns empty text without hashing.
  if (bytes.empty()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 failed");
  static const char hex[] = "0123456789abcdef";
  std::string r;
  for (unsigned int i = 0; i < len; ++i) {
    // Each digest byte becomes two digits, high nibble first: 0xA5 gives "a5", and MD5's 16 bytes
    // give 32 digits.
    r += hex[digest[i] >> 4];
    r += hex[digest[i] & 15];
  }
  return r;
}

// ---- TWebSrv --------------------------------------------------------------------------------

TWebSrv::TWebSrv() { DataModuleCreate(); }

TWebSrv::~TWebSrv() { DataModuleDestroy(); }

void TWebSrv::DataModuleCreate() {
  AutoSend = false;
  AutoExt.clear();
  Service = false;
  CharSet = "utf-8";
  Index.clear();
  Template.clear();
  HttpSettings.serverName = programBaseName();
  // The SSL paths are stored as absolute paths below AppPath as it stands at construction; Start's
  // defaults in rConf apply only when a value has been emptied.
  wConf("SSLKeyFile", AppPath + "crt/key.pem");
  wConf("SSLCrtFile", AppPath + "crt/server.pem");
  wConf("SSLRootFile", AppPath + "crt/root.pem");
}

// Destruction stops a running server.
void TWebSrv::DataModuleDestroy() { Stop(); }

TDateTime TWebSrv::now() const { return Clock ? Clock() : nowLocal(); }

bool TWebSrv::Start(THttpCom handler) {
  // Stopping first frees the ports for a restart, and clearing listen and tls keeps entries from a
  // previous run from piling up.
  Stop();
  int problems = 0;
  HttpSettings.listen.clear();
  HttpSettings.tls = THttpTls{};
  if (SslPort > 0) {
    // Key and certificate paths are expanded against AppPath, so a relative or emptied setting
    // resolves below it; the root file is used as written, and only when it exists.
    std::string key = expandPath(rConf("SSLKeyFile", "crt/key.pem"), AppPath);
    std::string crt = expandPath(rConf("SSLCrtFile", "crt/server.pem"), AppPath);
    HttpSettings.tls.keyFile = key;
    HttpSettings.tls.certFile = crt;
    std::string root = rConf("SSLRootFile", "");
    std::error_code ec;
    if (!root.empty() && fs::is_regular_file(root, ec)) HttpSettings.tls.chainFile = root;
    HttpSettings.tls.password = [this] { return SSLGetPassword(); };
    // OpenSSL is linked in, so only the key and certificate files can be missing.
    for (const std::string& f : {key, crt}) {
      if (!fs::is_regular_file(f, ec)) {
        logLine("Missing: " + f);
        ++problems;
      }
    }
  }
  if (problems > 0) return false;

  const auto httpPort = static_cast<uint16_t>(HttpPort);
  // The HTTP port always gets a listener whose TLS flag comes from HttpServerQuerySSLPort, so when
  // SslPort equals HttpPort that single listener serves HTTPS.
  HttpSettings.listen.push_back({httpPort, HttpServerQuerySSLPort(httpPort)});
  if (SslPort > 0 && SslPort != HttpPort) {
    const auto sslPort = static_cast<uint16_t>(SslPort);
    HttpSettings.listen.push_back({sslPort, HttpServerQuerySSLPort(sslPort)});
  }
  try {
    HttpServer.start(HttpSettings, [this](THttpRequest& req, THttpResponse& res) {
      // The program answers HEAD, GET and POST; the component has no other routes.
      if (req.method != "GET" && req.method != "POST" && req.method != "HEAD") {
        res.status = 501;
        res.contentType = "text/plain; charset=utf-8";
        res.body = "Not Implemented";
        return;
      }
      HttpServerCommandGet(req, res);
    });
  } catch (const std::exception& e) {
    // A failed start logs only the exception's message; no status lines follow.
    logLine(e.what());
    throw;
  }
  logLine("#Start Webserver");
  logLine("#Port: " + intText(HttpPort));
  logLine("#Local Ip: " + getIp() + ":" + intText(HttpPort));
  if (SslPort > 0) logLine("#SSL: " + intText(SslPort));
  // An empty handler keeps the previous HttpCom, so Start() restarts with the same handler.
  if (handler) HttpCom = std::move(handler);
  const bool active = Active();
  std::lock_guard<std::mutex> lk(ipLock_);
  // The ban list is emptied only after a successful start.
  IpList.clear();
  return active;
}

bool TWebSrv::Stop() {
  if (!HttpServer.active()) return false;
  HttpServer.stop();
  logLine("#Stop Webserver");
  // The result is the state after stopping, so a normal stop also returns false.
  return HttpServer.active();
}

std::string TWebSrv::rConf(std::string_view n, std::string_view v) const {
  // An absent key and an empty value both give v.
  std::string r = Config.value(n);
  return r.empty() ? std::string(v) : r;
}

void TWebSrv::wConf(std::string_view n, std::string_view v) {
  // An existing line is replaced in place, keeping the list's order; a new name is appended.
  int i = Config.indexOfName(n);
  std::string line = std::string(n) + "=" + std::string(v);
  if (i >= 0)
    Config.lines()[static_cast<size_t>(i)] = std::move(line);
  else
    Config.add(std::move(line));
}

std::string TWebSrv::Ini(std::string_view n, std::string_view v, bool w) {
  // The Ini keys are read on every call, so a changed Config takes effect on the next access.
  const std::string section = rConf("IniSection", "");
  const std::string file = rConf("IniFile", "");
  const std::string folder = rConf("IniPath", "");
  if (w) {
    wIni(section, n, Variant(std::string(v)), file, folder);
    return {};
  }
  return rIni(section, n, v, file, folder);
}

bool TWebSrv::Active() const { return HttpServer.active(); }

std::string TWebSrv::getIp() const {
  std::string r;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    // The first address accepted ends the loop; interfaces without an address, non-IPv4, down or
    // loopback ones are skipped, in the order getifaddrs lists them.
    for (ifaddrs* a = list; a && r.empty(); a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
      if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
      char buf[INET_ADDRSTRLEN];
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      if (inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) r = buf;
    }
    freeifaddrs(list);
  }
  return r.empty() ? "127.0.0.1" : r;
}

bool TWebSrv::chkIp(TWebRes& wr, std::string_view act) {
  const std::string& ip = wr.Req.remoteAddress;
  bool banned = false;
  {
    std::lock_guard<std::mutex> lk(ipLock_);
    std::string entry = IpList.value(ip);
    // Forgetting comes before the ban check, so "d" also lifts a ban.
    if (act == "d" && !entry.empty()) {
      IpList.setValue(ip, "");
      return true;
    }
    // cutToken leaves the time text of the last failure in entry; an empty entry gives count ""
    // and time 0.
    std::string count = cutToken(entry, ";");
    const double time = toFloat(entry);
    const TDateTime t = now();
    // The window is measured from the last recorded failure, 0.084 days being about 121 minutes;
    // an expired entry, a ban included, starts again from zero.
    if (!count.empty() && time + 0.084 < t) {
      IpList.setValue(ip, "");
      count.clear();
    }
    if (count == "x") return false;
    if (act == "c") return true;
    const int32_t n = toInt(count) + 1;
    count = intText(n);
    // The eleventh failure stores "x" and still returns true; from the next call on the address
    // gets false until the window expires.
    if (n > 10) {
      count = "x";
      banned = true;
    }
    // Stores e.g. "3;" plus the current time as a number of days, which the next call reads back.
    IpList.setValue(ip, count + ";" + numText(t));
  }
  // Logged outside the list's lock: wLog takes the session's lock, which a caller may hold.
  if (banned) wr.wLog("Err: IP banned");
  return true;
}

bool TWebSrv::HttpServerQuerySSLPort(uint16_t port) const {
  return SslPort > 0 && SslPort == static_cast<int32_t>(port);
}

Bytes TWebSrv::SSLGetPassword() const { return SSLPw.empty() ? Bytes() : cp1252Bytes(SSLPw); }

void TWebSrv::HttpServerCommandGet(THttpRequest& req, THttpResponse& res) {
  // Recorded before anything can throw, so even failing requests update LastTime.
  LastTime = now();
  // The character set is forced through the request object: it takes CharSet as the
  // request's, and SendContent declares it for the response.
  TWebRes wr(req, res, *this);
  if (Debug) wr.wLog(wr.Doc);
  wr.Content = Template;
  // The request works on copies, so its changes never reach the server's lists.
  wr.vars = vars;
  wr.lang = lang;
  // The extension is lowered before matching, so ".HTM" matches an AutoExt entry "htm".
  if (!AutoExt.empty() && inList(lowerText(wr.ext), AutoExt, false)) wr.Send("");
  // Automatic delivery is skipped for requests with parameters when a handler exists, leaving them
  // to the handler.
  if (!wr.Sended && AutoSend && (wr.params.empty() || !HttpCom)) {
    // ext is not recomputed: with Index appended the document is still sent as a page.
    if (wr.ext.empty() && !Index.empty()) wr.Doc += Index;
    if (!wr.ext.empty() || !Index.empty()) wr.Send("");
  }
  // Each later step runs only while nothing has been sent, so a sent file or handler reply is
  // never followed by the template.
  if (!wr.Sended && HttpCom) HttpCom(wr);
  // Template text left in Content is sent when neither automatic delivery nor the handler
  // answered.
  if (!wr.Sended && !wr.Content.empty()) wr.SendContent("");
}

}  // namespace quorvel
