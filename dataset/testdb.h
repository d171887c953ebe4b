#pragma once
// For the tests of this folder: a fresh SQLite file in a temporary folder with one table of
// every column kind the helpers tell apart, removed with the folder afterwards.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/sqliteconnection.h"
#include "platform/db/test_support.h"
#include "util/variant.h"

namespace quorvel {

// Item: one column per field type; rows 1 "Alpha" (values everywhere) and 2 "Beta" (nulls).
class TTestDb {
 public:
  TTestDb() {
    db.open(folder.file("quorvel.db"), true);
    db.exec(
        "create table Item (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(50) NOT NULL,"
        " Qty INTEGER, Small SMALLINT, Active BOOLEAN, Price CURRENCY, Amount DECIMAL(10,2),"
        " Ratio DOUBLE(8,3), Score REAL, Born DATETIME, Photo BLOB, Note MEMO, Wide NTEXT,"
        " Big BIGINT, Town VARCHAR(30));"
        "create table Empty (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(50));"
        "insert into Item (Name, Qty, Small, Active, Price, Amount, Ratio, Score, Born, Photo,"
        " Note, Wide, Big, Town) values ('Alpha', 7, 3, 1, 12.5, 3.456, 2.5, 0.25,"
        " '2015-03-05 14:30:00', x'01FF', 'line 1' || char(13, 10) || 'line 2', 'wide', 99,"
        " 'Bern');"
        "insert into Item (Name) values ('Beta')");
  }

  // A dataset on sql, open.
  std::unique_ptr<TDataSet> open(const std::string& sql) {
    auto ds = std::make_unique<TDataSet>(db);
    ds->Open(sql);
    return ds;
  }

  // A value as a fresh query reads it from the file.
  Variant stored(const std::string& sql) {
    TResult r = db.select(sql);
    return r.rows.empty() ? Variant("<no row>") : r.rows[0][0];
  }

  TTempDir folder;
  TSqliteConnection db;
};

}  // namespace quorvel
