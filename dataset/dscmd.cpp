/*
 * Runs a named command on a dataset. dsCmd lower-cases the name and maps "apost" to "refreshx". It
 * handles open, reopen and reopenx itself and passes every other command to runOpen only while the
 * dataset is active, so a closed dataset answers false for those. runOpen compares the command as
 * plain text and lets platform exceptions escape; dsCmd catches them, keeps the message and
 * applies the caller's policy before returning false. reopenKeeping serves both reopenx and
 * refreshx.
 */
#include <exception>
#include <string>

#include "dataset/DBMod.h"
#include "util/dialogs.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

// Edit or Insert are the states in which Post or Cancel have pending work.
bool editing(const TDataSet& ds) {
  return ds.State() == TDataSetState::Edit || ds.State() == TDataSetState::Insert;
}

// Closes and opens again, back on the record that was current (if it is still there).
bool reopenKeeping(TDataSet& ds) {
  // Taken before Close, while the current record still exists in the open result.
  const TBookmark mark = ds.GetBookmark();
  ds.Close();
  ds.Open();
  try {
    // After reopening, the record may be gone, for example when the result got shorter. The
    // dataset then stays on its first record.
    if (ds.BookmarkValid(mark)) ds.GotoBookmark(mark);
  } catch (const std::exception&) {
    // Staying on the first record is good enough.
  }
  return ds.Active();
}

// The dataset is open here. Every dataset of this layer holds its rows client-side like the
// ADO family, so refreshx reopens rather than refreshes.
bool runOpen(TDataSet& ds, std::string cmd) {
  if (cmd == "cancel") {
    ds.Cancel();
    return ds.Active();
  }
  if (cmd == "refresh") {
    ds.Requery();
    return ds.Active();
  }
  if (cmd == "refreshx") return reopenKeeping(ds);
  if (cmd == "first") {
    // Right after opening, Bof is already true, so "first" answers false without moving.
    if (ds.Bof()) return false;
    ds.First();
    return true;
  }
  if (cmd == "prior") {
    if (ds.Bof()) return false;
    ds.Prior();
    // Reaching the beginning mark counts as failure, even though the cursor stays on record 1.
    return !ds.Bof();
  }
  if (cmd == "next") {
    if (ds.Eof()) return false;
    ds.Next();
    return !ds.Eof();
  }
  if (cmd == "last") {
    if (ds.Eof()) return false;
    ds.Last();
    return true;
  }

  // Pending changes are kept as they are and reported as success. An empty dataset makes
  // edit/update fail, while editadd and editnew fall through to appending.
  if (cmd == "edit" || cmd == "update" || cmd == "editadd" || cmd == "editnew") {
    if (!ds.CanModify()) return false;
    if (ds.Modified() || editing(ds)) return true;
    if (ds.RecordCount() > 0) {
      ds.Edit();
      return true;
    }
    if (cmd == "edit" || cmd == "update") return false;
  }
  // Renaming lets editnew and new reach the append branch below; editadd is listed there itself.
  if (cmd == "new" || cmd == "editnew") cmd = "app";

  if (cmd == "ins" || cmd == "insert") {
    if (!ds.CanModify()) return false;
    ds.Insert();
    return true;
  }
  if (cmd == "app" || cmd == "add" || cmd == "append" || cmd == "neu" || cmd == "editadd") {
    if (!ds.CanModify()) return false;
    ds.Append();
    return true;
  }
  if (cmd == "post") {
    if (ds.Modified() || editing(ds)) ds.Post();
    // With nothing pending this is true, because the dataset is not editing.
    return !editing(ds);
  }
  if (cmd == "postx") {
    // An untouched Insert is neither Modified nor Edit, so it is not saved and stays in Insert.
    if (!ds.Modified() && ds.State() != TDataSetState::Edit) return false;
    ds.Post();
    return true;
  }
  if (cmd == "del" || cmd == "del1") {
    // Checked before asking, so an empty or read-only dataset never shows the dialog.
    if (!ds.CanModify() || ds.IsEmpty()) return false;
    if (cmd == "del" && !askYesNo("Datensatz löschen?")) return false;
    ds.Delete();
    return true;
  }
  return false;
}

}  // namespace

bool dsCmd(TDataSet* ds, std::string_view command, int policy) {
  if (command.empty() || !ds) return false;
  std::string cmd = lowerText(command);
  // "apost" is an alias of refreshx; the comparisons below never see it.
  if (cmd == "apost") cmd = "refreshx";

  bool result = false;
  bool failed = false;
  std::string error;
  try {
    if (cmd == "open") {
      ds->Open();
      result = ds->Active();
    } else if (cmd == "reopen") {
      ds->Close();
      ds->Open();
      result = ds->Active();
    } else if (cmd == "reopenx") {
      result = reopenKeeping(*ds);
    } else if (ds->Active()) {
      result = runOpen(*ds, cmd);
    }
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  }
  if (!failed) return result;

  // Unknown policy values act like 0: the dataset keeps its state, including a failed edit.
  switch (policy) {
    case -1:
      ds->Cancel();
      break;
    case 1:
      errorMsg(Variant(error));
      break;
    case 2:
      raiseError(error);
    default:
      break;
  }
  return false;
}

}  // namespace quorvel
