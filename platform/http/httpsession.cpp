/*
 * Keeps HTTP sessions in a map keyed by the lowercased id, so cookie ids match without regard to
 * case. Lookups and creations first sweep out expired sessions, at most once a second unless
 * forced. Time comes from an injected clock or the steady clock. find returns a session only if it
 * has not timed out and belongs to the same remote address, and it then refreshes the last access.
 * mutex_ guards the map and timeout, and each session's fieldsMutex_ guards its id, address and
 * last access. find and rekey take fieldsMutex_ while holding mutex_.
 */
#include "platform/http/httpsession.h"

#include <stdexcept>

#include "util/random.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

constexpr std::string_view kIdAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Because the alphabet has both cases, ids differing only in case share a key; uniqueId checks
// keys, so such a clash is never issued.
std::string keyOf(std::string_view id) { return lowerText(id); }

}  // namespace

std::string newSessionId() { return randomText(kSessionIdLength, kIdAlphabet); }

std::string THttpSession::id() const {
  std::lock_guard g(fieldsMutex_);
  return id_;
}

std::string THttpSession::remoteAddress() const {
  std::lock_guard g(fieldsMutex_);
  return remoteAddress_;
}

THttpSession::TimePoint THttpSession::lastAccess() const {
  std::lock_guard g(fieldsMutex_);
  return lastAccess_;
}

THttpSessionStore::THttpSessionStore(std::chrono::milliseconds timeout, Clock clock)
    : timeout_(timeout), clock_(std::move(clock)) {}

void THttpSessionStore::setTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard g(mutex_);
  timeout_ = timeout;
}

std::chrono::milliseconds THttpSessionStore::timeout() const {
  std::lock_guard g(mutex_);
  return timeout_;
}

THttpSession::TimePoint THttpSessionStore::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// Uses >=, so a session idle for exactly the timeout has expired. Callers hold mutex_, which
// guards timeout_.
bool THttpSessionStore::expired(const THttpSession& s, THttpSession::TimePoint now) const {
  return now - s.lastAccess() >= timeout_;
}

void THttpSessionStore::sweep(THttpSession::TimePoint now, bool force) {
  // A full pass at most once a second keeps busy servers from walking the map per request.
  if (!force && now >= lastSweep_ && now - lastSweep_ < std::chrono::seconds(1)) return;
  lastSweep_ = now;
  std::erase_if(sessions_, [&](const auto& kv) { return expired(*kv.second, now); });
}

// Retries until the key is free; the caller holds mutex_, so no other call can take the id in
// between.
std::string THttpSessionStore::uniqueId() {
  for (;;) {
    std::string id = newSessionId();
    if (!sessions_.contains(keyOf(id))) return id;
  }
}

std::shared_ptr<THttpSession> THttpSessionStore::find(std::string_view id,
                                                      std::string_view remoteAddress) {
  auto t = now();
  std::lock_guard g(mutex_);
  sweep(t);
  auto it = sessions_.find(keyOf(id));
  if (it == sessions_.end()) return nullptr;
  THttpSession& s = *it->second;
  if (expired(s, t)) {
    sessions_.erase(it);
    return nullptr;
  }
  std::lock_guard f(s.fieldsMutex_);
  // A wrong address returns null but leaves the session stored, with its last access unchanged.
  if (s.remoteAddress_ != remoteAddress) return nullptr;
  s.lastAccess_ = t;
  return it->second;
}

std::shared_ptr<THttpSession> THttpSessionStore::create(std::string_view remoteAddress) {
  auto t = now();
  std::lock_guard g(mutex_);
  sweep(t);
  auto s = std::make_shared<THttpSession>(uniqueId(), std::string(remoteAddress), t);
  sessions_.emplace(keyOf(s->id_), s);
  return s;
}

// Moves the same session object to a fresh key, keeping its content. If the map no longer holds
// this object under its old id, the given pointer is inserted instead.
std::string THttpSessionStore::rekey(const std::shared_ptr<THttpSession>& session) {
  THttpSession& s = *session;
  auto t = now();
  std::lock_guard g(mutex_);
  std::string id = uniqueId();
  std::shared_ptr<THttpSession> held;
  {
    std::lock_guard f(s.fieldsMutex_);
    auto it = sessions_.find(keyOf(s.id_));
    if (it != sessions_.end() && it->second.get() == &s) {
      held = std::move(it->second);
      sessions_.erase(it);
    }
    s.id_ = id;
    s.lastAccess_ = t;
  }
  if (!held) held = session;
  sessions_.emplace(keyOf(id), std::move(held));
  return id;
}

void THttpSessionStore::remove(std::string_view id) {
  std::lock_guard g(mutex_);
  sessions_.erase(keyOf(id));
}

void THttpSessionStore::clear() {
  std::lock_guard g(mutex_);
  sessions_.clear();
}

size_t THttpSessionStore::size() {
  auto t = now();
  std::lock_guard g(mutex_);
  // Forced, so the count never includes sessions that have already expired.
  sweep(t, true);
  return sessions_.size();
}

}  // namespace quorvel
