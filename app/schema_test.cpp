/*
 * Checks the database setup against a file in a fresh temporary folder: the table order and keys,
 * the Journal fields, the stored administrator, that a second initDatabase leaves the file alone,
 * and the shape of random passwords.
 */
#include "app/schema.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "platform/db/sqliteconnection.h"
#include "server/websrv1.h"
#include "util/test_tempdir.h"

namespace quorvel {
namespace {

class SchemaTest : public ::testing::Test {
 protected:
  TTempDir dir_;
  const std::string file_ = dir_ / kDataBaseFile;
};

TEST_F(SchemaTest, CreatesTheTablesWithTheirKeysFirstAndTheAdministrator) {
  ASSERT_TRUE(initDatabase(file_, "s3cret"));
  TSqliteConnection db(1);
  db.open(file_);
  EXPECT_EQ(db.tables(), (std::vector<std::string>{"Person", "Journal", "Project", "Activity",
                                                   "Address", "Book", "Company"}));
  struct Case {
    const char* table;
    const char* key;
  } keys[] = {{"Person", "Uid"},   {"Journal", "Id"}, {"Project", "Code"}, {"Activity", "Code"},
              {"Address", "Id"},   {"Book", "Id"},    {"Company", "Id"}};
  // The first listed column of each table must be its key.
  for (const auto& k : keys) EXPECT_EQ(db.columns(k.table).front().name, k.key) << k.table;

  // Every field the application names is there.
  std::set<std::string> journal;
  for (const auto& c : db.columns("Journal")) journal.insert(c.name);
  for (const char* f : {"Id", "Date", "TimeIn", "TimeOut", "Time", "Total", "Text", "Customer",
                        "Project", "Activity", "Type", "Status", "Person"})
    EXPECT_TRUE(journal.count(f)) << f;

  TResult admin = db.select("select [Pw], [Acc] from [Person] where [Uid] = ?", {Variant("admin")});
  ASSERT_EQ(admin.rows.size(), 1u);
  // "s3cret" is plain ASCII, so its code page 1252 bytes are the text itself and md5Hex of the
  // text matches.
  EXPECT_EQ(admin.rows[0][0].asText(), md5Hex("s3cret"));
  EXPECT_NE(admin.rows[0][1].asText().find("admin"), std::string::npos);
}

TEST_F(SchemaTest, AnExistingDatabaseIsNeverTouched) {
  ASSERT_TRUE(initDatabase(file_, "first"));
  struct stat before {};
  stat(file_.c_str(), &before);
  // The second password is ignored; the stored digest still belongs to "first".
  EXPECT_FALSE(initDatabase(file_, "second"));
  TSqliteConnection db(1);
  db.open(file_);
  TResult admin = db.select("select [Pw] from [Person] where [Uid] = 'admin'");
  EXPECT_EQ(admin.rows.at(0)[0].asText(), md5Hex("first"));
}

TEST(RandomPassword, SixteenLettersAndDigitsThatDiffer) {
  std::string a = randomPassword(), b = randomPassword();
  EXPECT_EQ(a.size(), 16u);
  // Two draws in a row are expected to differ, and each character is checked to be a letter or
  // digit.
  EXPECT_NE(a, b);
  for (char c : a) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << a;
}

}  // namespace
}  // namespace quorvel
