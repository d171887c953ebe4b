#pragma once
// The table editor. TWebDb is the one editor module of a process: the vocabulary and the shared
// view settings (Vars) and the tables list (Tables), read by every request thread. TWebDs is the
// view of one table for one request: it reads the editor's form input, runs the command against
// a dataset the caller owns, and prints list, record, input and export views into the request's
// page variable "content".
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "server/webres.h"
#include "util/stringlist.h"

namespace quorvel {

// A name=value list shared between threads. Every call takes the list's own lock: readers share
// it, a writer excludes everyone, so a reader never sees a half-written list. A rebuilt list is
// swapped in whole with assign.
class TSharedList {
 public:
  TSharedList() = default;
  TSharedList(const TSharedList&) = delete;
  TSharedList& operator=(const TSharedList&) = delete;

  // The value of the first line named n (ignoring case); empty text when absent.
  std::string value(std::string_view n) const;
  // Sets n to v, or with append to its old value followed by v, in one step. A resulting empty
  // value removes the line.
  void setValue(std::string_view n, std::string_view v, bool append = false);
  // A copy of the whole list, consistent at one moment.
  TStringList copy() const;
  std::string text() const;
  // Replaces the whole content at once.
  void assign(TStringList list);
  void setText(std::string_view s);

  // Runs f(const TStringList&) under the reader lock; f must not call back into this list.
  template <class F>
  auto read(F&& f) const {
    std::shared_lock<std::shared_mutex> lk(mu_);
    return f(static_cast<const TStringList&>(list_));
  }
  // Runs f(TStringList&) under the writer lock; f must not call back into this list.
  template <class F>
  auto write(F&& f) {
    std::unique_lock<std::shared_mutex> lk(mu_);
    return f(list_);
  }

 private:
  mutable std::shared_mutex mu_;
  TStringList list_;  // guarded by mu_
};

// The editor module. Create one per process (the application owns it) before any request
// reaches a TWebDs; it outlives every view. Vars and Tables are safe from any thread.
class TWebDb {
 public:
  TWebDb();   // DataModuleCreate
  ~TWebDb();  // DataModuleDestroy
  TWebDb(const TWebDb&) = delete;
  TWebDb& operator=(const TWebDb&) = delete;

  // Enters the vocabulary (in its fixed order) and a fresh salt "MD5" into Vars; Tables starts
  // empty. Throws std::runtime_error when OpenSSL's random generator fails.
  void DataModuleCreate();
  // Empties both lists.
  void DataModuleDestroy();

  TSharedList Vars;    // vocabulary, general settings n and per-table settings T.n
  TSharedList Tables;  // "@=T1,T2,", then per table "T#=first field" and "T=F1,F2,"

  // The catalogue spelling of table t when t names a table of the "@" entry (ignoring case);
  // empty text otherwise.
  std::string findTable(std::string_view t) const;
};

// The tables list of the database behind conn in the form TWebDb::Tables holds: "@=" and every
// table name followed by ","; then for each table "T#=" its first field and "T=" its fields,
// each followed by ",". Catalogue errors reach the caller.
TStringList tablesList(TDbConnection& conn);

// The include/exclude test of filter settings: items of list (separator as findSep detects) in
// order; "*" or name makes it true, "-*" or "-" + name false; the last match decides, no match
// gives def. With ignoreCase both sides are lower-cased.
bool inFilter(std::string_view name, std::string_view list, bool ignoreCase, bool def);

class TWebDs;
// Hook around a post; for BeforePost a false result cancels the post.
using TWebDsFt = std::function<bool(TWebDs&)>;

// The view of one table for one request. It borrows the request, the module and the dataset
// (Ds, set, opened and freed by the caller) and belongs to the request's thread. Session entries
// are read and written under the session's lock; the module's lists under their own guards.
//
// The caller's order: construct; set PageCt, lg, BeforePost as wanted; ReadInput; set Ds; for
// any command but "list" and "csv" open Ds with getSQL("") and, when KeyVal is set, with
// getSQL("*") (openSQL does both steps' opening with the bound Params); exec; Print, or for
// "list"/"csv" open Ds with getSQL("x"), go to its first record and Print.
class TWebDs {
 public:
  // Create: lg is set when the setting "LangId" ("1.22") is not empty.
  TWebDs(TWebRes& wr, TWebDb& wd);
  ~TWebDs();
  TWebDs(const TWebDs&) = delete;
  TWebDs& operator=(const TWebDs&) = delete;

