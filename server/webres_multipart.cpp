// TWebRes: multipart form data parsed in place, and saving the uploaded files.
#include <filesystem>
#include <string>

#include "server/webres.h"
#include "server/webtext.h"
#include "util/cp1252.h"
#include "util/encode.h"
#include "util/files.h"
#include "util/numbers.h"
#include "util/streams.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

std::string_view lastComponent(std::string_view fn) {
  const size_t sep = fn.find_last_of("/\\:");
  return sep == std::string_view::npos ? fn : fn.substr(sep + 1);
}

// Reads up to the next CR or LF and consumes it, plus one more byte when the body's line break
// is two bytes long.
std::string readLine(std::istream& in, size_t breakSize) {
  std::string line;
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    if (c == '\r' || c == '\n') {
      if (breakSize == 2) in.get();
      break;
    }
    line += static_cast<char>(c);
  }
  return line;
}

}  // namespace

// Parsing runs only when an upload index, a body stream and a boundary exist. A text part's
// decoded value goes to the parameters through wParam. A file part's bytes stay in the body:
// UpFiles gets "name=start;length;file", which SaveUploads reads later. A file part's parameter is
// the full client file name.
void TWebRes::ReadMultiPart() {
  if (!UpFiles || !body_ || Boundary.empty()) return;
  std::istream& in = *body_;
  const bool utf8 = lowerText(CharSet) == "utf-8";

  std::string lineBreak;
  in.clear();
  in.seekg(0);
  // The body's line break comes from its first CR or LF. That byte plus the next one forms a
  // two-byte break when the next is LF, or when an LF is followed by CR. Otherwise the break is
  // the single byte.
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    if (c != '\r' && c != '\n') continue;
    lineBreak = static_cast<char>(c);
    const int next = in.get();
    if (next == '\n' || (next == '\r' && c == '\n')) lineBreak += static_cast<char>(next);
    break;
  }
  // A body without any CR or LF yields no parameters and no index entries.
  if (lineBreak.empty()) return;
  // Content ends where this marker begins, so the break before the boundary never counts as
  // content.
  const std::string marker = lineBreak + Boundary;

  // The value of key (" name=" or " filename=") in a Content-Disposition line.
  auto field = [&](const std::string& line, std::string_view key) {
    // Example: for the key " name=" on the line `form-data; name="f"; filename="a.jpg"`, the value
    // is `"f"; filename="a.jpg"`. Cutting at ';' and removing the quotes gives f. " filename="
    // never matches " name=", because "file" stands before it.
    const size_t at = line.find(key);
    if (at == std::string::npos) return std::string();
    std::string v = line.substr(at + key.size());
    const size_t again = v.find(" name=");
    if (again != std::string::npos) v.erase(again);
    const size_t semi = v.find(';');
    if (semi != std::string::npos) v.erase(semi);
    // Only names and file names are URL-decoded here, so a bad escape in them throws out of
    // parsing. Part contents are not URL-decoded.
    const Bytes b = urlDecode(trimText(removeAll(v, "\"")));
    return utf8 ? webtext::utf8Text(b) : cp1252Text(b);
  };

  in.clear();
  in.seekg(0);
  std::string name, fileName;
  while (in.peek() != std::char_traits<char>::eof()) {
    // readLine returns an empty string for the blank line that ends a part's headers. The part's
    // content starts right after it.
    const std::string line = readLine(in, lineBreak.size());
    if (line.starts_with("Content-Disposition:")) {
      name = field(line, " name=");
      fileName = field(line, " filename=");
    }
    if (!line.empty()) continue;

    in.clear();
    const int64_t start = in.tellg();
    // A zero from streamFind means the marker is missing. Parsing stops and keeps the parts before
    // this one. Otherwise found is one past the marker's first byte. Example: 1000 content bytes
    // from start put the marker at start+1000, so found is start+1001 and the length is 1000.
    const int64_t found = streamFind(marker, in, 0);
    if (found == 0) return;
    const int64_t length = found - 1 - start;
    std::string value;
    // A file input with no file chosen has an empty filename. It takes the text branch, and its
    // empty value is never stored.
    if (!fileName.empty()) {
      UpFiles->add(name + "=" + std::to_string(start) + ";" + std::to_string(length) + ";" +
                   std::string(lastComponent(fileName)));
      value = fileName;
    } else {
      std::string bytes(static_cast<size_t>(length), '\0');
      in.seekg(start);
      in.read(bytes.data(), length);
      in.clear();
      // This seek lands on the line break before the boundary, so the readLine below consumes it.
      in.seekg(found - 1);
      value = utf8 ? webtext::utf8Text(bytes) : cp1252Text(bytes);
    }
    // Parts with an empty name or an empty value add no parameter.
    if (!name.empty() && !value.empty()) wParam(name, value);
    readLine(in, lineBreak.size());
    // Both are cleared, so the next part's headers start from nothing.
    name.clear();
    fileName.clear();
  }
}

