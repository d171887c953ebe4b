/*
 * Free functions on list texts and tokens. The ignore-case variants fold with lowerText and rely
 * on folding keeping byte lengths. cutToken and tokenAt share findSep's detection, and tokenAt
 * detects once on the whole text, then cuts repeatedly with that separator fixed.
 */
#include "util/text.h"

#include "util/textcase.h"

namespace quorvel {
std::string_view trimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

bool inList(std::string_view item, std::string_view list, bool ignoreCase) {
  // Framing both texts in commas makes find match only whole items: ",ab," is not found in
  // ",abc,d,".
  std::string i = "," + std::string(item) + ",";
  std::string l = "," + std::string(list) + ",";
  if (ignoreCase) {
    i = lowerText(i);
    l = lowerText(l);
  }
  return l.find(i) != std::string::npos;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to,
                       bool ignoreCase) {
  if (from.empty()) return std::string(s);
  // Case folding keeps byte lengths, so positions found in the folded copy hold in s.
  std::string folded, foldedFrom;
  std::string_view hay = s, needle = from;
  if (ignoreCase) {
    folded = lowerText(s);
    foldedFrom = lowerText(from);
    hay = folded;
    needle = foldedFrom;
  }
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (size_t hit; (hit = hay.find(needle, pos)) != std::string_view::npos;) {
    // Copies from s rather than the folded copy, so text outside the matches keeps its case.
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // Resuming after the match skips inserted and overlapping text: "aaa" with "aa" finds 0,
    // resumes at 2, gives "ba".
    pos = hit + needle.size();
  }
  out.append(s.substr(pos));
  return out;
}

void replaceIn(std::string& s, std::string_view from, std::string_view to, bool ignoreCase) {
  s = replaceAll(s, from, to, ignoreCase);
}

std::string removeAll(std::string_view s, std::string_view part) {
  std::string r(s);
  if (part.empty()) return r;
  // Searching from the start after each erase catches joins: "aabb" becomes "ab", then "".
  for (size_t p; (p = r.find(part)) != std::string::npos;) r.erase(p, part.size());
  return r;
}

std::string findSep(std::string_view s) {
  std::string sep = "\t";
  for (std::string_view c : {",", "<br>", "|", ";", "\t"})
    if (s.find(c) != std::string_view::npos) sep = c;
  return sep;
}

std::string cutToken(std::string& s, std::string_view sep) {
  if (s.empty()) return {};
  std::string detected;
  if (sep.empty()) {
    detected = findSep(s);
    sep = detected;
  }
  size_t p = s.find(sep);
  std::string token;
  if (p == std::string::npos) {
    // Swapping hands over the whole text and leaves s empty.
    token.swap(s);
  } else {
    token = s.substr(0, p);
    s.erase(0, p + sep.size());
  }
  return token;
}

std::string tokenAt(std::string_view s, std::string_view sep, int n) {
  std::string detected;
  if (sep.empty()) {
    detected = findSep(s);
    sep = detected;
  }
  std::string rest(s), result;
  for (int i = 0; i < n; ++i) {
    result = cutToken(rest, sep);
    // An empty token with text left still counts; empty rest and empty token means past the last
    // token, so "a,b" with n 2147483647 stops after three cuts.
    if (rest.empty() && result.empty()) break;
  }
  return result;
}

bool isDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool sectionLines(const TStringList& lines, TStringList& list, std::string_view name) {
  const std::string header = lowerText("[" + std::string(name) + "]");
  bool found = false;
  for (const std::string& line : lines.lines()) {
    // Checked before the header match, so the next "[" line ends the section.
    if (found && !line.empty() && line[0] == '[') break;
    // Only the header's length is compared, so "[menu] extra" starts section "Menu".
    if (sameText(std::string_view(line).substr(0, header.size()), header)) {
      found = true;
      continue;
    }
    if (isBlank(line)) continue;
    if (found) list.add(line);
  }
  return found;
}

void freeStrings(std::unique_ptr<TStringList>& list) noexcept {
  // Moving out first leaves the caller's pointer null even if destruction throws.
  std::unique_ptr<TStringList> doomed = std::move(list);
  try {
    doomed.reset();
  } catch (...) {
  }
}

}  // namespace quorvel
