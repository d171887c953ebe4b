/*
 * Name=value lookups all go through indexOfName, which folds case with lowerText and compares only
 * the text before a line's first "=", and value and setValue build on the index it returns. nameOf
 * and valueOf split a single line. text and setText convert between the line vector and one block
 * of text; setText(text()) gives back the same lines as long as no line itself holds CR or LF.
 */
#include "util/stringlist.h"

#include "util/textcase.h"

namespace quorvel {

std::string TStringList::text() const {
  std::string r;
  for (const auto& l : lines_) {
    r += l;
    r += "\r\n";
  }
  return r;
}

void TStringList::setText(std::string_view s) {
  lines_.clear();
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      lines_.emplace_back(s.substr(start, i - start));
      // A CR LF pair counts as one break; without skipping the LF it would add an empty line.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // Keeps a last line that has no break after it, while a trailing break adds no empty line:
  // "a\nb" gives "a","b" and "a\n" gives "a".
  if (start < s.size()) lines_.emplace_back(s.substr(start));
}

std::string TStringList::nameOf(std::string_view line) {
  size_t p = line.find('=');
  return p == std::string_view::npos ? std::string() : std::string(line.substr(0, p));
}

std::string TStringList::valueOf(std::string_view line) {
  size_t p = line.find('=');
  return p == std::string_view::npos ? std::string() : std::string(line.substr(p + 1));
}

int TStringList::indexOfName(std::string_view name) const {
  const std::string key = lowerText(name);
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string& l = lines_[i];
    size_t p = l.find('=');
    // Case folding keeps byte lengths, so only names of the same length can match.
    if (p != std::string::npos && p == key.size() &&
        lowerText(std::string_view(l).substr(0, p)) == key)
      return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::value(std::string_view name) const {
  int i = indexOfName(name);
  // A line without "=" never matches, so its text is never returned as a value.
  return i < 0 ? std::string() : valueOf(lines_[static_cast<size_t>(i)]);
}

void TStringList::setValue(std::string_view name, std::string_view v) {
  int i = indexOfName(name);
  if (v.empty()) {
    // Only the first matching line is removed; a later duplicate becomes the match for the next
    // lookup.
    if (i >= 0) lines_.erase(lines_.begin() + i);
    return;
  }
  if (i >= 0) {
    std::string& line = lines_[static_cast<size_t>(i)];
    // Keeps the stored spelling of the name: "Color=red" set via "COLOR" to "blue" becomes
    // "Color=blue".
    line = nameOf(line) + "=" + std::string(v);
  } else {
    lines_.push_back(std::string(name) + "=" + std::string(v));
  }
}

}  // namespace quorvel
