#pragma once
// TSqliteConnection: TDbConnection over one SQLite file, for many request threads at once.
//
// Threads and locks:
//  - A pool of SQLite handles (at most maxHandles). Each statement checks out a handle for its
//    own duration only, so one handle serves one thread at a time and no lock is held while the
//    caller works with the rows. When every handle is out, callers wait on poolMu_/poolFree_.
//  - WAL journal: readers never wait for a writer nor for each other.
//  - Statements that write run under writeMu_, so writers of this process queue in order
//    instead of spinning on SQLITE_BUSY; the busy timeout covers other processes (a backup,
//    the sqlite3 shell).
//  - The catalogue cache (catalogMu_) is dropped by every CREATE, ALTER or DROP run here.
//  - close() waits until every handle is back, then closes them all.
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/connection.h"

struct sqlite3;

namespace quorvel {

class TSqliteConnection : public TDbConnection {
 public:
  explicit TSqliteConnection(int maxHandles = 16, int busyTimeoutMs = 15000);
  ~TSqliteConnection() override;

  void open(const std::string& file, bool create = false) override;
  void close() override;
  bool connected() const override;

  std::vector<std::string> tables() override;
  std::vector<TColumnDef> columns(const std::string& table) override;

  TResult select(const std::string& sql, const TParams& params = {}) override;
  int64_t exec(const std::string& sql, const TParams& params = {}) override;
  int64_t lastInsertId() const override;

  std::string fileName() const;

 private:
  class THandle;
  sqlite3* checkout();
  void checkin(sqlite3* db);
  sqlite3* openHandle(bool create);
  std::vector<TColumnDef> columnsOn(sqlite3* db, const std::string& table);

  const int maxHandles_;
  const int busyTimeoutMs_;

  mutable std::mutex poolMu_;  // guards everything down to lastIds_
  std::condition_variable poolFree_;
  std::string file_;
  bool open_ = false;
  std::vector<sqlite3*> idle_;
  int total_ = 0;  // handles that exist
  int busy_ = 0;   // handles checked out or being opened
  std::map<std::thread::id, int64_t> lastIds_;

  std::mutex writeMu_;  // held while a writing statement runs

  std::mutex catalogMu_;                                    // guards catalog_
  std::map<std::string, std::vector<TColumnDef>> catalog_;  // by lower-case table name
};

}  // namespace quorvel
