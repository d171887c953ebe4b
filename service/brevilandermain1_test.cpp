/*
 * Table-driven test of parseOptions: each case lists the arguments, whether they are accepted, and
 * the home folder and flags that must result.
 */
#include "service/brevilandermain1.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ParseOptions, AcceptsBothSpellingsAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string home;
    bool initDb, install, uninstall, silent;
  };
  // Refused cases cover a --home without a folder, an empty folder, a misspelt option and an
  // option this program does not know.
  const Case cases[] = {
      {{}, true, "", false, false, false, false},
      {{"--home", "/srv/q", "--init-db"}, true, "/srv/q", true, false, false, false},
      {{"--home=/srv/q"}, true, "/srv/q", false, false, false, false},
      {{"/install", "/silent"}, true, "", false, true, false, true},
      {{"--uninstall", "--silent"}, true, "", false, false, true, true},
      {{"--home"}, false, "", false, false, false, false},          // the folder is missing
      {{"--home", ""}, false, "", false, false, false, false},      // an empty folder
      {{"--initdb"}, false, "", false, false, false, false},        // misspelt
      {{"/service"}, false, "", false, false, false, false},        // the desktop's option
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    // The joined arguments are printed with any failure, which shows the case at fault.
    SCOPED_TRACE(joined);
    TOptions o;
    std::string err;
    ASSERT_EQ(parseOptions(c.args, o, err), c.ok);
    // For refused input only a non-empty err is required; the fields of o are not checked.
    if (!c.ok) {
      EXPECT_FALSE(err.empty());
      continue;
    }
    EXPECT_EQ(o.home, c.home);
    EXPECT_EQ(o.initDb, c.initDb);
    EXPECT_EQ(o.install, c.install);
    EXPECT_EQ(o.uninstall, c.uninstall);
    EXPECT_EQ(o.silent, c.silent);
  }
}

}  // namespace
}  // namespace quorvel
