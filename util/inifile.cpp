/*
 * Reads and edits key=value settings files as a list of lines, each keeping its own line end, so
 * untouched lines are written back as they were. Every read parses the whole file and looks for
 * the first matching section header and, below it, the first matching key. A write takes a
 * process-wide mutex, reads the file again, edits the line list through setValue and replaces the
 * file by way of a temporary file and a rename. The encoding found on reading (UTF-8 with or
 * without BOM, or code page 1252) is kept on writing.
 */
#include "util/inifile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "util/cp1252.h"
#include "util/folders.h"
#include "util/numbers.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {
namespace {

// valueOf counts this in characters, so a UTF-8 value may hold more bytes than this.
constexpr size_t kMaxValueChars = 2047;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Line {
  std::string text;  // UTF-8, without its line end
  std::string end;   // "\r\n", "\n", "\r" or empty for a last line without one
};

struct IniText {
  bool ansi = false;  // the file was code page 1252 and is written back so
  bool bom = false;
  std::vector<Line> lines;

  // New lines take the first line end found in the file, so a CRLF file stays CRLF.
  std::string eol() const {
    for (const Line& l : lines)
      if (!l.end.empty()) return l.end;
    return "\n";
  }
};

// The section name of a header line, or false for any other line.
bool headerName(std::string_view line, std::string_view& name) {
  line = trimView(line);
  if (line.empty() || line[0] != '[') return false;
  // A header without "]" takes the rest of the line as its name; "  [ Other ]  " gives "Other".
  size_t close = line.find(']');
  name = trimView(
      line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  return true;
}

// The key of a key=value line, or false when the line has no "=".
bool keyName(std::string_view line, std::string_view& key) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = trimView(line.substr(0, eq));
  return true;
}

std::string valueOf(std::string_view line) {
  // This is only called on lines that keyName matched, so find('=') is not npos. The value starts
  // after the first "=", so "Eq=a=b" gives "a=b". Quotes are dropped only when both ends hold the
  // same quote character.
  std::string_view v = trimView(line.substr(line.find('=') + 1));
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    v = v.substr(1, v.size() - 2);
  // Counts characters, not bytes, and never cuts a UTF-8 sequence.
  size_t chars = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    // A byte that is not 10xxxxxx starts a character; when the 2048th character starts, the text
    // before it is returned. For example, "ä" followed by 3000 x keeps "ä" and 2046 x, because the
    // two bytes of "ä" count once.
    if ((static_cast<unsigned char>(v[i]) & 0xC0) != 0x80 && chars++ == kMaxValueChars)
      return std::string(v.substr(0, i));
  }
  return std::string(v);
}

bool readBytes(const std::string& file, std::string& bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

IniText parse(std::string_view bytes) {
  IniText ini;
  // The BOM is removed before the UTF-8 test and remembered for serialize.
  if (bytes.substr(0, kBom.size()) == kBom) {
    ini.bom = true;
    bytes.remove_prefix(kBom.size());
  }
  std::string text;
  // Text that is not valid UTF-8 is taken as code page 1252 and converted, so the line list is
  // UTF-8 in both cases.
  if (isUtf8(bytes)) {
    text = bytes;
  } else {
    ini.ansi = true;
    text = cp1252Text(bytes);
  }
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    // "\r\n" is one two-byte line end, and a lone "\r" or "\n" ends a line too. The index then
    // skips the "\n" of a pair.
    size_t endLen = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    ini.lines.push_back({text.substr(start, i - start), text.substr(i, endLen)});
    i += endLen - 1;
    start = i + 1;
  }
  // Text that ends with a line end adds no empty last line; otherwise the tail becomes a line with
  // an empty end.
  if (start < text.size()) ini.lines.push_back({text.substr(start), ""});
  return ini;
}

std::string serialize(const IniText& ini) {
  std::string text;
  for (const Line& l : ini.lines) text += l.text + l.end;
  if (ini.ansi) return cp1252Bytes(text);
  return ini.bom ? std::string(kBom) + text : text;
}

// Index of the header line of section, or -1.
int findSection(const IniText& ini, std::string_view section) {
  for (size_t i = 0; i < ini.lines.size(); ++i) {
    std::string_view name;
    // The first header that matches, ignoring case, wins; a later header with the same name is
    // never reached.
    if (headerName(ini.lines[i].text, name) && sameText(name, section)) return static_cast<int>(i);
  }
  return -1;
}

// Index of the line of key in the section whose header is at sectionIndex, or -1.
int findKey(const IniText& ini, int sectionIndex, std::string_view key) {
  // The search stops at the next header. Of two equal keys in one section the first is found, and
  // setValue replaces that same one.
  for (size_t i = static_cast<size_t>(sectionIndex) + 1; i < ini.lines.size(); ++i) {
    std::string_view name;
    if (headerName(ini.lines[i].text, name)) break;
    if (keyName(ini.lines[i].text, name) && sameText(name, key)) return static_cast<int>(i);
  }
  return -1;
}

