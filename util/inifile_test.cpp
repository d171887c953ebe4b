/*
 * Checks rIni and wIni on real files in a temporary folder. It covers how sections, keys, quotes,
 * length and encoding are read, the default file and section, and what a write keeps, skips,
 * creates or refuses. The fixture points the process-wide DatFolder at the temporary folder and
 * restores the saved value afterwards.
 */
#include "util/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "util/folders.h"
#include "util/test_tempdir.h"

namespace quorvel {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  // savedDat_ is initialised when the fixture is constructed, before this runs, so it holds the
  // value from before the test.
  void SetUp() override { DatFolder = dir_.path(); }
  void TearDown() override { DatFolder = savedDat_; }

  // Files in the folder, so that a leftover temporary file shows.
  std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TTempDir dir_;
  // Members are initialised in declaration order, so dir_ must stay above file_, which is built
  // from it.
  std::string file_ = dir_ / "s.ini";

 private:
  std::string savedDat_ = DatFolder;
};

TEST_F(IniFileTest, ReadsValuesIgnoringCaseTrimmedAndUnquoted) {
  TTempDir::write(file_,
                  "; comment=1\r\n"
                  "[Main]\r\n"
                  " Port = 8080 \r\n"
                  "Name=\"  quoted  \"\r\n"
                  "Single='x'\r\n"
                  "Half=\"x\r\n"
                  "Mixed=\"x'\r\n"
                  "Eq=a=b\r\n"
                  "Empty=\r\n"
                  "Port=9999\r\n"
                  "  [ Other ]  \r\n"
                  "port=1\n"
                  "Last=no line end");
  // The rows show that the first of two equal keys wins and that quotes go only when both ends
  // match. They also show that everything after the first "=" is the value, and that a key below a
  // later header belongs to that section.
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"main", "PORT", "8080"},  // the first of two equal keys
      {"Main", "Name", "  quoted  "},
      {"Main", "Single", "x"},
      {"Main", "Half", "\"x"},
      {"Main", "Mixed", "\"x'"},
      {"Main", "Eq", "a=b"},
      {"Main", "Empty", ""},
      {"Main", "Last", "default"},  // belongs to [ Other ]
      {"other", "Port", "1"},
      {"Other", "last", "no line end"},
      {"Main", "absent", "default"},
      {"absent", "Port", "default"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rIni(c.section, c.key, "default", file_), c.expected) << c.section << "/" << c.key;
}

TEST_F(IniFileTest, MissingFileGivesTheDefaultAndCreatesNothing) {
  // Reading does not create the folder or the file.
  EXPECT_EQ(rIni("S", "k", "d", dir_ / "sub/none.ini"), "d");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sub"));
}

TEST_F(IniFileTest, LongValuesAreCutAt2047Characters) {
  // "ä" is two bytes but one character, so the cut keeps it plus 2046 x, 2047 characters in all.
  const std::string longValue = "ä" + std::string(3000, 'x');
  TTempDir::write(file_, "[S]\nk=" + longValue + "\n");
  const std::string v = rIni("S", "k", "", file_);
  EXPECT_EQ(v, "ä" + std::string(2046, 'x'));
}

TEST_F(IniFileTest, Cp1252FileIsReadAsText) {
  // These bytes are not valid UTF-8, so the file is decoded as code page 1252.
  TTempDir::write(file_, "[S]\r\nk=Gr\xF6\xDF" "e\r\n");
  EXPECT_EQ(rIni("S", "k", "", file_), "Größe");
}

TEST_F(IniFileTest, DefaultsNameTheFileAndSectionAfterTheProgram) {
  const std::string me = programBaseName();
  TTempDir::write(dir_ / (me + ".ini"), "[" + me + "]\nk=own\n");
  // The empty file name resolves to the program's file, once in an explicit folder and once in
  // DatFolder. The later wIni with all defaults appends "n=5" to the same section, using the
  // file's "\n" line end.
  EXPECT_EQ(rIni("", "k", "", "", dir_.path()), "own");
  EXPECT_EQ(rIni("", "k", ""), "own");  // DatFolder
  EXPECT_EQ(rIni("", "k", "", ".ini", "**"), "own");
  EXPECT_TRUE(wIni("", "n", 5));
  EXPECT_EQ(TTempDir::read(dir_ / (me + ".ini")), "[" + me + "]\nk=own\nn=5\n");
}

