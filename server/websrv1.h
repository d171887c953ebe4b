#pragma once
// TWebSrv: the one server module of a process. It owns the HTTP component, the server settings
// (Config), the page variables and words every request starts from, the ban list, and the
// dispatch of each request to a TWebRes and the application handler. Also the process-wide
// log hook, the port and folder globals, portFree and md5Hex.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/http/httpmessage.h"
#include "platform/http/httpserver.h"
#include "server/webres.h"
#include "util/datetime.h"
#include "util/stringlist.h"

namespace quorvel {

// The application handler; its result is ignored. It answers through the request object.
using THttpCom = std::function<std::string(TWebRes&)>;

// A replaceable procedure taking one line. Calls and replacements are safe from any thread;
// calling an empty hook does nothing.
class TLogHook {
 public:
  using Proc = std::function<void(const std::string&)>;

  TLogHook() = default;
  TLogHook(Proc p);  // NOLINT: a hook is set like a plain procedure variable
  TLogHook(const TLogHook&) = delete;
  TLogHook& operator=(const TLogHook&) = delete;
  TLogHook& operator=(Proc p);

  void operator()(const std::string& line) const;
  explicit operator bool() const;

 private:
  mutable std::mutex mutex_;  // guards proc_ only, never held during a call
  std::shared_ptr<const Proc> proc_;
};

// Port of plain HTTP (8080) and of HTTPS (0: none). Written before Start only.
extern int32_t HttpPort;
extern int32_t SslPort;
// Folder of the daily log files (AppPath + "log/") and the content folder (AppPath + "html",
// no trailing "/"); both first derived from the program's own folder at load time.
extern std::string LogPath;
extern std::string HtmlPath;
// Derives LogPath and HtmlPath from AppPath again; call after setupFolders when AppPath was
// moved (--home DIR), before any server thread runs.
void setupServerPaths();

// The log hook every module calls with one line; initially writeLogLine.
extern TLogHook logLine;
// When set, writeLogLine hands its lines to this sink instead of the log file. Calls come
// from any thread, one at a time (under the writer's lock), so the sink must not wait for a
// thread that logs.
extern TLogHook logList;

// The default log procedure. Trims blanks and control characters; a leading "#" becomes the
// date and time and a blank. Appends the line (code page 1252, CR LF) to
// LogPath + program base name + "_" + yyyymmdd + ".log", creating LogPath, or gives it to
// logList. Calls are serialised, so lines never interleave. Never fails.
void writeLogLine(const std::string& text);

// True when no TCP connection to host:port could be made within 200 ms.
bool portFree(int32_t port, const std::string& host);

// 32 lower-case hexadecimal digits of the MD5 digest of bytes; empty text for empty input.
std::string md5Hex(std::string_view bytes);

class TWebSrv {
 public:
  TWebSrv();   // DataModuleCreate
  ~TWebSrv();  // DataModuleDestroy
  TWebSrv(const TWebSrv&) = delete;
  TWebSrv& operator=(const TWebSrv&) = delete;

  // Read by every request without a lock: set them before Start, not while active.
  bool AutoSend = false;  // deliver documents before the handler
  bool Debug = false;     // log the document of every request
  std::string AutoExt;    // comma list of lower-case extensions delivered automatically
  std::string CharSet = "utf-8";
  bool Service = false;                // running as the background service; informational
  std::string Index;                   // appended to extension-less documents in automatic delivery
  std::string SSLPw;                   // password of the HTTPS key file
  std::atomic<TDateTime> LastTime{0};  // time of the last request; last writer wins
  std::string Template;                // page text every request starts with
  TStringList vars;                    // page variables, copied into each request
  TStringList lang;                    // words, copied into each request
  TStringList IpList;                  // ban list "address=count;time"; guarded by chkIp's lock
  TStringList Config;  // server settings (SSLKeyFile, SSLCrtFile, SSLRootFile, Ini*)
  THttpCom HttpCom;    // the application handler

  // The HTTP component and its settings. Start fills listen, tls and serverName of
  // HttpSettings and keeps the rest (threads, limits, timeouts), which may be set before Start.
  THttpServer HttpServer;
  THttpSettings HttpSettings;
  // Now for LastTime and chkIp; nowLocal unless a test replaces it before requests arrive.
  std::function<TDateTime()> Clock;

  // Stops, checks the HTTPS files, listens on HttpPort (and SslPort), logs the status lines
  // and takes handler (an empty one keeps HttpCom). False, with "Missing: " lines logged,
  // when a key or certificate file is missing. A listener error is logged and rethrown.
  bool Start(THttpCom handler = {});
  // Stops listening and logs "#Stop Webserver"; false when the server was not active.
  bool Stop();
  // The Config value of n, or v when it is empty.
  std::string rConf(std::string_view n, std::string_view v = "") const;
  // Sets the Config value of n; an empty v keeps n listed with an empty value.
  void wConf(std::string_view n, std::string_view v);
  // Reads (w false) or writes the settings file named by the Config keys IniFile, IniPath and
  // IniSection; writing returns empty text.
  std::string Ini(std::string_view n, std::string_view v, bool w);
  bool Active() const;
  // The machine's first non-loopback IPv4 address, "127.0.0.1" when there is none.
  std::string getIp() const;
  // Failure counting per remote address: act "c" checks, "d" forgets, anything else counts a
  // failure; the eleventh within 0.084 days bans. False when the address is banned.
  bool chkIp(TWebRes& wr, std::string_view act);

  void DataModuleCreate();
  void DataModuleDestroy();
  // The dispatch of one request. Runs on a connection thread; needs no socket, so tests call
  // it directly. Exceptions propagate: THttpServer turns them into status 500 with the
  // message as body (platform/http/httpserver.cpp).
  void HttpServerCommandGet(THttpRequest& req, THttpResponse& res);
  // Whether a connection on the local port uses HTTPS.
  bool HttpServerQuerySSLPort(uint16_t port) const;
  // The key file password in code page 1252; empty when SSLPw is empty.
  Bytes SSLGetPassword() const;

 private:
  TDateTime now() const;

  std::mutex ipLock_;  // guards IpList in chkIp
};

}  // namespace quorvel
