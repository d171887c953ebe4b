#pragma once
// The database of the time-recording system: its tables and their creation.
#include <string>

#include "platform/db/connection.h"

namespace quorvel {

// The database file's name inside SysPath.
inline constexpr const char* kDataBaseFile = "brenvolaxis.db";

// Creates the tables Person, Journal, Project, Activity, Address, Book and Company (each
// table's first column is its key) and the administrator "admin" with the given password,
// stored as the lower-case MD5 digest of its code page 1252 bytes. Runs on an open, empty
// database; throws TDbError when a statement fails.
void createSchema(TDbConnection& db, const std::string& adminPassword);

// Creates the database file with the schema when no file of that name exists. Returns false,
// and changes nothing, when the file exists already.
bool initDatabase(const std::string& file, const std::string& adminPassword);

// A random password of 16 letters and digits from OpenSSL's generator.
std::string randomPassword();

}  // namespace quorvel
