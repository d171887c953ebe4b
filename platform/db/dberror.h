#pragma once
// TDbError: every failure of the data-access layer. what() is the database's own message
// (for SQLite the text of sqlite3_errmsg) or the layer's text for misuse of a dataset.
#include <stdexcept>
#include <string>

namespace quorvel {

class TDbError : public std::runtime_error {
 public:
  explicit TDbError(const std::string& message, int code = 0)
      : std::runtime_error(message), code_(code) {}
  // The database's extended result code; 0 for errors of the layer itself.
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace quorvel
