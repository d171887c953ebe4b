/*
 * TDataSet keeps a whole query result in memory as rows with per-load ids, plus a cursor (cur_
 * with bof_ and eof_) and a state. Every load goes through setupFields, which decides whether the
 * result can be written back to one table, which column is its key, and which fields are Required.
 * Edit, Append and Insert fill buffer_, field writes arrive through setValueAt, and Post turns the
 * buffer into an update or insert on the connection before changing rows_. Navigation first calls
 * checkBrowseMode, which posts a modified buffer and discards an unmodified one.
 */
#include "platform/db/dataset.h"

#include <cmath>

#include "platform/db/accesssql.h"
#include "platform/db/dberror.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

// valueAt returns this by reference when there is no row to read.
const Variant kNull;

// Booleans and date-times count as numbers, so true matches 1 and a date matches its serial value.
bool isNumeric(const Variant& v) {
  VarType k = v.type();
  return k == VarType::Integer || k == VarType::Float || k == VarType::Boolean ||
         k == VarType::DateTime;
}

double numeric(const Variant& v) {
  switch (v.type()) {
    case VarType::Integer:
      return static_cast<double>(v.asInt());
    case VarType::Float:
      return v.asFloat();
    case VarType::Boolean:
      return v.asBool() ? 1 : 0;
    case VarType::DateTime:
      return v.asDateTime();
    default:
      return 0;
  }
}

bool matches(const Variant& have, const Variant& want, const TLocateOptions& o) {
  // A null matches only a null.
  if (have.isNull() || want.isNull()) return have.isNull() && want.isNull();
  if (isNumeric(have) && isNumeric(want)) return numeric(have) == numeric(want);
  std::string a = valueText(have), b = valueText(want);
  if (o.caseInsensitive) {
    a = lowerText(a);
    b = lowerText(b);
  }
  // partialKey is a prefix test on the text, after optional lowercasing: "Meier" matches "me" when
  // case is ignored.
  return o.partialKey ? a.starts_with(b) : a == b;
}

}  // namespace

TDataSet::TDataSet(TDbConnection& conn) : conn_(conn) {}

TDataSet::~TDataSet() = default;

void TDataSet::checkActive() const {
  if (!Active()) throw TDbError("Cannot perform this operation on a closed dataset");
}

void TDataSet::checkCanModify() const {
  if (!canModify_) throw TDbError("Cannot modify a read-only dataset");
}

void TDataSet::checkBrowseMode() {
  checkActive();
  // Leaving edit or insert this way posts pending changes, and Post may throw, leaving the dataset
  // in edit or insert.
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) {
    if (modified_)
      Post();
    else
      Cancel();
  }
}

// ---- opening -------------------------------------------------------------------------------

void TDataSet::Open() {
  // Reopening an active dataset does nothing; use Open(sql, params) or Requery to run the query
  // again.
  if (Active()) return;
  load(conn_.select(SQL, Params));
  cur_ = 0;
  bof_ = true;
  eof_ = rows_.empty();
}

void TDataSet::Open(const std::string& sql, TParams params) {
  Close();
  SQL = sql;
  Params = std::move(params);
  Open();
}

void TDataSet::Close() {
  state_ = TDataSetState::Inactive;
  rows_.clear();
  buffer_.clear();
  original_.clear();
  modified_ = false;
  cur_ = 0;
  bof_ = eof_ = true;
}

void TDataSet::Requery() {
  checkBrowseMode();
  // Requery remembers the current row's key and position. After the reload, the cursor goes to the
  // last row with an equal key, or else to the old position clamped to the new row count.
  Variant key = keyIndex_ >= 0 && !rows_.empty() ? rows_[cur_].values[keyIndex_] : Variant();
  size_t at = cur_;
  load(conn_.select(SQL, Params));
  cur_ = rows_.empty() ? 0 : std::min(at, rows_.size() - 1);
  if (keyIndex_ >= 0 && !key.isNull()) {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].values[keyIndex_] == key) cur_ = i;
  }
  // A non-empty result clears both bof_ and eof_.
  bof_ = eof_ = rows_.empty();
}

void TDataSet::load(TResult result) {
  setupFields(result.columns);
  rows_.clear();
  rows_.reserve(result.rows.size());
  // Ids restart at 1 on every load, so a bookmark only identifies a row within the load that
  // issued it.
  nextId_ = 1;
  for (auto& values : result.rows) rows_.push_back({nextId_++, std::move(values)});
  buffer_.clear();
  original_.clear();
  modified_ = false;
  state_ = TDataSetState::Browse;
}