TEST_F(IniFileTest, EqualValueLeavesTheFileUntouched) {
  TTempDir::write(file_, "[S]\nk=v\n");
  // The modification time is set to a fixed old value; it stays unchanged only if wIni does not
  // replace the file.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), old, 0), 0);
  EXPECT_TRUE(wIni("s", "K", "v", file_));
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);

  EXPECT_TRUE(wIni("S", "k", "V", file_));  // the comparison is case-sensitive
  EXPECT_EQ(TTempDir::read(file_), "[S]\nk=V\n");
}

TEST_F(IniFileTest, EmptyValueForAMissingKeyWritesNothing) {
  // Both values give the text "", which equals the default that rIni returns for the missing key,
  // so no file is created.
  EXPECT_TRUE(wIni("S", "k", "", file_));
  EXPECT_TRUE(wIni("S", "k", Variant(), file_));
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(IniFileTest, CreatesMissingFolders) {
  const std::string deep = dir_ / "a/b/c/q.ini";
  EXPECT_TRUE(wIni("Quorvel", "Port", 8080, deep));
  EXPECT_EQ(TTempDir::read(deep), "[Quorvel]\nPort=8080\n");
  EXPECT_EQ(rIni("quorvel", "port", "", deep), "8080");
}

TEST_F(IniFileTest, KeepsCommentsOtherSectionsOrderAndLineEnds) {
  TTempDir::write(file_,
                  "; settings\r\n"
                  "[A]\r\n"
                  "x=1\r\n"
                  "\r\n"
                  "[B]\r\n"
                  "  Y = 2 \r\n"
                  "; end");
  EXPECT_TRUE(wIni("b", "y", 3, file_));  // key keeps its spelling
  EXPECT_TRUE(wIni("A", "new", 2.5, file_));  // after the last line of [A]
  EXPECT_TRUE(wIni("C", "flag", true, file_));  // new section at the end
  // The new key of [A] goes before the blank line. "; end" gains the file's "\r\n", followed by a
  // blank line and the header of [C]. The boolean is written as "True".
  EXPECT_EQ(TTempDir::read(file_),
            "; settings\r\n"
            "[A]\r\n"
            "x=1\r\n"
            "new=2.5\r\n"
            "\r\n"
            "[B]\r\n"
            "Y=3\r\n"
            "; end\r\n"
            "\r\n"
            "[C]\r\n"
            "flag=True\r\n");
  EXPECT_EQ(filesIn(dir_.path()), std::vector<std::string>{"s.ini"});  // no temporary left
}

TEST_F(IniFileTest, ValuesAreWrittenSafely) {
  TTempDir::write(file_, "[S]\n");
  EXPECT_TRUE(wIni("S", "k", "two\r\nlines", file_));
  EXPECT_TRUE(wIni("S", "null", Variant(), file_));  // no key: nothing to write
  EXPECT_EQ(TTempDir::read(file_), "[S]\nk=two  lines\n");
  EXPECT_EQ(rIni("S", "k", "", file_), "two  lines");
}

TEST_F(IniFileTest, Cp1252FileStaysCp1252) {
  TTempDir::write(file_, "[S]\r\nname=M\xFCller\r\n");
  EXPECT_TRUE(wIni("S", "city", "Zürich", file_));
  // The written "ü" is one code page 1252 byte, like the one in the existing line.
  EXPECT_EQ(TTempDir::read(file_), "[S]\r\nname=M\xFCller\r\ncity=Z\xFCrich\r\n");
}

TEST_F(IniFileTest, KeepsTheFileModeAndByteOrderMark) {
  TTempDir::write(file_, "\xEF\xBB\xBF[S]\nk=1\n");
  // The rename replaces the file, so the mode survives only because writeAtomically copies it onto
  // the temporary file. The BOM is kept too.
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
  EXPECT_EQ(rIni("S", "k", "", file_), "1");
  EXPECT_TRUE(wIni("S", "k", 2, file_));
  EXPECT_EQ(TTempDir::read(file_), "\xEF\xBB\xBF[S]\nk=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, WriteFailureRaisesWithTheFileName) {
  // A file stands where the folder of the settings file should be, so creating that folder fails.
  TTempDir::write(dir_ / "blocker", "a file, not a folder");
  const std::string file = dir_ / "blocker/q.ini";
  try {
    wIni("S", "k", "v", file);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "In " + file + " kann nicht geschrieben werden");
  }
}

}  // namespace
}  // namespace quorvel
