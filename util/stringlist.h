#pragma once
// TStringList: an ordered list of text lines used as a name=value list. A line's name is the
// text before its first "=" (empty without "="), its value the text after it. Lookup by name
// ignores case and takes the first matching line. Not thread-safe; owners lock as they document.
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class TStringList {
 public:
  TStringList() = default;
  explicit TStringList(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  std::vector<std::string>& lines() { return lines_; }
  const std::vector<std::string>& lines() const { return lines_; }
  size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  void clear() { lines_.clear(); }
  void add(std::string line) { lines_.push_back(std::move(line)); }

  // The lines joined, each followed by "\r\n" (like a platform string list's text).
  std::string text() const;
  // Replaces the lines by those of s, split at CR LF, LF or a lone CR.
  void setText(std::string_view s);

  static std::string nameOf(std::string_view line);
  static std::string valueOf(std::string_view line);

  // Index of the first line whose name equals name ignoring case, or -1.
  int indexOfName(std::string_view name) const;
  // The value of the first line named name; empty text when absent.
  std::string value(std::string_view name) const;
  // Empty v removes the first line named name; else replaces its value or appends name=v.
  void setValue(std::string_view name, std::string_view v);

 private:
  std::vector<std::string> lines_;
};

}  // namespace quorvel
