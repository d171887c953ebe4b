/*
 * Keeps a pool of sqlite3 handles on one database file, and runs SQL through it after translating
 * the text with accessSql. Pool state (idle_, total_, busy_, open_, lastIds_) is guarded by
 * poolMu_, with poolFree_ waking waiters. catalog_ caches column definitions under catalogMu_, and
 * writeMu_ lets only one writing statement step at a time across handles. open() must come before
 * select or exec, and close() waits until every checked-out handle is back. Result columns are
 * typed from the catalog, the declared type or the values, and each cell is then passed through
 * storedValue.
 */
#include "platform/db/sqliteconnection.h"

#include <sqlite3.h>

#include <cctype>

#include "platform/db/accesssql.h"
#include "platform/db/dberror.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

[[noreturn]] void fail(sqlite3* db) {
  throw TDbError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

// Finalizes in the destructor so every early throw after prepare releases the statement;
// finalizing a null statement is a no-op in SQLite.
class TStatement {
 public:
  TStatement() = default;
  ~TStatement() { sqlite3_finalize(st_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt** out() { return &st_; }
  sqlite3_stmt* get() const { return st_; }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// Booleans bind as integers 0/1 and date-times as ISO text. SQLITE_TRANSIENT makes SQLite copy the
// data, so the local iso string may die right after the call.
void bindValue(sqlite3* db, sqlite3_stmt* st, int i, const Variant& v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case VarType::Null:
      rc = sqlite3_bind_null(st, i);
      break;
    case VarType::Boolean:
      rc = sqlite3_bind_int(st, i, v.asBool() ? 1 : 0);
      break;
    case VarType::Integer:
      rc = sqlite3_bind_int64(st, i, v.asInt());
      break;
    case VarType::Float:
      rc = sqlite3_bind_double(st, i, v.asFloat());
      break;
    case VarType::Text:
      rc = sqlite3_bind_text64(st, i, v.asText().data(), v.asText().size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
      break;
    case VarType::Bytes:
      rc = sqlite3_bind_blob64(st, i, v.asBytes().data(), v.asBytes().size(), SQLITE_TRANSIENT);
      break;
    case VarType::DateTime: {
      std::string iso = isoText(v.asDateTime());
      rc = sqlite3_bind_text64(st, i, iso.data(), iso.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) fail(db);
}

// Binds the statement's parameters from params[next...]; next moves past the ones taken.
void bindParams(sqlite3* db, sqlite3_stmt* st, const TParams& params, size_t& next) {
  // The count is checked before any binding. With 3 parameters, next at 2 and a statement taking
  // 2, it needs 4 and throws "3 given, 4 or more expected".
  int n = sqlite3_bind_parameter_count(st);
  if (next + n > params.size())
    throw TDbError("Wrong number of parameters: " + std::to_string(params.size()) + " given, " +
                   std::to_string(next + n) + " or more expected");
  for (int i = 1; i <= n; ++i) bindValue(db, st, i, params[next++]);
}

// Text and blobs are built with the explicit byte count, so embedded NUL bytes survive; a
// zero-length blob can come back as a null pointer, hence the "" fallback.
Variant columnValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
      return Variant(static_cast<int64_t>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
      return Variant(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return Variant(std::string(p, sqlite3_column_bytes(st, i)));
    }
    case SQLITE_BLOB: {
      auto p = static_cast<const char*>(sqlite3_column_blob(st, i));
      return Variant::fromBytes(Bytes(p ? p : "", sqlite3_column_bytes(st, i)));
    }
    default:
      return Variant();
  }
}

// The type of a column without a declared type, from the values it holds.
TColumnType inferType(const std::vector<std::vector<Variant>>& rows, size_t col) {
  // Every flag starts true and each non-null value can only clear it; nulls are skipped, so an
  // all-null column stays Unknown. The first flag still true wins: {1, 2.5, null} gives Float, and
  // {"2015-03-05", "x"} gives String 255.
  bool any = false, ints = true, nums = true, isoTexts = true, texts = true, bytes = true;
  for (const auto& row : rows) {
    const Variant& v = row[col];
    if (v.isNull()) continue;
    any = true;
    VarType k = v.type();
    ints = ints && k == VarType::Integer;
    nums = nums && (k == VarType::Integer || k == VarType::Float);
    texts = texts && k == VarType::Text;
    bytes = bytes && k == VarType::Bytes;
    TDateTime d;
    // Text shorter than 10 characters never counts as a date-time.
    isoTexts = isoTexts && k == VarType::Text && v.asText().size() >= 10 && parseIso(v.asText(), d);
  }
  if (!any) return {};
  if (ints) return {TFieldType::Integer, 0, 0};
  if (nums) return {TFieldType::Float, 0, 0};
  if (isoTexts) return {TFieldType::DateTime, 0, 0};
  if (bytes) return {TFieldType::Blob, 0, 0};
  (void)texts;
  return {TFieldType::String, 255, 0};
}

// Looks only at the first six characters after leading blanks, uppercased; sqlite3_sql returns the
// text of this one prepared statement.
bool changesSchema(sqlite3_stmt* st) {
  const char* sql = sqlite3_sql(st);
  while (*sql && std::isspace(static_cast<unsigned char>(*sql))) ++sql;
  std::string head = upperText(std::string_view(sql).substr(0, 6));
  return head.starts_with("CREATE") || head.starts_with("DROP") || head.starts_with("ALTER");
}

}  // namespace

// A handle checked out of the pool for the lifetime of the object.
class TSqliteConnection::THandle {
 public:
  // The handle is checked in again in the destructor, so a TDbError thrown while it is in use
  // still returns it to the pool.
  explicit THandle(TSqliteConnection& c) : c_(c), db_(c.checkout()) {}
  ~THandle() { c_.checkin(db_); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  sqlite3* get() const { return db_; }

 private:
  TSqliteConnection& c_;
  sqlite3* db_;
};

// A maxHandles below 1 becomes 1.
TSqliteConnection::TSqliteConnection(int maxHandles, int busyTimeoutMs)
    : maxHandles_(maxHandles < 1 ? 1 : maxHandles), busyTimeoutMs_(busyTimeoutMs) {}

TSqliteConnection::~TSqliteConnection() { close(); }

// sqlite3_open_v2 may return a handle even when it fails, and that handle must still be closed; a
// null handle means allocation failed. With NOMUTEX each handle relies on being used by one thread
// at a time, which checkout provides.
sqlite3* TSqliteConnection::openHandle(bool create) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(file_.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    sqlite3_close(db);
    throw TDbError(msg, code);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, busyTimeoutMs_);
  // journal_mode also reads the file header, so a file that is no database fails here.
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=OFF;", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db);
    int code = sqlite3_extended_errcode(db);
    sqlite3_close(db);
    throw TDbError(msg, code);
  }
  return db;
}

// The first handle is opened before open_ is set, so a failed open leaves the connection closed
// with an empty pool.
void TSqliteConnection::open(const std::string& file, bool create) {
  close();
  std::lock_guard lock(poolMu_);
  file_ = file;
  sqlite3* db = openHandle(create);
  idle_.push_back(db);
  total_ = 1;
  open_ = true;
}

// Clearing open_ first makes checkout refuse new work, and makes checkin close handles returned
// during the wait and lower total_. The catalog is cleared only after poolMu_ is released, so the
// two locks are never held together here.
void TSqliteConnection::close() {
  std::unique_lock lock(poolMu_);
  open_ = false;
  poolFree_.wait(lock, [this] { return busy_ == 0; });
  for (sqlite3* db : idle_) sqlite3_close(db);
  idle_.clear();
  total_ = 0;
  lastIds_.clear();
  lock.unlock();
  std::lock_guard cat(catalogMu_);
  catalog_.clear();
}

bool TSqliteConnection::connected() const {
  std::lock_guard lock(poolMu_);
  return open_;
}

std::string TSqliteConnection::fileName() const {
  std::lock_guard lock(poolMu_);
  return file_;
}

// Reuses the most recently returned idle handle, otherwise opens a new one while total_ is below
// maxHandles_, otherwise waits and re-checks open_. total_ is reserved under the lock, so
// concurrent checkouts cannot exceed the limit; if opening fails, both counts are undone and
// waiters are woken.
sqlite3* TSqliteConnection::checkout() {
  std::unique_lock lock(poolMu_);
  for (;;) {
    if (!open_) throw TDbError("Database is not open");
    if (!idle_.empty()) {
      sqlite3* db = idle_.back();
      idle_.pop_back();
      ++busy_;
      return db;
    }
    if (total_ < maxHandles_) break;
    poolFree_.wait(lock);
  }
  ++total_;
  ++busy_;  // keeps close() waiting while the new handle opens outside the lock
  lock.unlock();
  try {
    return openHandle(false);
  } catch (...) {
    lock.lock();
    --total_;
    --busy_;
    poolFree_.notify_all();
    throw;
  }
}

void TSqliteConnection::checkin(sqlite3* db) {
  std::lock_guard lock(poolMu_);
  if (open_) {
    idle_.push_back(db);
  } else {
    sqlite3_close(db);
    --total_;
  }
  --busy_;
  poolFree_.notify_all();
}

// The LIKE escape makes the underscore literal, so only names starting with "sqlite_" are left
// out. Tables come in sqlite_master rowid order.
std::vector<std::string> TSqliteConnection::tables() {
  TResult r = select(
      "select name from sqlite_master where type='table' and name not like 'sqlite\\_%' "
      "escape '\\' order by rowid");
  std::vector<std::string> out;
  for (const auto& row : r.rows) out.push_back(row[0].asText());
  return out;
}

std::vector<TColumnDef> TSqliteConnection::columns(const std::string& table) {
  THandle h(*this);
  return columnsOn(h.get(), table);
}

// Takes the caller's handle, so select can read the schema on the handle it already holds; calling
// columns() there would need a second handle and would wait forever with maxHandles 1. The schema
// is read without catalogMu_, so two threads may both build the same entry and the later one is
// stored.
std::vector<TColumnDef> TSqliteConnection::columnsOn(sqlite3* db, const std::string& table) {
  std::string key = lowerText(table);
  {
    std::lock_guard lock(catalogMu_);
    auto it = catalog_.find(key);
    if (it != catalog_.end()) return it->second;
  }
  bool autoIncrement = false;
  {
    TStatement st;
    if (sqlite3_prepare_v2(db, "select sql from sqlite_master where name=? collate nocase", -1,
                           st.out(), nullptr) != SQLITE_OK)
      fail(db);
    sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) == SQLITE_ROW && sqlite3_column_text(st.get(), 0)) {
      std::string sql = upperText(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
      autoIncrement = sql.find("AUTOINCREMENT") != std::string::npos;
    }
  }
  std::vector<TColumnDef> cols;
  int keys = 0;
  {
    TStatement st;
    if (sqlite3_prepare_v2(db,
                           "select name, type, \"notnull\", dflt_value, pk "
                           "from pragma_table_info(?)",
                           -1, st.out(), nullptr) != SQLITE_OK)
      fail(db);
    sqlite3_bind_text(st.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      TColumnDef c;
      auto text = [&](int i) {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), i));
        return std::string(p ? p : "");
      };
      c.name = text(0);
      c.declType = text(1);
      c.notNull = sqlite3_column_int(st.get(), 2) != 0;
      c.hasDefault = sqlite3_column_type(st.get(), 3) != SQLITE_NULL;
      c.primaryKey = sqlite3_column_int(st.get(), 4) != 0;
      if (c.primaryKey) ++keys;
      cols.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE) fail(db);
  }
  for (auto& c : cols) {
    // Only a lone INTEGER PRIMARY KEY is the rowid, which SQLite numbers by itself.
    c.rowKey = c.primaryKey && keys == 1 && sameText(c.declType, "INTEGER");
    c.type = columnType(c.declType, c.rowKey && autoIncrement);
  }
  std::lock_guard lock(catalogMu_);
  catalog_[key] = cols;
  return cols;
}

