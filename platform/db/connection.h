#pragma once
// TDbConnection: the database as the system sees it, independent of the engine behind it.
// SQLite (sqliteconnection.h) is the first implementation; a server database can follow.
//
// Statements are written in the Access dialect (accesssql.h) and take their values as bound
// parameters ("?"), converted on the way in: booleans as 0/1, date-times as ISO text, bytes as
// blobs. Every method may be called from any thread at any time; each statement is complete
// (committed) when its call returns. Failures throw TDbError with the database's message.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/fieldtype.h"
#include "util/variant.h"

namespace quorvel {

using TParams = std::vector<Variant>;

// One column of a table in the catalogue.
struct TColumnDef {
  std::string name;
  std::string declType;  // as declared, e.g. "VARCHAR(50)"
  TColumnType type;      // from declType (TYPES.md)
  bool notNull = false;
  bool hasDefault = false;
  bool primaryKey = false;
  bool rowKey = false;  // the engine assigns it on insert when left null (SQLite: rowid alias)
};

// One column of a query's result. table/origin name the table column it was read from; both
// are empty for an expression (or when the engine cannot tell).
struct TResultColumn {
  std::string name;
  TColumnType type;
  std::string table;
  std::string origin;
};

// A query's result, all rows in memory; values are typed per column (storedValue).
struct TResult {
  std::vector<TResultColumn> columns;
  std::vector<std::vector<Variant>> rows;
};

class TDbConnection {
 public:
  virtual ~TDbConnection() = default;
  TDbConnection(const TDbConnection&) = delete;
  TDbConnection& operator=(const TDbConnection&) = delete;

  // Opens the database named by target (for SQLite a file name). With create false a missing
  // database is an error. Opening an open connection closes it first.
  virtual void open(const std::string& target, bool create = false) = 0;
  // Waits for the statements running on other threads, then closes. Harmless when closed.
  virtual void close() = 0;
  virtual bool connected() const = 0;

  // User tables in creation order; the engine's own tables are left out.
  virtual std::vector<std::string> tables() = 0;
  // Columns of a table (or view) in their order; empty when there is no such table.
  virtual std::vector<TColumnDef> columns(const std::string& table) = 0;

  // Runs a query and returns all its rows.
  virtual TResult select(const std::string& sql, const TParams& params = {}) = 0;
  // Runs one or more statements (separated by ";"; the parameters are taken in order) and
  // returns the number of rows they inserted, changed or deleted.
  virtual int64_t exec(const std::string& sql, const TParams& params = {}) = 0;
  // The key the engine gave the row inserted by this thread's latest exec on this connection.
  virtual int64_t lastInsertId() const = 0;

 protected:
  TDbConnection() = default;
};

}  // namespace quorvel