void setValue(IniText& ini, std::string_view section, std::string_view key,
              const std::string& value) {
  const std::string eol = ini.eol();
  int s = findSection(ini, section);
  if (s < 0) {
    // A missing section goes at the end. The last line gets a line end if it lacks one, and a
    // blank line goes before the new header unless the last line is already blank.
    if (!ini.lines.empty()) {
      if (ini.lines.back().end.empty()) ini.lines.back().end = eol;
      if (!trimView(ini.lines.back().text).empty()) ini.lines.push_back({"", eol});
    }
    ini.lines.push_back({"[" + std::string(section) + "]", eol});
    ini.lines.push_back({std::string(key) + "=" + value, eol});
    return;
  }
  int k = findKey(ini, s, key);
  if (k >= 0) {
    std::string_view oldKey;
    Line& line = ini.lines[static_cast<size_t>(k)];
    // The key keeps its original spelling but loses the blanks around it: "  Y = 2 " becomes
    // "Y=3".
    keyName(line.text, oldKey);
    line.text = std::string(oldKey) + "=" + value;
    return;
  }
  // After the section's last non-blank line, so blank lines before the next section stay there.
  size_t last = static_cast<size_t>(s);
  for (size_t i = last + 1; i < ini.lines.size(); ++i) {
    std::string_view name;
    if (headerName(ini.lines[i].text, name)) break;
    if (!trimView(ini.lines[i].text).empty()) last = i;
  }
  // Without this, a last line that lacks a line end would run into the inserted line when
  // serialized.
  if (ini.lines[last].end.empty()) ini.lines[last].end = eol;
  ini.lines.insert(ini.lines.begin() + static_cast<long>(last) + 1,
                   Line{std::string(key) + "=" + value, eol});
}

[[noreturn]] void cannotWrite(const std::string& file) {
  throw std::runtime_error("In " + file + " kann nicht geschrieben werden");
}

void writeAtomically(const std::string& file, const std::string& bytes) {
  std::error_code ec;
  // Through a link, the file it points to is replaced, not the link.
  std::string target = file;
  if (std::filesystem::is_symlink(file, ec)) {
    auto real = std::filesystem::canonical(file, ec);
    if (!ec) target = real.string();
  }
  struct stat st {};
  // Only permission bits are kept, and a new file gets 0644. mkstemp gives the temporary file
  // owner-only permissions, so fchmod must set the kept mode.
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  std::string tmp = target + ".XXXXXX";
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces the file in one step.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) cannotWrite(file);
  bool ok = ::fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried. A write of 0 bytes counts as a failure, so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  // close runs even after a failure, so the descriptor is released, and its result still counts.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
  // Any failure removes the temporary file before the throw, so no temporary file is left next to
  // the target.
  if (!ok) {
    ::unlink(tmp.c_str());
    cannotWrite(file);
  }
  // The rename itself reaches the disk with the folder.
  std::string dir = std::filesystem::path(target).parent_path().string();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::string iniFile(std::string_view fileName, std::string_view folder) {
  return expandPath(fileName.empty() ? ".ini" : fileName, folder.empty() ? DatFolder : folder);
}

std::string iniSection(std::string_view section) {
  return section.empty() ? programBaseName() : std::string(section);
}

std::string readValue(const std::string& file, std::string_view section, std::string_view key,
                      std::string_view def) {
  std::string bytes;
  // A missing or unreadable file gives def and creates nothing.
  if (!readBytes(file, bytes)) return std::string(def);
  const IniText ini = parse(bytes);
  int s = findSection(ini, trimView(section));
  if (s < 0) return std::string(def);
  int k = findKey(ini, s, trimView(key));
  if (k < 0) return std::string(def);
  return valueOf(ini.lines[static_cast<size_t>(k)].text);
}

std::mutex& writeMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string rIni(std::string_view section, std::string_view key, std::string_view def,
                 std::string_view fileName, std::string_view folder) {
  return readValue(iniFile(fileName, folder), iniSection(section), key, def);
}

bool wIni(std::string_view section, std::string_view key, const Variant& value,
          std::string_view fileName, std::string_view folder) {
  const std::string file = iniFile(fileName, folder);
  const std::string sec = iniSection(section);
  std::string text = varText(value);
  // Line breaks become blanks so that the value stays on one line: "two\r\nlines" is written as
  // "two  lines".
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  std::lock_guard<std::mutex> lock(writeMutex());
  // The comparison happens under the lock, against the value as rIni reads it. An empty text for a
  // missing key equals the "" default, so nothing is created.
  if (readValue(file, sec, key, "") == text) return true;
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::path(file).parent_path();
  // A file standing where a folder should be makes create_directories fail, which throws with the
  // file name.
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) cannotWrite(file);
  }
  std::string bytes;
  IniText ini;
  // A missing file starts from an empty line list, which is written as UTF-8 without a BOM.
  if (std::filesystem::exists(file, ec)) {
    // An existing file that cannot be read throws instead of being overwritten with only the new
    // key.
    if (!readBytes(file, bytes)) cannotWrite(file);
    ini = parse(bytes);
  }
  setValue(ini, trimView(sec), trimView(key), text);
  writeAtomically(file, serialize(ini));
  return true;
}

}  // namespace quorvel
