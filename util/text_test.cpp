#include "util/text.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(InListTest, MatchesWholeCommaItems) {
  struct Case {
    const char* item;
    const char* list;
    bool ignoreCase;
    bool expected;
  } cases[] = {
      {"b", "a,b,c", false, true},
      {"B", "a,b,c", false, false},   // case counts without the flag
      {"B", "a,b,c", true, true},
      {"", "a,,c", false, true},      // the empty middle item
      {"", "a,b", false, false},
      {"", "", false, true},          // an empty list is one empty item
      {"", "a,", false, true},        // trailing comma
      {"a", "", false, false},
      {"a", " a,b", false, false},    // blanks are part of the item
      {"ab", "abc,d", false, false},  // no partial items
      {"Ä", "x,ä", true, true},       // umlauts fold too
  };
  for (const Case& c : cases)
    EXPECT_EQ(inList(c.item, c.list, c.ignoreCase), c.expected)
        << "'" << c.item << "' in '" << c.list << "'";
}

TEST(ReplaceTest, OnePassLeftToRight) {
  struct Case {
    const char* s;
    const char* from;
    const char* to;
    bool ignoreCase;
    const char* expected;
  } cases[] = {
      {"aaa", "a", "b", false, "bbb"},
      {"aa", "a", "aa", false, "aaaa"},       // replaced text is not searched again
      {"aaa", "aa", "b", false, "ba"},        // left to right, no overlap
      {"Hello hello", "HELLO", "x", true, "x x"},
      {"Hello hello", "HELLO", "x", false, "Hello hello"},
      {"GRÖSSE größe", "ö", "oe", true, "GRoeSSE groeße"},
      {"a-b-c", "-", "", false, "abc"},       // empty new text deletes
      {"abc", "", "x", false, "abc"},         // empty old text changes nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replaceAll(c.s, c.from, c.to, c.ignoreCase), c.expected) << c.s;
    std::string v = c.s;
    replaceIn(v, c.from, c.to, c.ignoreCase);
    EXPECT_EQ(v, c.expected) << c.s;
  }
}

TEST(RemoveAllTest, RepeatsUntilNoneIsLeft) {
  EXPECT_EQ(removeAll("aabb", "ab"), "");  // removing "ab" exposes another "ab"
  EXPECT_EQ(removeAll("xabyab", "ab"), "xy");
  EXPECT_EQ(removeAll("abc", ""), "abc");
  EXPECT_EQ(removeAll("1'234'567", "'"), "1234567");
}

TEST(FindSepTest, PriorityTabSemicolonBarBrComma) {
  struct Case {
    const char* s;
    const char* expected;
  } cases[] = {
      {"a;b,c", ";"},
      {"x<br>y|z", "|"},
      {"plain", "\t"},
      {"a,b", ","},
      {"a<br>b,c", "<br>"},
      {"a\tb;c|d", "\t"},
      {"", "\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(findSep(c.s), c.expected) << c.s;
}

// Cuts s until it is empty (at most 10 tokens) with sep.
std::vector<std::string> cutAll(std::string s, const std::string& sep) {
  std::vector<std::string> tokens;
  for (int i = 0; i < 10 && !s.empty(); ++i) tokens.push_back(cutToken(s, sep));
  return tokens;
}

TEST(CutTokenTest, TokensAndRest) {
  using V = std::vector<std::string>;
  EXPECT_EQ(cutAll("a,b,", ","), (V{"a", "b"}));  // a trailing separator adds no token
  EXPECT_EQ(cutAll("a,,b", ","), (V{"a", "", "b"}));
  EXPECT_EQ(cutAll("a<br>b", "<br>"), (V{"a", "b"}));
  // An empty separator is detected again on what is left: ";" first, then ",".
  EXPECT_EQ(cutAll("a;b,c", ""), (V{"a", "b", "c"}));

  std::string s = ",x";
  EXPECT_EQ(cutToken(s, ","), "");
  EXPECT_EQ(s, "x");
  s = "";
  EXPECT_EQ(cutToken(s, ","), "");
  EXPECT_EQ(s, "");
  s = "whole";
  EXPECT_EQ(cutToken(s, ","), "whole");
  EXPECT_EQ(s, "");
}

TEST(TokenAtTest, NthToken) {
  struct Case {
    const char* s;
    const char* sep;
    int n;
    const char* expected;
  } cases[] = {
      {"a,b,c", "", 2, "b"},  // separator detected
      {"a,b,c", ",", 1, "a"},
      {"a,b,c", ",", 3, "c"},
      {"a,b,c", ",", 4, ""},
      {"a,b,c", ",", 0, ""},
      {"a,b,c", ",", -3, ""},
      {"a,,b", ",", 2, ""},  // an empty token still counts
      {"a,,b", ",", 3, "b"},
      {"a;b,c", "", 2, "b,c"},  // detected once on the whole text: ";"
      {"", ",", 1, ""},
      {"a,b", ",", 2147483647, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tokenAt(c.s, c.sep, c.n), c.expected) << c.s << " #" << c.n;
}

TEST(IsDigitsTest, OnlyAsciiDigits) {
  EXPECT_TRUE(isDigits(""));
  EXPECT_TRUE(isDigits("0123456789"));
  EXPECT_FALSE(isDigits("12a"));
  EXPECT_FALSE(isDigits("-1"));
  EXPECT_FALSE(isDigits(" 1"));
  EXPECT_FALSE(isDigits("1.5"));
}

class SectionLinesTest : public ::testing::Test {
 protected:
  TStringList lines{{"[Head]", "x=1", "[menu] extra", "a=1", "", "   ", "b=2", "[next]", "c=3"}};
};

TEST_F(SectionLinesTest, CollectsNonBlankLinesUpToNextHeader) {
  TStringList list({"kept"});
  EXPECT_TRUE(sectionLines(lines, list, "Menu"));
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"kept", "a=1", "b=2"}));
}

TEST_F(SectionLinesTest, MissingSectionLeavesListAlone) {
  TStringList list({"kept"});
  EXPECT_FALSE(sectionLines(lines, list, "absent"));
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"kept"}));
}

TEST_F(SectionLinesTest, LastSectionRunsToTheEnd) {
  TStringList list;
  EXPECT_TRUE(sectionLines(lines, list, "NEXT"));
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"c=3"}));
}

TEST(FreeStringsTest, EmptiesTheVariable) {
  auto list = std::make_unique<TStringList>(std::vector<std::string>{"a=1"});
  freeStrings(list);
  EXPECT_EQ(list, nullptr);
  freeStrings(list);  // an empty variable is fine
  EXPECT_EQ(list, nullptr);
}

}  // namespace
}  // namespace quorvel