// Prepares one statement and requires the parameter count to match exactly. Blank or comment-only
// text prepares to a null statement and throws "Empty statement".
TResult TSqliteConnection::select(const std::string& sql, const TParams& params) {
  std::string text = accessSql(sql);
  THandle h(*this);
  sqlite3* db = h.get();
  TStatement st;
  if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), st.out(), nullptr) !=
      SQLITE_OK)
    fail(db);
  if (!st.get()) throw TDbError("Empty statement");
  size_t next = 0;
  bindParams(db, st.get(), params, next);
  if (next != params.size())
    throw TDbError("Wrong number of parameters: " + std::to_string(params.size()) + " given, " +
                   std::to_string(next) + " expected");

  TResult r;
  int n = sqlite3_column_count(st.get());
  for (int i = 0; i < n; ++i) {
    TResultColumn c;
    c.name = sqlite3_column_name(st.get(), i);
    const char* table = sqlite3_column_table_name(st.get(), i);
    const char* origin = sqlite3_column_origin_name(st.get(), i);
    const char* decl = sqlite3_column_decltype(st.get(), i);
    // Table and origin are set only for a column read straight from a table, so its type comes
    // from the catalog; expressions fall back to the declared type, and otherwise to inference
    // after the rows are read.
    if (table && origin) {
      c.table = table;
      c.origin = origin;
      for (const auto& def : columnsOn(db, c.table))
        if (sameText(def.name, c.origin)) c.type = def.type;
    }
    if (c.type.type == TFieldType::Unknown && decl) c.type = columnType(decl);
    r.columns.push_back(std::move(c));
  }

  std::unique_lock<std::mutex> writing;
  // A writing statement holds writeMu_ from here to the end of the call; read-only ones take no
  // lock.
  if (!sqlite3_stmt_readonly(st.get())) writing = std::unique_lock(writeMu_);
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    std::vector<Variant> row;
    row.reserve(n);
    for (int i = 0; i < n; ++i) row.push_back(columnValue(st.get(), i));
    r.rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) fail(db);

  // Inference needs every row, so it runs only after stepping is done, and each cell is then
  // converted to its column's type.
  for (int i = 0; i < n; ++i) {
    TResultColumn& c = r.columns[i];
    if (c.type.type == TFieldType::Unknown) c.type = inferType(r.rows, i);
    for (auto& row : r.rows) row[i] = storedValue(c.type.type, row[i]);
  }
  return r;
}

