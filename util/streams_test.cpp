/*
 * Tests streamFind on memory and string streams: matches across the chunk border, the stream
 * position each mode leaves, searching from a set start, and the not-found cases.
 */
#include "util/streams.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvel {
namespace {

TEST(StreamFind, FindsAcrossTheChunkBorderAndPositionsByMode) {
  std::string data(2000, 'x');
  // The pattern covers bytes 1020 to 1027. The first chunk ends at 1023, and the second read
  // starts at 1016, so the match is found at 0-based 1020 and returned as 1021.
  data.replace(1020, 8, "BOUNDARY");  // straddles byte 1024
  struct Case {
    int mode;
    int64_t after;  // stream position afterwards
  } cases[] = {{-1, 0}, {0, 1020}, {1, 1028}};
  for (const auto& c : cases) {
    TMemoryStream s(data);
    EXPECT_EQ(streamFind("BOUNDARY", s, c.mode), 1021) << c.mode;
    EXPECT_EQ(static_cast<int64_t>(s.tellg()), c.after) << c.mode;
  }
}

TEST(StreamFind, SearchesFromTheCurrentPosition) {
  std::istringstream s("abcabc");
  s.seekg(1);
  // Starting at 1 skips the first "abc"; the second one is at 0-based 3, so the result is 4 and
  // mode 0 leaves the stream at 3.
  EXPECT_EQ(streamFind("abc", s, 0), 4);
  EXPECT_EQ(static_cast<int64_t>(s.tellg()), 3);
}

TEST(StreamFind, NotFoundLeavesTheStreamAtItsStart) {
  std::string data(3000, 'y');
  struct Case {
    std::string pattern;
    int64_t start;
  } cases[] = {
      {"zz", 0},              // absent
      {"", 0},                // empty pattern
      {"yyyy", 2998},         // fewer bytes left than the pattern
      {std::string(1024, 'y'), 0},  // too long for a chunk
  };
  for (const auto& c : cases) {
    TMemoryStream s(data);
    s.seekg(c.start);
    EXPECT_EQ(streamFind(c.pattern, s, 1), 0) << c.pattern.size();
    EXPECT_EQ(static_cast<int64_t>(s.tellg()), c.start);
  }
}

TEST(StreamFind, MatchAtTheVeryEnd) {
  std::string data(1500, '-');
  data += "END";
  TMemoryStream s(data);
  // The match is at 0-based 1500, returned as 1501; mode 1 leaves the stream at 1500 + 3 = 1503.
  EXPECT_EQ(streamFind("END", s, 1), 1501);
  EXPECT_EQ(static_cast<int64_t>(s.tellg()), 1503);
}

}  // namespace
}  // namespace quorvel
