/*
 * Exercises TSqliteConnection against a fresh database file in a temporary folder. It covers
 * opening and refusing to open, the catalogue and its cache, rows affected and per-thread insert
 * ids, parameter conversion, error messages, result column types and Access-style date literals.
 * It also runs many threads sharing one small pool, or two connections on one file. Each test gets
 * a new fixture whose SetUp creates test.db, so no test sees another's tables. Failures are mostly
 * checked through errorOf, which turns a thrown TDbError into its message so expectations compare
 * plain strings.
 */
#include "platform/db/sqliteconnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/db/dataset.h"
#include "platform/db/dberror.h"
#include "platform/db/test_support.h"

namespace quorvel {
namespace {

class SqliteConnectionTest : public ::testing::Test {
 protected:
  // Only this open passes create; later opens in the tests rely on test.db already existing, and
  // MissingOrBrokenFileCannotBeOpened shows that a missing file then fails.
  void SetUp() override { db.open(dir.file("test.db"), true); }

  // dir is declared before db, so it is built first (SetUp needs its path) and destroyed after db.
  TTempDir dir;
  TSqliteConnection db;
};

TEST_F(SqliteConnectionTest, OpensInWalModeWithForeignKeysOff) {
  EXPECT_TRUE(db.connected());
  EXPECT_EQ(db.select("pragma journal_mode").rows.at(0).at(0), Variant("wal"));
  EXPECT_EQ(db.select("pragma foreign_keys").rows.at(0).at(0), Variant(int64_t{0}));
}

// The missing file fails because create defaults to false. The text file fails with SQLite's own
// message. connected stays false after either failure, so the same object can try again.
TEST_F(SqliteConnectionTest, MissingOrBrokenFileCannotBeOpened) {
  TSqliteConnection other;
  EXPECT_EQ(errorOf([&] { other.open(dir.file("missing.db")); }), "unable to open database file");
  EXPECT_FALSE(other.connected());
  {
    std::ofstream junk(dir.file("junk.db"));
    junk << "this is not a database, just some text that is long enough to be a header";
  }
  EXPECT_EQ(errorOf([&] { other.open(dir.file("junk.db")); }), "file is not a database");
  EXPECT_FALSE(other.connected());
}

// After close a statement throws before reaching SQLite, and the same object can be opened again;
// a CREATE changes no rows, so exec returns 0.
TEST_F(SqliteConnectionTest, ClosedConnectionRefusesStatements) {
  db.close();
  EXPECT_FALSE(db.connected());
  EXPECT_EQ(errorOf([&] { db.exec("create table t (a)"); }), "Database is not open");
  db.open(dir.file("test.db"));
  EXPECT_EQ(db.exec("create table t (a)"), 0);
}

// One exec runs four statements. The expected order Zeta, Alpha, Mid is not alphabetical, so the
// list is not sorted by name, and the index is not listed as a table.
TEST_F(SqliteConnectionTest, CatalogueListsUserTablesInCreationOrder) {
  db.exec(
      "create table Zeta (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(30) NOT NULL);"
      "create table Alpha (Code TEXT, Amount CURRENCY DEFAULT 0);"
      "create table Mid (Id INTEGER PRIMARY KEY, Stamp DATETIME);"
      "create index AlphaCode on Alpha (Code)");
  // AUTOINCREMENT made SQLite create sqlite_sequence, which must not show.
  EXPECT_EQ(db.tables(), (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));

  // The cache is keyed by lower-case name (see catalog_), so "zeta" finds the table declared as
  // Zeta while name keeps the declared case.
  auto zeta = db.columns("zeta");  // any case
  ASSERT_EQ(zeta.size(), 2u);
  EXPECT_EQ(zeta[0].name, "Id");
  EXPECT_EQ(zeta[0].type.type, TFieldType::AutoInc);
  EXPECT_TRUE(zeta[0].rowKey);
  EXPECT_EQ(zeta[1].name, "Name");
  EXPECT_EQ(zeta[1].declType, "VARCHAR(30)");
  // VARCHAR(30) maps to String with size 30 and a zero third member, while declType keeps the raw
  // declaration text.
  EXPECT_EQ(zeta[1].type, (TColumnType{TFieldType::String, 30, 0}));
  EXPECT_TRUE(zeta[1].notNull);

  auto alpha = db.columns("Alpha");
  ASSERT_EQ(alpha.size(), 2u);
  EXPECT_FALSE(alpha[0].rowKey);
  EXPECT_TRUE(alpha[1].hasDefault);
  EXPECT_EQ(alpha[1].type.type, TFieldType::Currency);

  auto mid = db.columns("Mid");
  // Zeta's Id has AUTOINCREMENT and becomes AutoInc, while this rowid key without it stays
  // Integer; both have rowKey set.
  EXPECT_EQ(mid[0].type.type, TFieldType::Integer);  // a rowid key, but no AUTOINCREMENT
  EXPECT_TRUE(mid[0].rowKey);
  // An unknown table gives an empty list, not an error.
  EXPECT_TRUE(db.columns("Nope").empty());

  // The cached catalogue follows changes of the schema.
  db.exec("alter table Alpha add column Extra MEMO");
  // An ALTER run through this connection drops the cached catalogue, so the third column shows
  // without an explicit refresh.
  EXPECT_EQ(db.columns("Alpha").size(), 3u);
}

TEST_F(SqliteConnectionTest, ExecReportsRowsAffectedAndLastInsertId) {
  EXPECT_EQ(db.exec("create table T (Id INTEGER PRIMARY KEY, Name TEXT)"), 0);
  EXPECT_EQ(db.exec("insert into T (Name) values (?),(?),(?)", {"a", "b", "c"}), 3);
  // The table is empty, so SQLite gives rowids 1, 2 and 3 and the last is 3; the update then
  // matches Ids 2 and 3.
  EXPECT_EQ(db.lastInsertId(), 3);
  EXPECT_EQ(db.exec("update T set Name=? where Id>=?", {"x", 2}), 2);
  EXPECT_EQ(db.exec("delete from T where Name=?", {"nobody"}), 0);
  // Several statements take the parameters in order.
  EXPECT_EQ(
      db.exec("insert into T (Id, Name) values (?, ?); delete from T where Id=?", {10, "ten", 1}),
      2);
  // The insert sets 10 and the following delete sets no insert id, so 10 stays; rows affected are
  // summed over both statements, and the count is 3 - 1 + 1 = 3.
  EXPECT_EQ(db.lastInsertId(), 10);
  EXPECT_EQ(db.select("select count(*) from T").rows[0][0], Variant(int64_t{3}));
}

// lastIds_ is keyed by thread id, so only the other thread sees 77, and after join the main thread
// still gets its own 5.
TEST_F(SqliteConnectionTest, LastInsertIdBelongsToTheCallingThread) {
  db.exec("create table T (Id INTEGER PRIMARY KEY, Name TEXT)");
  db.exec("insert into T (Id, Name) values (5, 'main')");
  int64_t seen = -1;
  std::thread other([&] {
    db.exec("insert into T (Id, Name) values (77, 'other')");
    seen = db.lastInsertId();
  });
  other.join();
  EXPECT_EQ(seen, 77);
  EXPECT_EQ(db.lastInsertId(), 5);
}

// A bool is stored as integer 1, a date-time as ISO text with seconds (0.5 of a day gives
// 12:00:00), bytes as a blob and an empty Variant as SQL null.
TEST_F(SqliteConnectionTest, ParametersAreConvertedForStorage) {
  db.exec("create table T (B BOOLEAN, D DATETIME, X BLOB, N TEXT)");
  TDateTime d;
  ASSERT_TRUE(tryEncodeDate(2015, 3, 5, d));
  db.exec("insert into T values (?, ?, ?, ?)",
          {true, Variant::fromDateTime(d + 0.5), Variant::fromBytes(std::string("\0\xff", 2)),
           Variant()});
  // The brackets around D show the text has no padding or fraction, and hex(X) shows the embedded
  // zero byte survived binding.
  auto r = db.select(
      "select typeof(B), B+0, typeof(D), '[' || D || ']', typeof(X), hex(X), typeof(N) from T");
  EXPECT_EQ(r.rows[0], (std::vector<Variant>{"integer", int64_t{1}, "text", "[2015-03-05 12:00:00]",
                                             "blob", "00FF", "null"}));
}

// Messages are SQLite's text, except the parameter-count checks, which word too few and too many
// values differently.
TEST_F(SqliteConnectionTest, ErrorsCarrySqliteMessage) {
  db.exec("create table T (Id INTEGER PRIMARY KEY, Name TEXT NOT NULL)");
  db.exec("insert into T values (1, 'a')");
  EXPECT_EQ(errorOf([&] { db.select("select * from Nope"); }), "no such table: Nope");
  EXPECT_EQ(errorOf([&] { db.exec("selec 1"); }), "near \"selec\": syntax error");
  EXPECT_EQ(errorOf([&] { db.exec("insert into T values (1, 'b')"); }),
            "UNIQUE constraint failed: T.Id");
  EXPECT_EQ(errorOf([&] { db.exec("insert into T (Id) values (2)"); }),
            "NOT NULL constraint failed: T.Name");
  EXPECT_EQ(errorOf([&] { db.select("select * from T where Id=? and Name=?", {1}); }),
            "Wrong number of parameters: 1 given, 2 or more expected");
  EXPECT_EQ(errorOf([&] {
              db.select("select * from T where Id=?", {1, 2});
            }),
            "Wrong number of parameters: 2 given, 1 expected");
  // The code is SQLite's extended result code, so a primary-key clash can be told apart from other
  // constraint failures.
  try {
    db.exec("insert into T values (1, 'b')");
  } catch (const TDbError& e) {
    EXPECT_EQ(e.code(), 1555);  // SQLITE_CONSTRAINT_PRIMARYKEY
  }
}

// A column traced to a table takes its type from that declaration, even under an alias. Computed
// columns have an empty table and a type inferred from their values. count gives Integer,
// max(Born) returns ISO text and so DateTime, the sum of 1.23456 and 2 gives Float, a constant
// gives String and an all-null column stays Unknown.
TEST_F(SqliteConnectionTest, ResultTypesComeFromDeclarationsOrValues) {
  db.exec(
      "create table T (Id INTEGER PRIMARY KEY AUTOINCREMENT, Born DATE, Paid CURRENCY);"
      "insert into T (Born, Paid) values ('2015-03-05', 1.23456), ('2016-01-02 08:00:00', 2)");
  auto r = db.select(
      "select Id, Born as B, count(*) as N, max(Born) as Last, sum(Paid) as S, 'x' as X, "
      "null as Nada from T");
  struct TCase {
    const char* name;
    TFieldType type;
    const char* table;
  };
  const TCase expected[] = {
      {"Id", TFieldType::AutoInc, "T"},    // from the table's definition
      {"B", TFieldType::DateTime, "T"},    // an alias keeps its origin
      {"N", TFieldType::Integer, ""},      // inferred from the values
      {"Last", TFieldType::DateTime, ""},  // ISO texts
      {"S", TFieldType::Float, ""},       {"X", TFieldType::String, ""},
      {"Nada", TFieldType::Unknown, ""},  // nothing to infer from
  };
  ASSERT_EQ(r.columns.size(), std::size(expected));
  for (size_t i = 0; i < r.columns.size(); ++i) {
    EXPECT_EQ(r.columns[i].name, expected[i].name);
    EXPECT_EQ(r.columns[i].type.type, expected[i].type) << expected[i].name;
    EXPECT_EQ(r.columns[i].table, expected[i].table) << expected[i].name;
  }
  // The DateTime column's value is converted, not left as text: max picks the later ISO string,
  // which must equal the parsed Variant.
  TDateTime last;
  ASSERT_TRUE(parseIso("2016-01-02 08:00:00", last));
  EXPECT_EQ(r.rows[0][3], Variant::fromDateTime(last));
}

// Both #m/d/yyyy# and #yyyy-mm-dd# literals and [bracketed] names are accepted. The bounds keep
// Ids 2 and 3 on 5 March and leave out 23:59 the day before and midnight of the 6th.
TEST_F(SqliteConnectionTest, AccessDateLiteralsSelectTheDay) {
  db.exec(
      "create table J (Id INTEGER PRIMARY KEY, Date DATETIME);"
      "insert into J (Date) values ('2015-03-04 23:59:00'), ('2015-03-05'), "
      "('2015-03-05 14:30:00'), ('2015-03-06')");
  auto r = db.select("select [Id] from [J] where [Date]>=#3/5/2015# and [Date]<#2015-03-06#");
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0][0], Variant(int64_t{2}));
  EXPECT_EQ(r.rows[1][0], Variant(int64_t{3}));
}

