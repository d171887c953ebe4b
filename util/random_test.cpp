/*
 * Checks that randomBelow stays below n and gives 0 for 0, and that randomText keeps to the
 * requested length and alphabet and rejects an empty alphabet.
 */
#include "util/random.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

TEST(RandomBelow, StaysInRange) {
  for (uint32_t n : {1u, 2u, 7u, 1000000u})
    for (int i = 0; i < 200; ++i) EXPECT_LT(randomBelow(n), n) << n;
  EXPECT_EQ(randomBelow(0), 0u);
}

TEST(RandomText, DrawsEveryLetterOfTheAlphabetOnly) {
  std::set<char> seen;
  // 3000 draws over three letters are expected to show each letter at least once.
  for (int i = 0; i < 100; ++i) {
    const std::string t = randomText(30, "abc");
    ASSERT_EQ(t.size(), 30u);
    seen.insert(t.begin(), t.end());
  }
  EXPECT_EQ(seen, (std::set<char>{'a', 'b', 'c'}));
  EXPECT_EQ(randomText(0, "abc"), "");
  EXPECT_THROW(randomText(5, ""), std::invalid_argument);
}

}  // namespace
}  // namespace quorvel