void TDataSet::setupFields(const std::vector<TResultColumn>& columns) {
  // Write-back needs one table, its key among the columns and no column from elsewhere.
  table_ = simpleSelectTable(SQL);
  std::vector<TColumnDef> defs;
  if (!table_.empty()) defs = conn_.columns(table_);
  // The dataset is writable only if simpleSelectTable found a table and the catalogue lists
  // columns for it.
  canModify_ = !defs.empty();
  keyIndex_ = -1;
  keyNumbered_ = false;
  std::vector<const TColumnDef*> defOf(columns.size(), nullptr);
  for (size_t i = 0; i < columns.size() && canModify_; ++i) {
    const TResultColumn& c = columns[i];
    // Every result column must come from that table and match a catalogue column by origin. An
    // expression column has no table, so it makes the whole dataset read-only.
    if (!sameText(c.table, table_)) {
      canModify_ = false;
      break;
    }
    for (const auto& d : defs)
      if (sameText(d.name, c.origin)) defOf[i] = &d;
    if (!defOf[i])
      canModify_ = false;
    else if (defOf[i] == &defs[0] && keyIndex_ < 0)
      keyIndex_ = static_cast<int>(i);
  }
  // A select that leaves out the key column, e.g. "select Name from Item", is read-only.
  if (keyIndex_ < 0) canModify_ = false;
  if (!canModify_) {
    table_.clear();
    keyIndex_ = -1;
  } else {
    // keyNumbered_ marks a key that the engine fills on insert when it is left null.
    keyNumbered_ = defs[0].rowKey || defs[0].type.type == TFieldType::AutoInc;
  }

  // Existing TField objects are kept when names and types match, so references to fields survive
  // Requery. Otherwise all fields are recreated.
  bool same = fields_.size() == columns.size();
  for (size_t i = 0; same && i < columns.size(); ++i)
    same = fields_[i]->name_ == columns[i].name && fields_[i]->type_ == columns[i].type;
  if (!same) {
    fields_.clear();
    for (size_t i = 0; i < columns.size(); ++i)
      fields_.push_back(std::make_unique<TField>(*this, static_cast<int>(i), columns[i].name,
                                                 columns[i].type, columns[i].origin));
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    TField& f = *fields_[i];
    f.origin_ = columns[i].origin;
    const TColumnDef* d = defOf[i];
    // Required holds only for writable datasets, and only for not-null columns the engine will not
    // fill itself: no default, no rowid alias, not AutoInc.
    f.Required = canModify_ && d && d->notNull && !d->hasDefault && !d->rowKey &&
                 d->type.type != TFieldType::AutoInc;
  }
}

// ---- fields --------------------------------------------------------------------------------

TField& TDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount())
    throw TDbError("Field index out of range: " + std::to_string(index));
  return *fields_[index];
}

TField* TDataSet::FindField(std::string_view name) const {
  // A closed dataset finds no field, so FieldByName throws "not found" in that case.
  if (!Active()) return nullptr;
  for (const auto& f : fields_)
    if (sameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  if (TField* f = FindField(name)) return *f;
  throw TDbError("Field '" + std::string(name) + "' not found");
}

TField* TDataSet::KeyField() const {
  return canModify_ && Active() ? fields_[keyIndex_].get() : nullptr;
}

const Variant& TDataSet::valueAt(int index) const {
  // In edit or insert, reads come from the buffer, so pending changes are visible.
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) return buffer_[index];
  if (state_ == TDataSetState::Inactive || rows_.empty()) return kNull;
  return rows_[cur_].values[index];
}

void TDataSet::setValueAt(int index, Variant v) {
  // Only valid in edit or insert, when buffer_ has one slot per field. Any write, even of the same
  // value, counts as a modification.
  buffer_[index] = std::move(v);
  modified_ = true;
}

// ---- navigation ----------------------------------------------------------------------------

void TDataSet::First() {
  checkBrowseMode();
  cur_ = 0;
  bof_ = true;
  eof_ = rows_.empty();
}

void TDataSet::Last() {
  checkBrowseMode();
  cur_ = rows_.empty() ? 0 : rows_.size() - 1;
  // Last sets eof_ on the final row; bof_ is set only when there are no rows.
  eof_ = true;
  bof_ = rows_.empty();
}

int TDataSet::MoveBy(int distance) {
  checkBrowseMode();
  // A distance of 0 leaves bof_ and eof_ as they are. Otherwise the move is clamped, and the
  // return value is the rows actually moved: from index 2 of 5 rows, MoveBy(10) lands on index 4,
  // sets eof_ and returns 2.
  if (distance == 0 || rows_.empty()) return 0;
  bof_ = eof_ = false;
  // 64-bit arithmetic keeps cur_ + distance from overflowing.
  int64_t target = static_cast<int64_t>(cur_) + distance;
  int64_t last = static_cast<int64_t>(rows_.size()) - 1;
  if (target < 0) {
    target = 0;
    bof_ = true;
  } else if (target > last) {
    target = last;
    eof_ = true;
  }
  int moved = static_cast<int>(target - static_cast<int64_t>(cur_));
  cur_ = static_cast<size_t>(target);
  return moved;
}