// Runs each statement of the text in turn; parameters are consumed in order across statements, so
// "insert ... (?); update ... ?" gives the first parameter to the insert. It returns the sum of
// the per-statement changes.
int64_t TSqliteConnection::exec(const std::string& sql, const TParams& params) {
  std::string text = accessSql(sql);
  THandle h(*this);
  sqlite3* db = h.get();
  // Reset so that text without an insert reports 0 instead of an id left on this pooled handle by
  // earlier use.
  sqlite3_set_last_insert_rowid(db, 0);
  int64_t changed = 0;
  bool schema = false;
  size_t next = 0;
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end) {
    TStatement st;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, p, static_cast<int>(end - p), st.out(), &tail) != SQLITE_OK)
      fail(db);
    p = tail;
    // A null statement for blanks or a comment is skipped; p has already moved past it.
    if (!st.get()) continue;  // blanks or a comment
    bindParams(db, st.get(), params, next);
    bool writes = !sqlite3_stmt_readonly(st.get());
    // The flag accumulates over the text, so a later failure still clears the catalog for tables
    // changed by statements that already ran.
    schema = schema || changesSchema(st.get());
    std::unique_lock<std::mutex> writing;
    if (writes) writing = std::unique_lock(writeMu_);
    int before = sqlite3_total_changes(db);
    int rc;
    // Rows produced by a query inside exec are stepped through and discarded.
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      if (schema) {
        std::lock_guard cat(catalogMu_);
        catalog_.clear();
      }
      fail(db);
    }
    changed += sqlite3_total_changes(db) - before;
  }
  // Leftover parameters are detected only here, once every statement has run.
  if (next != params.size())
    throw TDbError("Wrong number of parameters: " + std::to_string(params.size()) + " given, " +
                   std::to_string(next) + " expected");
  if (schema) {
    std::lock_guard cat(catalogMu_);
    catalog_.clear();
  }
  {
    std::lock_guard lock(poolMu_);
    // Stored per thread, so lastInsertId reports the last exec on the calling thread, whichever
    // pooled handle ran it.
    lastIds_[std::this_thread::get_id()] = sqlite3_last_insert_rowid(db);
  }
  return changed;
}

int64_t TSqliteConnection::lastInsertId() const {
  std::lock_guard lock(poolMu_);
  auto it = lastIds_.find(std::this_thread::get_id());
  // 0 for a thread that has run no exec since open.
  return it == lastIds_.end() ? 0 : it->second;
}

}  // namespace quorvel
