#pragma once
// TDataSet: the rows of one SELECT held in memory, like a client-side cursor, with navigation,
// bookmarks and an edit buffer that Post writes back to the table.
//
// Write-back works for a simple select of one table ("select ... from [T] where ... order by")
// whose columns are all plain columns of T including T's first column, the key: Post runs
// UPDATE or INSERT and Delete runs DELETE, located by the key's value as it was read. For a
// key the database numbers itself (AutoInc, SQLite's INTEGER PRIMARY KEY) a posted new row
// receives its key; after an insert the row is read again, so column defaults show.
//
// A dataset belongs to one thread at a time; the connection it borrows may be shared (see
// connection.h). Misuse (editing a read-only dataset, assigning in Browse state, an unknown
// field) throws TDbError, as do the database's own failures.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/field.h"

namespace quorvel {

enum class TDataSetState { Inactive, Browse, Edit, Insert };

// Identifies a record of an open dataset. Bookmarks are ordinal over a reopening: after Requery
// or Close/Open the same bookmark names the record at the same original position.
struct TBookmark {
  int64_t id = 0;  // 0: no record
  bool operator==(const TBookmark&) const = default;
};

struct TLocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;  // text values: the field's text begins with the value
};

using TDataSetNotify = std::function<void(TDataSet& ds)>;

class TDataSet {
 public:
  explicit TDataSet(TDbConnection& conn);  // borrows conn, which must outlive the dataset
  ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  TDbConnection& Connection() const { return conn_; }

  // The statement (Access dialect) and its bound parameters, used by Open and Requery.
  std::string SQL;
  TParams Params;

  // Runs SQL and fetches all rows; current record is the first. No-op when already open.
  void Open();
  // Sets SQL and Params, closing first when open, and opens.
  void Open(const std::string& sql, TParams params = {});
  // Discards pending changes and the rows. Fields keep their settings and handlers for the next
  // Open of the same columns.
  void Close();
  bool Active() const { return state_ != TDataSetState::Inactive; }
  // Runs the statement again (after posting pending changes), staying on the same record (by
  // key where there is one, else by position).
  void Requery();

  // Fields of the open dataset in column order (none while closed). FieldByName ignores case
  // and throws TDbError when absent; FindField returns nullptr instead.
  int FieldCount() const { return Active() ? static_cast<int>(fields_.size()) : 0; }
  TField& Fields(int index) const;
  TField* FindField(std::string_view name) const;
  TField& FieldByName(std::string_view name) const;

  // Navigation. Each first posts pending changes (or cancels when nothing changed). Bof is set
  // by First and by moving before the first record, Eof by Last and by moving past the last;
  // both hold on an empty dataset. MoveBy returns how many records it actually moved.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return rows_.empty(); }
  int RecordCount() const { return static_cast<int>(rows_.size()); }
  int RecNo() const;         // 1-based; 0 when empty or closed
  void setRecNo(int recNo);  // ignored outside 1..RecordCount

  TBookmark GetBookmark() const;  // of the current record; id 0 when there is none
  bool BookmarkValid(const TBookmark& b) const;
  void GotoBookmark(const TBookmark& b);  // TDbError when the record is gone
  // Moves to the first record whose field equals value (converted to the field's type);
  // false, without moving, when there is none.
  bool Locate(std::string_view fieldName, const Variant& value, TLocateOptions options = {});

  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool CanModify() const { return canModify_; }
  const std::string& TableName() const { return table_; }  // of a modifiable dataset
  TField* KeyField() const;                                // of a modifiable dataset

  // Edit the current record (on an empty dataset: Append). Append a new record at the end, or
  // Insert it before the current one; OnNewRecord fills it. Post writes (BeforePost may still
  // change fields or throw to keep the dataset in its state), Cancel discards, Delete removes
  // the current record from table and dataset (in Insert state it cancels).
  void Edit();
  void Append();
  void Insert();
  void Post();
  void Cancel();
  void Delete();

  // A nesting counter for views that walk the dataset.
  void DisableControls() { ++controlsDisabled_; }
  void EnableControls() {
    if (controlsDisabled_ > 0) --controlsDisabled_;
  }
  bool ControlsDisabled() const { return controlsDisabled_ > 0; }

  TDataSetNotify BeforePost;
  TDataSetNotify AfterPost;
  TDataSetNotify BeforeDelete;
  TDataSetNotify AfterDelete;
  TDataSetNotify OnNewRecord;

 private:
  friend class TField;
  struct TRow {
    int64_t id;
    std::vector<Variant> values;
  };

  const Variant& valueAt(int index) const;
  void setValueAt(int index, Variant v);
  void checkActive() const;
  void checkBrowseMode();
  void checkCanModify() const;
  void beginInsert(size_t position);
  void load(TResult result);
  void setupFields(const std::vector<TResultColumn>& columns);
  void postEdit();
  void postInsert();
  Variant keyValue(const std::vector<Variant>& values) const;

  TDbConnection& conn_;
  TDataSetState state_ = TDataSetState::Inactive;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<TRow> rows_;
  size_t cur_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  int64_t nextId_ = 1;

  std::vector<Variant> buffer_;    // the record being edited or inserted
  std::vector<Variant> original_;  // the record as it was read (Edit state)
  size_t insertAt_ = 0;
  bool modified_ = false;

  bool canModify_ = false;
  std::string table_;
  int keyIndex_ = -1;
  bool keyNumbered_ = false;  // the database assigns the key of a new row
  int controlsDisabled_ = 0;
};

}  // namespace quorvel