int TDataSet::RecNo() const {
  // During insert, RecNo reports the position the new row will take.
  if (state_ == TDataSetState::Insert) return static_cast<int>(insertAt_) + 1;
  return Active() && !rows_.empty() ? static_cast<int>(cur_) + 1 : 0;
}

void TDataSet::setRecNo(int recNo) {
  checkBrowseMode();
  // A record number outside 1..RecordCount is silently ignored.
  if (recNo < 1 || recNo > RecordCount()) return;
  cur_ = static_cast<size_t>(recNo - 1);
  bof_ = eof_ = false;
}

TBookmark TDataSet::GetBookmark() const {
  if (!Active() || rows_.empty()) return {};
  return {rows_[cur_].id};
}

bool TDataSet::BookmarkValid(const TBookmark& b) const {
  // Id 0 is the empty bookmark returned for a closed or empty dataset; row ids start at 1.
  if (b.id == 0) return false;
  for (const auto& r : rows_)
    if (r.id == b.id) return true;
  return false;
}

void TDataSet::GotoBookmark(const TBookmark& b) {
  checkBrowseMode();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id == b.id) {
      cur_ = i;
      bof_ = eof_ = false;
      return;
    }
  }
  throw TDbError("Record not found");
}

bool TDataSet::Locate(std::string_view fieldName, const Variant& value, TLocateOptions options) {
  checkBrowseMode();
  TField& f = FieldByName(fieldName);
  Variant want = value;
  try {
    // For an exact match, the value is first converted to the field's type, so "7" finds integer
    // 7. Partial keys stay as given because they are compared as text.
    if (!options.partialKey) want = convertValue(f.DataType(), value);
  } catch (const TDbError&) {
    // Compared as text then; a value that does not fit the field simply matches nothing.
  }
  // The first matching row wins. Without a match, the cursor stays put and false is returned.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (matches(rows_[i].values[f.Index()], want, options)) {
      cur_ = i;
      bof_ = eof_ = false;
      return true;
    }
  }
  return false;
}

// ---- editing -------------------------------------------------------------------------------

void TDataSet::Edit() {
  checkActive();
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) return;
  checkCanModify();
  // Editing an empty dataset starts an append instead.
  if (rows_.empty()) {
    Append();
    return;
  }
  // original_ keeps the values from before editing: postEdit compares against them and takes the
  // key for its where clause from them.
  buffer_ = original_ = rows_[cur_].values;
  modified_ = false;
  state_ = TDataSetState::Edit;
}

void TDataSet::beginInsert(size_t position) {
  buffer_.assign(fields_.size(), Variant());
  original_.clear();
  insertAt_ = position;
  state_ = TDataSetState::Insert;
  try {
    // OnNewRecord may preset values; if it throws, the insert is cancelled and the exception
    // passes on. modified_ is cleared afterwards, so a record holding only those presets is
    // discarded, not posted, when the user navigates away.
    if (OnNewRecord) OnNewRecord(*this);
  } catch (...) {
    Cancel();
    throw;
  }
  modified_ = false;
}

void TDataSet::Append() {
  checkBrowseMode();
  checkCanModify();
  beginInsert(rows_.size());
}

void TDataSet::Insert() {
  checkBrowseMode();
  checkCanModify();
  // Insert places the new row before the current one, and Append after the last.
  beginInsert(rows_.empty() ? 0 : cur_);
}

void TDataSet::Cancel() {
  if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
  buffer_.clear();
  original_.clear();
  modified_ = false;
  state_ = TDataSetState::Browse;
}

void TDataSet::Post() {
  if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert)
    throw TDbError("Dataset not in edit or insert mode");
  // BeforePost runs before the Required check, so it can still fill required fields, and throwing
  // from it stops the post.
  if (BeforePost) BeforePost(*this);
  // The numbered key is exempt during insert because the engine assigns it.
  for (const auto& f : fields_)
    if (f->Required && buffer_[f->Index()].isNull() &&
        !(state_ == TDataSetState::Insert && f->Index() == keyIndex_ && keyNumbered_))
      throw TDbError("Field '" + f->FieldName() + "' must have a value");
  // If the statement throws, the state, buffer and original values stay as they were, and
  // AfterPost does not run.
  if (state_ == TDataSetState::Edit)
    postEdit();
  else
    postInsert();
  buffer_.clear();
  original_.clear();
  modified_ = false;
  state_ = TDataSetState::Browse;
  if (AfterPost) AfterPost(*this);
}

