#pragma once
// Helpers for the server's tests: a temporary folder, a log capture, and requests built by hand.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/websrv1.h"
#include "util/test_tempdir.h"

namespace quorvel::test {

using quorvel::TTempDir;

// Collects lines from any thread. As logList it sees what writeLogLine makes of a line; as
// logLine it sees the lines exactly as the modules pass them.
class TLogCapture {
 public:
  enum class TTap { List, Hook };
  explicit TLogCapture(TTap tap = TTap::List) : tap_(tap) {
    auto sink = [this](const std::string& l) {
      std::lock_guard<std::mutex> lk(m_);
      lines_.push_back(l);
    };
    if (tap_ == TTap::List)
      logList = sink;
    else
      logLine = sink;
  }
  ~TLogCapture() {
    if (tap_ == TTap::List)
      logList = nullptr;
    else
      logLine = writeLogLine;
  }
  TLogCapture(const TLogCapture&) = delete;
  TLogCapture& operator=(const TLogCapture&) = delete;

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lk(m_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> lk(m_);
    lines_.clear();
  }

 private:
  TTap tap_;
  std::mutex m_;
  std::vector<std::string> lines_;
};

// Keeps the server globals a test changes and puts them back.
class TGlobalsGuard {
 public:
  TGlobalsGuard()
      : http_(HttpPort), ssl_(SslPort), log_(LogPath), html_(HtmlPath), sources_(ContentSources) {}
  ~TGlobalsGuard() {
    HttpPort = http_;
    SslPort = ssl_;
    LogPath = log_;
    HtmlPath = html_;
    ContentSources = sources_;
  }
  TGlobalsGuard(const TGlobalsGuard&) = delete;
  TGlobalsGuard& operator=(const TGlobalsGuard&) = delete;

 private:
  int32_t http_, ssl_;
  std::string log_, html_, sources_;
};

// A GET request for target as the HTTP component would hand it over, without a session.
inline THttpRequest makeRequest(const std::string& target, uint16_t localPort = 8080,
                                const std::string& method = "GET", const std::string& body = "",
                                const std::string& contentType = "") {
  THttpRequest r;
  r.method = method;
  r.target = target;
  r.body = body;
  r.contentType = contentType;
  r.remoteAddress = "192.0.2.7";
  r.localPort = localPort;
  r.parseTarget();
  return r;
}

}  // namespace quorvel::test
