/*
 * Tests newSessionId and THttpSessionStore. The fixture gives the store a clock that returns its
 * own `now`, so a test moves time by adding to `now`. Expiry, sweeping and time stamps then follow
 * at once, with no waiting. The tests cover case-insensitive lookup tied to the creating address,
 * idle expiry counted from the last matching find, setTimeout, and rekey keeping the session's
 * content and lock.
 */
#include "platform/http/httpsession.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

#include "util/textcase.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(NewSessionIdTest, AlphanumericCharactersOfTheIdLength) {
  std::set<std::string> seen;
  std::map<char, int> counts;
  for (int i = 0; i < 2000; ++i) {
    std::string id = newSessionId();
    ASSERT_EQ(id.size(), kSessionIdLength);
    for (char c : id) {
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << id;
      ++counts[c];
    }
    seen.insert(id);
  }
  // Chance collisions among 2000 random 20-character identifiers are negligible, so any duplicate
  // means the generator repeats itself.
  EXPECT_EQ(seen.size(), 2000u);
  // 2000 ids of 20 characters over 62 letters: every letter shows up, none dominates.
  EXPECT_EQ(counts.size(), 62u);
  // 2000 ids of 20 characters give 40000 characters, about 645 per letter. The bound 80000 / 62 =
  // 1290 in integer division fails any letter drawn twice as often as the mean.
  for (const auto& [c, n] : counts) EXPECT_LT(n, 2 * 2000 * int(kSessionIdLength) / 62) << c;
}

// A store whose clock the test moves by hand.
class SessionStoreTest : public ::testing::Test {
 protected:
  // `now` is declared before `store`, so it is already initialised whenever the store calls the
  // clock.
  THttpSession::TimePoint now{};
  THttpSessionStore store{30min, [this] { return now; }};
};

TEST_F(SessionStoreTest, FoundByIdIgnoringCaseFromTheSameAddressOnly) {
  auto s = store.create("10.0.0.1");
  std::string id = s->id();
  EXPECT_EQ(store.find(id, "10.0.0.1"), s);
  EXPECT_EQ(store.find(lowerText(id), "10.0.0.1"), s);
  EXPECT_EQ(store.find(upperText(id), "10.0.0.1"), s);
  // Same identifier, another address: the lookup fails even though the identifier exists.
  EXPECT_EQ(store.find(id, "10.0.0.2"), nullptr);
  EXPECT_EQ(store.find("nosuchsession12", "10.0.0.1"), nullptr);
  EXPECT_EQ(store.find("", "10.0.0.1"), nullptr);
}

TEST_F(SessionStoreTest, EachAddressGetsItsOwnSession) {
  auto a = store.create("10.0.0.1");
  auto b = store.create("10.0.0.2");
  EXPECT_NE(a->id(), b->id());
  EXPECT_EQ(store.find(b->id(), "10.0.0.2"), b);
  EXPECT_EQ(store.find(b->id(), "10.0.0.1"), nullptr);
  EXPECT_EQ(store.size(), 2u);
}

// Created at 0, found at 29 and at 58 minutes, each time within 30 minutes of the last refresh. At
// 88 minutes the session has been idle exactly 30 minutes and is gone, so reaching the timeout
// already counts as expired.
TEST_F(SessionStoreTest, ExpiresThirtyMinutesAfterTheLastRequest) {
  auto s = store.create("10.0.0.1");
  std::string id = s->id();
  now += 29min;
  ASSERT_EQ(store.find(id, "10.0.0.1"), s);  // refreshes the time stamp
  now += 29min;
  ASSERT_EQ(store.find(id, "10.0.0.1"), s);
  EXPECT_EQ(s->lastAccess(), now);
  now += 30min;
  EXPECT_EQ(store.find(id, "10.0.0.1"), nullptr);
  EXPECT_EQ(store.size(), 0u);
}

// The failed lookup at 20 minutes does not refresh the session, so at 31 minutes it has been idle
// 31 minutes and has expired.
TEST_F(SessionStoreTest, LookupsFromAnotherAddressDoNotKeepASessionAlive) {
  auto s = store.create("10.0.0.1");
  now += 20min;
  EXPECT_EQ(store.find(s->id(), "10.0.0.2"), nullptr);
  now += 11min;
  EXPECT_EQ(store.find(s->id(), "10.0.0.1"), nullptr);
}

// `busy` is refreshed at 10, 20, 30 and 40 minutes. By 40 minutes `idle` has gone unused past the
// 30-minute timeout, so only one session stays in the store.
TEST_F(SessionStoreTest, IdleSessionsAreDroppedWhileOthersAreUsed) {
  auto idle = store.create("10.0.0.1");
  auto busy = store.create("10.0.0.2");
  for (int i = 0; i < 4; ++i) {
    now += 10min;
    ASSERT_EQ(store.find(busy->id(), "10.0.0.2"), busy);
  }
  EXPECT_EQ(store.size(), 1u);
  // The request that holds the dropped session can still use it.
  std::lock_guard g(idle->lock);
  idle->content.setValue("uid", "anna");
  EXPECT_EQ(idle->content.value("uid"), "anna");
}

// 61 seconds is beyond the one-minute timeout set before the session was created.
TEST_F(SessionStoreTest, TimeoutIsASetting) {
  store.setTimeout(1min);
  auto s = store.create("10.0.0.1");
  now += 61s;
  EXPECT_EQ(store.find(s->id(), "10.0.0.1"), nullptr);
}

TEST_F(SessionStoreTest, RekeyKeepsContentAndLockAndRetiresTheOldId) {
  auto s = store.create("10.0.0.1");
  std::string oldId = s->id();
  s->content.setValue("LastPort", "8080");
  std::recursive_mutex* lock = &s->lock;
  now += 10min;

  std::string newId = store.rekey(s);

  EXPECT_NE(newId, oldId);
  EXPECT_EQ(newId.size(), kSessionIdLength);
  EXPECT_EQ(s->id(), newId);
  // Rekeying at 10 minutes also refreshes the time stamp.
  EXPECT_EQ(s->lastAccess(), now);
  EXPECT_EQ(store.find(oldId, "10.0.0.1"), nullptr);
  auto found = store.find(newId, "10.0.0.1");
  ASSERT_EQ(found, s);
  EXPECT_EQ(&found->lock, lock);
  EXPECT_EQ(found->content.value("LastPort"), "8080");
  EXPECT_EQ(store.size(), 1u);
}

// remove drops the session from the store, but rekey puts the same object back under a new
// identifier.
TEST_F(SessionStoreTest, RekeyTakesADroppedSessionBackIn) {
  auto s = store.create("10.0.0.1");
  store.remove(s->id());
  ASSERT_EQ(store.size(), 0u);
  std::string id = store.rekey(s);
  EXPECT_EQ(store.find(id, "10.0.0.1"), s);
}

}  // namespace
}  // namespace quorvel
