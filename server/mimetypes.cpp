/*
 * Maps file extensions to content types. A built-in table is loaded first, and lines from a
 * mime.types file are added after it. Adding uses emplace, so a known extension keeps its first
 * type. mimeTable builds the process-wide table once from /etc/mime.types, and mimeTypeOf looks up
 * the part of a name after its last dot.
 */
#include "server/mimetypes.h"

#include <fstream>
#include <sstream>

#include "util/textcase.h"

namespace quorvel {

namespace {

const char* const kBuiltIn[][2] = {
    {"htm", "text/html"},
    {"html", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
    {"bmp", "image/bmp"},
    {"webp", "image/webp"},
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"json", "application/json"},
    {"xml", "application/xml"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"zip", "application/zip"},
};

}  // namespace

TMimeTable::TMimeTable() {
  for (const auto& e : kBuiltIn) types_.emplace(e[0], e[1]);
}

void TMimeTable::addFrom(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string type, ext;
    // A line whose first word holds no "/" is skipped, as are blank lines and comment-only lines.
    // Extensions are lowercased, the type is kept as written.
    if (!(words >> type) || type.find('/') == std::string::npos) continue;
    while (words >> ext) types_.emplace(lowerText(ext), type);
  }
}

std::string TMimeTable::find(std::string_view ext) const {
  // Lowercasing here matches the lowercased keys, so "HTML" finds "html".
  auto it = types_.find(lowerText(ext));
  return it == types_.end() ? std::string() : it->second;
}

const TMimeTable& mimeTable() {
  // Initialising a function-local static is thread-safe. When the file is missing, only the
  // built-in entries remain.
  static const TMimeTable table = [] {
    TMimeTable t;
    std::ifstream in("/etc/mime.types");
    if (in) t.addFrom(in);
    return t;
  }();
  return table;
}

std::string mimeTypeOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  const size_t sep = name.find_last_of("/\\:");
  std::string type;
  // The dot must follow the last "/", "\" or ":". For "dir.v2/readme" the dot is at 3 and the "/"
  // at 6, so there is no extension and the result is application/octet-stream. For "file." the
  // extension is empty and is found nowhere.
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep))
    type = mimeTable().find(name.substr(dot + 1));
  return type.empty() ? "application/octet-stream" : type;
}

}  // namespace quorvel