// Request threads share one connection (and a second process may use the file): every insert
// and every read must succeed, busy waits included.
TEST_F(SqliteConnectionTest, ConcurrentReadersAndWritersLoseNothing) {
  // AUTOINCREMENT gives every row a fresh Id, and the distinct-Id count at the end checks that no
  // two inserts shared one.
  db.exec("create table Log (Id INTEGER PRIMARY KEY AUTOINCREMENT, Worker INTEGER, N INTEGER)");
  // second has its own pool and its own writeMu_, so its writers and db's collide inside SQLite
  // and must wait out the busy timeout, as two processes would.
  TSqliteConnection second(3);  // like another process: its own handles and writer lock
  second.open(dir.file("test.db"));
  constexpr int kThreads = 8, kRows = 40;
  std::atomic<int> failures{0};
  std::string firstError;
  std::mutex errorMu;
  std::vector<std::thread> threads;
  for (int w = 0; w < kThreads; ++w) {
    // Even workers use db and odd ones use second. Each alternates plain inserts with TDataSet
    // appends and reads its own count after every row, which must already be i + 1; a lost or late
    // write counts as a failure.
    threads.emplace_back([&, w] {
      TDbConnection& conn = w % 2 ? static_cast<TDbConnection&>(second) : db;
      try {
        TDataSet ds(conn);
        ds.Open("select * from Log where Worker=?", {w});
        for (int i = 0; i < kRows; ++i) {
          if (i % 2) {
            conn.exec("insert into Log (Worker, N) values (?, ?)", {w, i});
          } else {
            ds.Append();
            ds.FieldByName("Worker").setAsInteger(w);
            ds.FieldByName("N").setAsInteger(i);
            ds.Post();
            // After Post the Id field must hold the generated key; null counts as a failure.
            if (ds.FieldByName("Id").IsNull()) ++failures;
          }
          auto r = conn.select("select count(*) from Log where Worker=?", {w});
          if (r.rows[0][0] != Variant(int64_t{i + 1})) ++failures;
        }
      } catch (const std::exception& e) {
        std::lock_guard lock(errorMu);
        if (firstError.empty()) firstError = e.what();
        ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0) << firstError;
  // 8 workers times 40 rows gives 320 rows, each with its own Id.
  EXPECT_EQ(db.select("select count(*) from Log").rows[0][0], Variant(int64_t{kThreads * kRows}));
  EXPECT_EQ(db.select("select count(distinct Id) from Log").rows[0][0],
            Variant(int64_t{kThreads * kRows}));
}

// Six threads share a pool of two handles, so checkout must make the extra threads wait rather
// than fail; 6 × 20 inserts give 120 rows.
TEST_F(SqliteConnectionTest, SmallPoolServesManyThreads) {
  TSqliteConnection narrow(2);
  narrow.open(dir.file("test.db"));
  narrow.exec("create table T (N INTEGER)");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int w = 0; w < 6; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 20; ++i) {
        try {
          narrow.exec("insert into T values (?)", {w});
          narrow.select("select count(*) from T");
        } catch (const TDbError&) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(narrow.select("select count(*) from T").rows[0][0], Variant(int64_t{120}));
}

}  // namespace
}  // namespace quorvel
