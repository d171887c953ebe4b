#include "platform/os/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/os/drives.h"

namespace quorvel {
namespace {

TEST(SplitParams, BlanksSeparateAndQuotesGroup) {
  struct Case {
    const char* in;
    std::vector<std::string> out;
  } cases[] = {
      {"", {}},
      {"/service", {"/service"}},
      {"  a   b ", {"a", "b"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\"b c\"d", {"ab cd"}},      // quotes inside a word group without splitting
      {"\"\"", {""}},                // an empty quoted argument is still an argument
      {"; rm -rf / &&", {";", "rm", "-rf", "/", "&&"}},  // no shell: just words
  };
  for (const auto& c : cases) EXPECT_EQ(splitParams(c.in), c.out) << c.in;
}

TEST(StartProgram, ReportsWhetherTheProgramStarted) {
  EXPECT_TRUE(startProgram({"true"}));
  EXPECT_FALSE(startProgram({"/nonexistent/quorvel-no-such-program"}));
  EXPECT_FALSE(startProgram({}));
}

TEST(ShellOpen, EmptyFileOpensNothing) { EXPECT_EQ(shellOpen("", "x"), 0); }

TEST(IsAdmin, FollowsTheEffectiveUser) { EXPECT_EQ(isAdmin(), geteuid() == 0); }

TEST(ProgramFile, NamesThisTestProgram) {
  EXPECT_NE(programFile().find("quorvel_os_test"), std::string::npos);
}

TEST(IsLocalDrive, LocalAndVirtualFileSystems) {
  EXPECT_TRUE(isLocalDrive("/tmp"));
  EXPECT_TRUE(isLocalDrive("/tmp/quorvel-missing-folder/file.txt"));  // nearest existing parent
  EXPECT_FALSE(isLocalDrive("/proc/self"));                            // not a drive at all
}

}  // namespace
}  // namespace quorvel
