/*
 * Tests expandPath against fixed folder globals, and setupFolders against a temporary home with
 * its own XDG folders, program folder and title. Both fixtures derive from one that saves the four
 * globals when built and writes them back after each test; the set-up fixture also restores the
 * environment variables it changed, the home override, the title and the current folder, so no
 * test leaks state into the next.
 */
#include "util/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "util/program.h"
#include "util/test_tempdir.h"

namespace quorvel {
namespace {

// Saves and restores the folder globals around a test.
class FolderGlobals : public ::testing::Test {
 protected:
  void TearDown() override {
    AppPath = app_;
    DocFolder = doc_;
    DatFolder = dat_;
    PortableMode = portable_;
  }

 private:
  // Member initialisers run before SetUp, so they capture the globals before the derived fixtures
  // change them.
  std::string app_ = AppPath, doc_ = DocFolder, dat_ = DatFolder;
  int32_t portable_ = PortableMode;
};

class ExpandPathTest : public FolderGlobals {
 protected:
  void SetUp() override {
    AppPath = "/opt/q/";
    DocFolder = "/home/u/Documents/Q/";
    DatFolder = "/home/u/.local/share/Q/";
  }
};

TEST_F(ExpandPathTest, PlaceholdersBasesAndParents) {
  const std::string me = programBaseName();
  struct Case {
    const char* name;
    const char* base;
    std::string expected;
  } cases[] = {
      {".ini", "/opt/q/", "/opt/q/" + me + ".ini"},
      {".ini", "#p", "/opt/q/" + me + ".ini"},
      {"x.txt", "", "/home/u/Documents/Q/x.txt"},
      {"x.txt", "*", "/home/u/Documents/Q/x.txt"},
      {"x.txt", "**", "/home/u/.local/share/Q/x.txt"},
      {"*dat*q.ini", "/a/", "/home/u/.local/share/Q/q.ini"},
      {"*doc*n.txt", "/a/", "/home/u/Documents/Q/n.txt"},
      {"*path*log/x.log", "/a/", "/opt/q/log/x.log"},
      {"x.txt", "*path*sub", "/opt/q/sub/x.txt"},
      {"x.txt", "/a/b", "/a/b/x.txt"},          // a slash is added
      {"../x.txt", "/a/b/", "/a/x.txt"},
      {"../../x.txt", "/a/b/", "/x.txt"},
      {"../../../../x.txt", "/a/b/", "/x.txt"},  // never above the root
      {"x.txt", "/dir/file.txt", "/dir/x.txt"},  // a base naming a file acts as its folder
      {"x", "/a/.cfg", "/a/x"},                  // ... also a dotted last folder name
      {"x", "ab.c", "ab.c/x"},                   // first "." too early for a file name
      {"x", "/a/../b.txt", "/a/../b.txt/x"},     // ".." keeps the base as it is
      {"/etc/q.conf", "/a/", "/etc/q.conf"},     // absolute
      {"c:x", "/a/", "c:x"},                     // a colon leaves the name alone
      {"http://h/x", "/a/", "http:/h/x"},
      {"a//b", "/a/", "a//b"},
      {"sub/x.txt", "/a/", "/a/sub/x.txt"},
      {"..x", "/a/", "/a/..x"},                  // ".." present: no extension rule
  };
  // Each failure prints its name and base.
  for (const Case& c : cases)
    EXPECT_EQ(expandPath(c.name, c.base), c.expected) << "'" << c.name << "' in '" << c.base << "'";
  // An empty name stands for the program file, which is absolute, so the base is not used.
  EXPECT_EQ(expandPath("", "/a/"), programFile());
}

TEST_F(ExpandPathTest, EmptyFoldersFallBackToAppPath) {
  DocFolder.clear();
  EXPECT_EQ(expandPath("x.txt", ""), "/opt/q/x.txt");
  DatFolder.clear();
  EXPECT_EQ(expandPath("x.txt", "**"), "/opt/q/x.txt");
  AppPath.clear();
  // With all three folders empty, the base stays empty and no slash is added, so the name stays
  // relative.
  EXPECT_EQ(expandPath("x.txt", ""), "x.txt");  // nothing set up: stays relative
}

// setupFolders against a fake home with XDG folders, a fake program folder and a title.
class SetupFoldersTest : public FolderGlobals {
 protected:
  void SetUp() override {
    home_ = tmp_ / "home";
    // app_ ends with a slash, the form setHomeFolder stores, so AppPath compares equal to it.
    app_ = tmp_ / "app/";
    std::filesystem::create_directories(app_);
    std::filesystem::create_directories(tmp_ / "docs");
    std::filesystem::create_directories(tmp_ / "share");
    // HOME names a folder that does not exist yet; only the fallback test creates folders below
    // it.
    setEnv("HOME", home_);
    setEnv("XDG_DOCUMENTS_DIR", tmp_ / "docs");
    setEnv("XDG_DATA_HOME", tmp_ / "share");
    // An empty QUORVEL_HOME counts as unset in setupFolders.
    setEnv("QUORVEL_HOME", "");
    // The override makes the fake program folder AppPath in place of the test binary's folder.
    setHomeFolder(app_);
    setAppTitle("Quor/vel");
    // Forces the ini to be read again in each test.
    PortableMode = -1;
    cwd_ = std::filesystem::current_path();
  }
  void TearDown() override {
    for (auto& [name, value] : savedEnv_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    // Empty values return the override and the title to their defaults for later tests.
    setHomeFolder("");
    setAppTitle("");
    std::filesystem::current_path(cwd_);
    FolderGlobals::TearDown();
  }
  void setEnv(const std::string& name, const std::string& value) {
    // Only the first value seen is saved, so repeated calls within one test still restore the
    // value from before the test.
    if (!savedEnv_.count(name)) {
      const char* v = std::getenv(name.c_str());
      savedEnv_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  TTempDir tmp_;
  std::string home_, app_;
  std::filesystem::path cwd_;
  std::map<std::string, std::optional<std::string>> savedEnv_;
};

TEST_F(SetupFoldersTest, XdgFoldersWithTheTitle) {
  setupFolders();
  EXPECT_EQ(AppPath, app_);
  // The slash in the title became a dash.
  EXPECT_EQ(DocFolder, tmp_ / "docs/Quor-vel/");
  EXPECT_EQ(DatFolder, tmp_ / "share/Quor-vel/");
  EXPECT_EQ(PortableMode, 0);
  EXPECT_FALSE(std::filesystem::exists(DocFolder));  // nothing is created
  // DocFolder does not exist, so the current folder was left unchanged.
  EXPECT_EQ(std::filesystem::current_path(), cwd_);   // DocFolder does not exist yet
}

TEST_F(SetupFoldersTest, EntersAnExistingDocFolder) {
  std::filesystem::create_directories(tmp_ / "docs/Quor-vel");
  setupFolders();
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(tmp_ / "docs/Quor-vel"));
}

TEST_F(SetupFoldersTest, MissingRootsFallBackToTheProgramFolder) {
  setEnv("XDG_DOCUMENTS_DIR", tmp_ / "nodocs");
  setEnv("XDG_DATA_HOME", tmp_ / "noshare");
  setupFolders();
  // Without a documents root, DocFolder falls back to app_ plus "data/"; the data root then falls
  // back to the documents root, which is now app_, and takes the title.
  EXPECT_EQ(DocFolder, app_ + "data/");
  EXPECT_EQ(DatFolder, app_ + "Quor-vel/");
}

TEST_F(SetupFoldersTest, HomeFallbacksWithoutXdgVariables) {
  ::unsetenv("XDG_DOCUMENTS_DIR");
  // A relative XDG value is ignored in favour of the home fallback.
  setEnv("XDG_DATA_HOME", "relative/is/ignored");
  std::filesystem::create_directories(home_ + "/Documents");
  std::filesystem::create_directories(home_ + "/.local/share");
  setupFolders();
  EXPECT_EQ(DocFolder, home_ + "/Documents/Quor-vel/");
  EXPECT_EQ(DatFolder, home_ + "/.local/share/Quor-vel/");
}

TEST_F(SetupFoldersTest, PortableKeyKeepsEverythingBesideTheProgram) {
  const std::string me = programBaseName();
  // The ini sits in the program folder with a section named after the program, which is where
  // setupFolders looks for the Portable key.
  TTempDir::write(app_ + me + ".ini", "[" + me + "]\r\nPortable=1\r\n");
  setupFolders();
  EXPECT_EQ(PortableMode, 1);
  EXPECT_EQ(DocFolder, app_ + "data/");
  EXPECT_EQ(DatFolder, app_);

  // Read once: a second set-up keeps the mode even when the file changes.
  TTempDir::write(app_ + me + ".ini", "[" + me + "]\r\nPortable=0\r\n");
  // PortableMode is now 1, no longer negative, so the changed ini is not read again.
  setupFolders();
  EXPECT_EQ(PortableMode, 1);
}

TEST_F(SetupFoldersTest, HomeFolderPrecedence) {
  std::filesystem::create_directories(tmp_ / "envhome");
  setEnv("QUORVEL_HOME", tmp_ / "envhome");
  setupFolders();
  // The override from SetUp is checked before QUORVEL_HOME.
  EXPECT_EQ(AppPath, app_);  // --home wins over the environment

  setHomeFolder("");
  setupFolders();
  // The environment folder comes back normalised with a trailing slash.
  EXPECT_EQ(AppPath, tmp_ / "envhome/");

  setEnv("QUORVEL_HOME", "");
  setupFolders();
  // With neither override nor environment, AppPath is the folder of the running program.
  EXPECT_EQ(AppPath, std::filesystem::path(programFile()).parent_path().string() + "/");
}

TEST_F(SetupFoldersTest, ForcedPortableModeAsTheDesktopSetsIt) {
  // Any positive value counts as portable, and since it is not negative the ini is never read.
  PortableMode = 2;
  setAppTitle("Quorvel");
  setupFolders();
  EXPECT_EQ(DocFolder, app_ + "data/");
  EXPECT_EQ(DatFolder, app_);
}

TEST_F(SetupFoldersTest, DefaultTitleIsTheProgramName) {
  setAppTitle("");
  EXPECT_EQ(appTitle(), programBaseName());
  setupFolders();
  EXPECT_EQ(DocFolder, tmp_ / "docs/" + programBaseName() + "/");
}

TEST(ProgramBaseNameTest, NameWithoutFolderAndExtension) {
  // Holds only for a test binary of this name.
  EXPECT_EQ(programBaseName(), "quorvel_util_test");
}

}  // namespace
}  // namespace quorvel
