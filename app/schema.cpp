/*
 * Creates the application's SQLite database. createSchema runs the fixed table and index
 * statements in order and then adds the administrator row. initDatabase wraps it for a new file,
 * refusing an existing one and removing the file and its -wal and -shm companions when a statement
 * throws. randomPassword gives a 16-character password from a fixed alphabet.
 */
#include "app/schema.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/db/sqliteconnection.h"
#include "server/websrv1.h"
#include "util/cp1252.h"
#include "util/random.h"

namespace quorvel {
namespace {

// Access-style declarations; the data layer maps them to field types (docs/architecture.md).
const char* const kTables[] = {
    "create table [Person] ("
    " [Uid] varchar(50) primary key not null,"
    " [Pw] varchar(32),"
    " [Acc] varchar(100),"
    " [Name] varchar(100),"
    " [Firstname] varchar(100),"
    " [Email] varchar(100),"
    " [Active] yesno default 1)",

    "create table [Journal] ("
    " [Id] integer primary key not null,"
    " [Person] varchar(50),"
    " [Date] date,"
    " [TimeIn] double,"
    " [TimeOut] double,"
    " [Time] double,"
    " [Total] double,"
    " [Text] varchar(255),"
    " [Customer] varchar(100),"
    " [Project] varchar(20),"
    " [Activity] varchar(20),"
    " [Type] varchar(1),"
    " [Status] integer)",
    "create index [JournalPersonDate] on [Journal] ([Person], [Date])",

    "create table [Project] ("
    " [Code] varchar(20) primary key not null,"
    " [Text] varchar(100),"
    " [Customer] varchar(100),"
    " [TargetTime] double,"
    " [Active] yesno default 1)",

    "create table [Activity] ("
    " [Code] varchar(20) primary key not null,"
    " [Text] varchar(100),"
    " [Active] yesno default 1)",

    "create table [Address] ("
    " [Id] integer primary key autoincrement,"
    " [Company] varchar(100),"
    " [Name] varchar(100),"
    " [Firstname] varchar(100),"
    " [Street] varchar(100),"
    " [Zip] varchar(20),"
    " [City] varchar(100),"
    " [Country] varchar(50),"
    " [Phone] varchar(50),"
    " [Email] varchar(100),"
    " [Notes] memo,"
    " [Active] yesno default 1)",
    "create index [AddressName] on [Address] ([Company], [Name], [Firstname])",

    "create table [Book] ("
    " [Id] integer primary key autoincrement,"
    " [Person] varchar(50),"
    " [Date] date,"
    " [Type] varchar(1),"
    " [Time] double,"
    " [Text] varchar(255))",

    "create table [Company] ("
    " [Id] integer primary key autoincrement,"
    " [Name] varchar(100),"
    " [Street] varchar(100),"
    " [Zip] varchar(20),"
    " [City] varchar(100),"
    " [Phone] varchar(50),"
    " [Email] varchar(100),"
    " [Header] longbinary)",
};

}  // namespace

void createSchema(TDbConnection& db, const std::string& adminPassword) {
  // Statements run in array order, so each index follows its table; the first failure throws and
  // skips the rest.
  for (const char* sql : kTables) db.exec(sql);
  // Values are bound to placeholders, and the password is stored as the MD5 hex of its code page
  // 1252 bytes.
  db.exec("insert into [Person] ([Uid], [Pw], [Acc], [Name]) values (?, ?, ?, ?)",
          {Variant("admin"), Variant(md5Hex(cp1252Bytes(adminPassword))), Variant("admin"),
           Variant("Administrator")});
}

bool initDatabase(const std::string& file, const std::string& adminPassword) {
  struct stat st {};
  // Any existing entry of that name makes this return false before anything is opened.
  if (stat(file.c_str(), &st) == 0) return false;
  TSqliteConnection db(1);
  db.open(file, true);
  try {
    createSchema(db, adminPassword);
  } catch (...) {
    // The connection is closed first so the files can be removed; SQLite's -wal and -shm side
    // files go too, then the error is passed on.
    db.close();
    for (const char* suffix : {"", "-wal", "-shm"})  // never leave half a database behind
      std::remove((file + suffix).c_str());
    throw;
  }
  db.close();
  return true;
}

// Draws 16 characters from the 57 listed: 24 upper-case letters, 25 lower-case letters and 8
// digits.
std::string randomPassword() {
  // Without look-alikes (I, l, O, 0, 1), since it is read off a terminal once.
  return randomText(16, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
}

}  // namespace quorvel
