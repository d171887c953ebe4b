#pragma once
// THttpServer: HTTP/1.1 with keep-alive on several ports at once, each plain or TLS, served by
// one io_context and a pool of threads. Connection handling (reading, limits, timeouts,
// writing) lives here; request handling is the caller's THttpHandler.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/httpmessage.h"
#include "platform/http/httpsession.h"

namespace quorvel {

// Answers one request. Runs on a pool thread and may block (it holds only its own thread).
// An exception becomes status 500 with the exception's message as a text body.
using THttpHandler = std::function<void(THttpRequest&, THttpResponse&)>;

struct THttpListen {
  uint16_t port = 0;  // 0 picks a free port; see THttpServer::ports()
  bool tls = false;
};

struct THttpTls {
  std::string keyFile;    // PEM private key
  std::string certFile;   // PEM certificate (may carry its chain after it)
  std::string chainFile;  // optional PEM chain or root certificates; empty for none
  std::function<std::string()> password;  // key file password; unset or empty for none
};

struct THttpSettings {
  std::vector<THttpListen> listen;
  std::string bindAddress = "0.0.0.0";  // the address every port listens on
  THttpTls tls;                         // used when a port has tls set
  std::string serverName;               // the "Server" header; none when empty
  int threads = 32;
  size_t maxConnections = 1000;        // further connections are closed at once
  size_t headerLimit = 16 * 1024;      // larger request headers get 431
  uint64_t bodyLimit = 64ull << 20;    // larger bodies get 413
  // Bodies larger than this (other than URL-encoded forms) are written to a temporary file in
  // spoolFolder (empty: the system's temporary folder) instead of memory; see
  // THttpRequest::bodyFile.
  uint64_t spoolThreshold = 8ull << 20;
  std::string spoolFolder;
  // A new connection (and its TLS handshake) must deliver a full request header within
  // headerTimeout; so must every later request once its first byte has arrived.
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(20);
  // A keep-alive connection may wait this long for the next request, and a body or an answer
  // may stall this long between two pieces, before the connection is closed.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
  std::chrono::milliseconds sessionTimeout = std::chrono::minutes(30);
};

struct THttpRunning;  // a started server: io_context, listeners, pool

class THttpServer {
 public:
  // clock drives session expiry; unset means the steady clock.
  explicit THttpServer(THttpSessionStore::Clock clock = {});
  ~THttpServer();  // stops
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Stops, then listens on every port of settings and starts the pool. Returns true, or
  // throws std::system_error (a port cannot be bound: "Port 8080: ...") or
  // std::runtime_error (TLS key or certificate missing or unusable, no port, no handler);
  // nothing listens after a throw. Not from a handler thread.
  bool start(const THttpSettings& settings, THttpHandler handler);
  // Closes the listeners and all connections and returns once no handler runs any more.
  // Returns false (the server is no longer active). Not from a handler thread: throws
  // std::logic_error there, since it would wait for itself.
  bool stop();
  bool active() const;
  // The ports actually listened on, in the order of settings.listen; empty when inactive.
  std::vector<uint16_t> ports() const;
  // The session store; it lives as long as the server and keeps its sessions across restarts.
  THttpSessionStore& sessions() { return sessions_; }

 private:
  void stopLocked();  // needs startMutex_

  THttpSessionStore sessions_;
  std::mutex startMutex_;                 // serialises start and stop
  std::unique_ptr<THttpRunning> impl_;    // guarded by startMutex_; null when inactive
  // Readable from handlers while start or stop waits for them, hence apart from startMutex_.
  mutable std::mutex stateMutex_;
  std::vector<uint16_t> ports_;  // guarded by stateMutex_; empty when inactive
};

}  // namespace quorvel
