#pragma once
// Server-side sessions of the HTTP component: a browser keeps its session through the cookie
// IDHTTPSESSIONID as long as it asks from the same remote address and is not idle too long.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "util/stringlist.h"

namespace quorvel {

inline constexpr std::string_view kSessionCookie = "IDHTTPSESSIONID";
// Identifiers are matched ignoring case, so each character carries log2(36) bits against a
// guesser: 20 characters give more than 100 bits.
inline constexpr size_t kSessionIdLength = 20;

// kSessionIdLength characters of A-Za-z0-9 drawn from OpenSSL's random generator without
// modulo bias.
// Throws std::runtime_error when the generator fails.
std::string newSessionId();

// One browser session. The identifier, address and time stamp belong to the store (read them
// through the accessors, any thread); `content` is guarded by `lock`, which callers take
// around their session work. The store never takes `lock`.
class THttpSession {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  THttpSession(std::string id, std::string remoteAddress, TimePoint now)
      : id_(std::move(id)), remoteAddress_(std::move(remoteAddress)), lastAccess_(now) {}
  THttpSession(const THttpSession&) = delete;
  THttpSession& operator=(const THttpSession&) = delete;

  std::string id() const;
  std::string remoteAddress() const;
  TimePoint lastAccess() const;

  std::recursive_mutex lock;
  TStringList content;  // guarded by lock

 private:
  friend class THttpSessionStore;
  mutable std::mutex fieldsMutex_;  // guards the three fields below
  std::string id_;
  std::string remoteAddress_;
  TimePoint lastAccess_;
};

// The session store of one server. Thread-safe; every operation takes the store's own mutex
// and drops sessions idle longer than the timeout. Sessions are shared: a request keeps its
// session alive even after the store has dropped it.
class THttpSessionStore {
 public:
  using Clock = std::function<THttpSession::TimePoint()>;

  explicit THttpSessionStore(std::chrono::milliseconds timeout = std::chrono::minutes(30),
                             Clock clock = {});
  THttpSessionStore(const THttpSessionStore&) = delete;
  THttpSessionStore& operator=(const THttpSessionStore&) = delete;

  void setTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds timeout() const;

  // The live session with identifier id (ignoring case) created for remoteAddress, its time
  // stamp refreshed; null when there is none.
  std::shared_ptr<THttpSession> find(std::string_view id, std::string_view remoteAddress);
  // A new session with a fresh identifier for remoteAddress.
  std::shared_ptr<THttpSession> create(std::string_view remoteAddress);
  // Gives s a new identifier and time stamp; content and lock stay. Returns the new
  // identifier; the old one no longer finds s. A session the store had dropped is taken in again.
  std::string rekey(const std::shared_ptr<THttpSession>& s);
  void remove(std::string_view id);
  void clear();
  size_t size();

 private:
  THttpSession::TimePoint now() const;
  bool expired(const THttpSession& s, THttpSession::TimePoint now) const;
  void sweep(THttpSession::TimePoint now, bool force = false);  // needs mutex_
  std::string uniqueId();                   // needs mutex_

  mutable std::mutex mutex_;
  std::chrono::milliseconds timeout_;  // guarded by mutex_
  Clock clock_;
  THttpSession::TimePoint lastSweep_{};
  std::map<std::string, std::shared_ptr<THttpSession>> sessions_;  // by lower-case id
};

}  // namespace quorvel