int TWebRes::SaveUploads(std::string_view path, std::string_view UpExt) {
  if (!UpFiles || !body_ || Boundary.empty()) return 0;
  // DefaultUpExt applies only when the caller passes no filter.
  const std::string filter(UpExt.empty() ? std::string_view(DefaultUpExt) : UpExt);
  // getFileName resolves the folder against FilePath.
  std::string folder = getFileName(path, FilePath);
  if (folder.empty() || folder.back() != '/') folder += '/';

  int count = 0;
  for (const std::string& entry : UpFiles->lines()) {
    std::string rest = entry;
    const size_t eq = rest.find('=');
    // An entry without '=' leaves nothing to parse, and the stoll call below then throws.
    rest.erase(0, eq == std::string::npos ? rest.size() : eq + 1);
    const int64_t start = std::stoll(cutToken(rest, ";"));
    const int64_t length = std::stoll(cutToken(rest, ";"));
    // The name is reduced again here, so a stored entry with a path still lands in the folder.
    std::string fileName(lastComponent(cutToken(rest, ";")));
    for (char& c : fileName)
      if (c == '&' || c == '\'' || c == '*' || c == '?') c = '_';
    // "." and ".." name folders, not files.
    if (fileName.empty() || fileName == "." || fileName == "..") continue;

    const size_t dot = fileName.rfind('.');
    const std::string e = dot == std::string::npos ? std::string() : fileName.substr(dot);
    const std::string x = e.empty() ? e : e.substr(1);
    // Filter rules: an empty filter passes every file. A "*" item passes every file except those
    // listed as "-ext". Without "*", only listed extensions pass. A file without an extension is x
    // == "", so the item "-" excludes it.
    if (!filter.empty() && !inList("*", filter, false) && !inList(x, filter, false)) continue;
    if (inList("-" + x, filter, false)) continue;

    // Numbering keeps the extension last. For example, photo.jpg becomes photo(1).jpg, then
    // photo(2).jpg. A name without an extension becomes noext(1).
    const std::string stem = folder + fileName.substr(0, fileName.size() - e.size());
    std::string target = folder + fileName;
    std::error_code ec;
    // The error_code overload returns false when checking fails, so such a name is taken as free.
    for (int n = 1; std::filesystem::exists(target, ec); ++n)
      target = stem + "(" + intText(n) + ")" + e;

    // Earlier reads may have left EOF set, and seekg would fail until the state is cleared.
    body_->clear();
    body_->seekg(start);
    saveStream(*body_, target, false, length);
    // The heading is appended straight to Msg, without addMsg's "<br>" in front.
    if (count == 0) Msg += "[uploaded]:<br>";
    Msg += std::string(lastComponent(target)) + "<br>";
    wLog("upload: " + target);
    ++count;
  }
  return count;
}

}  // namespace quorvel