  std::string Table;   // the table of the view; the catalogue's spelling, or "*" for "back"
  std::string Key;     // key field, from the tables list entry "T#" when first needed
  std::string KeyVal;  // key value of the addressed record
  std::string Cmd;     // list, show, ins, upd, sin, sup, sde, csv
  int PageCt = 0;      // records per list page; 0: no paging
  int PageStart = 0;   // zero-based list page; -1 stands for the last page until printed
  bool lg = false;     // captions as word references "[F]"
  bool IdOk = false;   // the posted form passed its check
  TDataSet* Ds = nullptr;  // borrowed; may be null
  TWebDb& wd;
  TWebRes& wr;
  TStringList Vars;        // the view's own variables
  TWebDsFt BeforePost;     // false cancels the post
  TWebDsFt AfterPost;      // after a successful post
  TParams Params;          // values bound to the statement of the latest getSQL

  // ---- Variables ------------------------------------------------------------------------------
  // Looks n up in the sources of q in order ("1" own, "2" module, "t" tables list, "p" "v" "l"
  // "s" the request's lists; "*" prefixes the next lookup with "*.", "." with "T."); the first
  // non-empty value wins, else v. A request-list lookup returns v itself when empty.
  std::string rVar(std::string_view n, std::string_view v = "", std::string_view q = "1.22") const;
  // Writes v to n (or to every name of a comma list) in the targets of q; "+" appends and "-"
  // replaces for the following codes. Own, module and tables entries set to "" are removed.
  // Returns v.
  std::string wVar(std::string_view n, std::string_view v, std::string_view q);
  // Writes each field's display text of the field list to "Fld_" + name through wVar(q).
  void rFields(std::string_view fields, std::string_view q);
  // Stores rVar("Fld_" + name, "", q) into each visible, writable field of the list (empty: all
  // fields); a missing value clears the field.
  void wFields(std::string_view fields, std::string_view q);

  // ---- Request cycle (webds_cycle.cpp) --------------------------------------------------------
  // Reads cmd, tab, key, the form check, the buttons, paging and the sort order.
  void ReadInput();
  // "f" the key field, "v" the current record's key value, "url" that value URL-encoded;
  // anything else the key field.
  std::string getKey(std::string_view opt = "");
  // The SELECT for opt: "" the columns and no record, "*" as "x" for list/csv else "1", "k"/"1"
  // the addressed record, "x" the filtered, sorted list. Sets Params (a numeric key is bound as
  // "?"; a key that is not one complete number binds null and selects nothing). The key's type
  // is read from Ds, so "k"/"1" expect Ds open on the table (after getSQL("")). The filter
  // "where" is trusted text; a sort order is used only when every item names a field of the
  // table (optionally bracketed, with " asc"/" desc"). Empty text when Table is not a table of
  // the tables list.
  std::string getSQL(std::string_view opt = "");
  // Ds->Open(getSQL(opt), Params). False, without opening, when Ds is missing or the statement
  // is empty. Database errors reach the caller.
  bool openSQL(std::string_view opt = "");
  // Runs cmd (empty: Cmd): record check, form check and post; moves Cmd to the view to print.
  // True after a successful save or delete.
  bool exec(std::string_view cmd = "");
  // Saves (sin, sup) or deletes (sde) the record from the posted fields (empty: "InputFields").
  // True when it was saved or deleted; errors become the request's error texts.
  bool PostInput(std::string_view Fields = "");

  // ---- Rendering (webds_print.cpp) ------------------------------------------------------------
  // Appends the view of cmd (empty: Cmd) to the page variable "content"; true when printed.
  bool Print(std::string_view cmd = "");
  // List page of Felder (empty: "ListFields") over Anzahl records (0: the page, or all).
  std::string PrintList(std::string_view Felder = "", int Anzahl = 0);
  // Record view of Felder (empty: all fields).
  std::string PrintRec(std::string_view Felder = "");
  // Input form of Felder (empty: "InputFields"); draws a new form reference.
  std::string PrintRecInput(std::string_view Felder = "");
  // Page buttons of the list; empty without paging or with one page only.
  std::string PrintNav(bool form);
  // Buttons of a button list, inside a form with the hidden fields when form.
  std::string PrintButton(std::string_view bts, bool form);
  // The hidden fields tab, key, act, ref and id of the form check.
  std::string PrintKey();

  // md5Hex of the code page 1252 form of salt + table + key + act + ref.
  std::string checkValue(std::string_view table, std::string_view key, std::string_view act,
                         std::string_view ref) const;

 private:
  std::unique_lock<std::recursive_mutex> sessionLock() const;
  std::string param(std::string_view n) const;
  bool readOnly() const;
  bool oneRecord() const;
  bool takeFormRef();
  bool isOrder(std::string_view order, bool directions) const;
  void storePageStart();
  void addContent(std::string_view s);

  std::string postedRef_;  // "ref" of the posted form
};

}  // namespace quorvel
