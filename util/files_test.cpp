/*
 * Tests resource lookup, whole-file reading, text detection, stream copying and line appending in
 * a temporary folder; the fixture points DocFolder at that folder for each test and restores the
 * old value afterwards, so relative names given to appendFile land there.
 */
#include "util/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "util/folders.h"
#include "util/test_tempdir.h"

namespace quorvel {
namespace {

TEST(RResTest, LooksUpEmbeddedResourcesIgnoringCase) {
  const Bytes lang = rRes("lang.txt", "RCDATA");
  ASSERT_FALSE(lang.empty());
  EXPECT_EQ(rRes("LANG.TXT", "RCDATA"), lang);
  EXPECT_EQ(rRes("lang_txt", "RCDATA"), lang);
  if (const char* src = std::getenv("QUORVEL_SOURCE_DIR")) {
    // The embedded copy is compared byte for byte with the file only when the environment names
    // the source tree.
    EXPECT_EQ(lang, TTempDir::read(std::string(src) + "/resources/lang.txt"));
  }
  EXPECT_EQ(rRes("missing.txt", "RCDATA"), "");
  EXPECT_EQ(rRes("", "RCDATA"), "");
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { DocFolder = dir_.path(); }
  void TearDown() override { DocFolder = savedDoc_; }

  TTempDir dir_;

 private:
  // Initialised when the fixture is built, before SetUp replaces DocFolder, so TearDown restores
  // the value from before the test.
  std::string savedDoc_ = DocFolder;
};

TEST_F(FilesTest, ReadFileBytes) {
  const Bytes bytes("a\0b\xFF\r\n", 6);
  TTempDir::write(dir_ / "b.bin", bytes);
  EXPECT_EQ(readFileBytes(dir_ / "b.bin"), bytes);
  EXPECT_EQ(readFileBytes(dir_ / "missing.bin"), "");
  // The folder opens, but fstat reports a directory, so this throws instead of returning empty.
  EXPECT_THROW(readFileBytes(dir_.path()), std::runtime_error);  // a folder is no file
  // Opening below a regular file fails with ENOTDIR, which counts as missing.
  EXPECT_EQ(readFileBytes(dir_ / "b.bin/x"), "");  // a file is no folder either

  Bytes large;
  for (int i = 0; i < 70000; ++i) large += static_cast<char>(i * 7 % 251);
  TTempDir::write(dir_ / "large.bin", large);
  EXPECT_EQ(readFileBytes(dir_ / "large.bin"), large);
  // Files whose size the system does not know in advance are read to their end all the same.
  const Bytes status = readFileBytes("/proc/self/status");
  EXPECT_NE(status.find("Name:"), Bytes::npos);
  EXPECT_EQ(status.back(), '\n');
}

TEST_F(FilesTest, ReadFileTextDetectsUtf8) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string expected;
  } cases[] = {
      {"utf8.txt", "Größe", "Größe"},
      {"ansi.txt", "Gr\xF6\xDF" "e", "Größe"},
      {"bom.txt", "\xEF\xBB\xBFGröße", "Größe"},
      {"ascii.txt", "plain\r\n", "plain\r\n"},
      {"euro.txt", "\x80 5", "€ 5"},
      {"mixed.txt", "Größe \xE4", "GrÃ¶ÃŸe ä"},  // not valid UTF-8 as a whole
      {"empty.txt", "", ""},
  };
  for (const Case& c : cases) {
    TTempDir::write(dir_ / c.name, c.bytes);
    EXPECT_EQ(readFileText(dir_ / c.name), c.expected) << c.name;
  }
  EXPECT_EQ(readFileText(dir_ / "missing.txt"), "");
}

TEST_F(FilesTest, SaveStreamCopiesCountBytesFromThePosition) {
  const std::string f = dir_ / "out.bin";
  std::istringstream in("0123456789");
  // The stream now stands at index 4, so the copy begins with "4".
  in.ignore(4);
  EXPECT_EQ(saveStream(in, f, false, 3), 3);
  EXPECT_EQ(TTempDir::read(f), "456");

  // After the first copy the stream stands at index 7; two more bytes give "78".
  EXPECT_EQ(saveStream(in, f, true, 2), 2);  // appended, from where the stream stands
  EXPECT_EQ(TTempDir::read(f), "45678");

  // A negative count rewinds to the start although the stream stood in the middle.
  EXPECT_EQ(saveStream(in, f, false, -1), 10);  // the whole stream from its start
  EXPECT_EQ(TTempDir::read(f), "0123456789");

  std::istringstream more("ab");
  EXPECT_EQ(saveStream(more, dir_ / "new.bin", true, -1), 2);  // append to a missing file
  EXPECT_EQ(TTempDir::read(dir_ / "new.bin"), "ab");

  // Nothing is copied, but the file is truncated because append is false.
  EXPECT_EQ(saveStream(more, f, false, 0), 0);  // the file is still emptied
  EXPECT_TRUE(std::filesystem::exists(f));
  EXPECT_EQ(TTempDir::read(f), "");
}

TEST_F(FilesTest, SaveStreamErrors) {
  std::istringstream in("abc");
  try {
    saveStream(in, dir_ / "short.bin", false, 5);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Stream-Lesefehler");
  }
  // The three bytes read before the stream ran out stay in the file.
  EXPECT_EQ(TTempDir::read(dir_ / "short.bin"), "abc");
  std::istringstream again("abc");
  // The file cannot be created in a folder that does not exist.
  EXPECT_THROW(saveStream(again, dir_ / "no/such/dir.bin", false, -1), std::runtime_error);
}

TEST_F(FilesTest, AppendFileWritesCp1252Lines) {
  const std::string f = dir_ / "log.txt";
  appendFile("erste Größe", f, true);  // a missing file is created
  // cp1252Bytes turns "ö" and "ß" into single bytes, and each line ends with CR LF.
  EXPECT_EQ(TTempDir::read(f), "erste Gr\xF6\xDF" "e\r\n");
  appendFile("zweite", f, true);
  EXPECT_EQ(TTempDir::read(f), "erste Gr\xF6\xDF" "e\r\nzweite\r\n");
  appendFile("neu", f, false);
  EXPECT_EQ(TTempDir::read(f), "neu\r\n");
}

TEST_F(FilesTest, AppendFileLandsInDocFolderAndSwallowsErrors) {
  appendFile("x", "rel.txt", true);
  EXPECT_EQ(TTempDir::read(dir_ / "rel.txt"), "x\r\n");
  // No folder is created, and the error is swallowed.
  appendFile("x", dir_ / "no/such/dir.txt", true);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no"));
  // Opening a folder as an output file fails silently; only the absence of an exception is
  // checked.
  appendFile("x", dir_.path(), true);  // a folder cannot take a line
}

}  // namespace
}  // namespace quorvel