Variant TDataSet::keyValue(const std::vector<Variant>& values) const { return values[keyIndex_]; }

void TDataSet::postEdit() {
  std::string sql;
  TParams params;
  for (const auto& f : fields_) {
    int i = f->Index();
    // Only changed columns go into the set list. With no change, no statement runs, but the row is
    // still overwritten from the buffer.
    if (buffer_[i] == original_[i]) continue;
    sql += sql.empty() ? "update " + bracketName(table_) + " set " : ", ";
    sql += bracketName(f->Origin()) + "=?";
    params.push_back(buffer_[i]);
  }
  if (!sql.empty()) {
    // The row is found by its key as it was before editing, so changing the key column itself
    // still updates the right row. A null key needs "is null", because "=?" never matches null.
    Variant key = keyValue(original_);
    sql += " where " + bracketName(fields_[keyIndex_]->Origin());
    if (key.isNull()) {
      sql += " is null";
    } else {
      sql += "=?";
      params.push_back(key);
    }
    // Zero affected rows means no row with that key exists any more.
    if (conn_.exec(sql, params) == 0) throw TDbError("Row cannot be located for updating");
  }
  rows_[cur_].values = buffer_;
}

void TDataSet::postInsert() {
  std::string names, marks;
  TParams params;
  for (const auto& f : fields_) {
    const Variant& v = buffer_[f->Index()];
    // Leaving null columns out lets column defaults and key numbering apply. When every value is
    // null, the statement becomes "default values".
    if (v.isNull()) continue;  // column defaults apply
    names += (names.empty() ? "" : ",") + bracketName(f->Origin());
    marks += marks.empty() ? "?" : ",?";
    params.push_back(v);
  }
  std::string sql = "insert into " + bracketName(table_) +
                    (names.empty() ? " default values" : " (" + names + ") values (" + marks + ")");
  conn_.exec(sql, params);
  TField& key = *fields_[keyIndex_];
  // A numbered key left null takes the engine's new id, converted to the key field's type.
  if (buffer_[keyIndex_].isNull() && keyNumbered_)
    buffer_[keyIndex_] = storedValue(key.DataType(), Variant(conn_.lastInsertId()));
  // The row is reread only when its key is known. If the reread does not return exactly one row,
  // the buffer stays as posted.
  if (!buffer_[keyIndex_].isNull()) {
    // Read the row back so that defaults and the database's own conversions show.
    std::string cols;
    for (const auto& f : fields_) cols += (cols.empty() ? "" : ",") + bracketName(f->Origin());
    TResult r = conn_.select("select " + cols + " from " + bracketName(table_) + " where " +
                                 bracketName(key.Origin()) + "=?",
                             {buffer_[keyIndex_]});
    if (r.rows.size() == 1) {
      for (size_t i = 0; i < fields_.size(); ++i)
        buffer_[i] = storedValue(fields_[i]->DataType(), r.rows[0][i]);
    }
  }
  // insertAt_ is clamped so the insert position never lies past the end of rows_.
  size_t at = std::min(insertAt_, rows_.size());
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), TRow{nextId_++, buffer_});
  cur_ = at;
  bof_ = eof_ = false;
}

void TDataSet::Delete() {
  checkActive();
  // During insert, Delete only discards the new record. During edit, the changes are cancelled,
  // not posted, before the row is deleted.
  if (state_ == TDataSetState::Insert) {
    Cancel();
    return;
  }
  Cancel();
  if (rows_.empty()) throw TDbError("Cannot perform this operation on an empty dataset");
  checkCanModify();
  if (BeforeDelete) BeforeDelete(*this);
  Variant key = keyValue(rows_[cur_].values);
  std::string sql =
      "delete from " + bracketName(table_) + " where " + bracketName(fields_[keyIndex_]->Origin());
  TParams params;
  if (key.isNull()) {
    sql += " is null";
  } else {
    sql += "=?";
    params.push_back(key);
  }
  // If no row was deleted, rows_ keeps the row and an error is thrown.
  if (conn_.exec(sql, params) == 0) throw TDbError("Row cannot be located for updating");
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(cur_));
  // The cursor keeps its index, so it moves to the next row, or to the new last row when the last
  // one was deleted.
  if (cur_ >= rows_.size()) cur_ = rows_.empty() ? 0 : rows_.size() - 1;
  bof_ = eof_ = rows_.empty();
  if (AfterDelete) AfterDelete(*this);
}

}  // namespace quorvel
