/*
 * Works out the home, documents and data folders at start-up and expands file names against them.
 * setHomeFolder and setAppTitle store overrides that setupFolders reads; setupFolders then fills
 * AppPath, DocFolder, DatFolder and PortableMode from those overrides, the environment, whether
 * the XDG folders exist and the Portable key of the program's ini file. expandPath reads the
 * globals later, so its folder-relative results are meaningful only after setupFolders has run.
 */
#include "util/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "util/inifile.h"
#include "util/numbers.h"
#include "util/program.h"
#include "util/text.h"

namespace quorvel {

std::string AppPath;
std::string DocFolder;
std::string DatFolder;
// Negative means not read yet; setupFolders reads the ini only while it is negative, so a value
// set beforehand, or read once, is kept.
int32_t PortableMode = -1;

namespace {

// Function-local statics are created on first use, so the overrides do not depend on the order in
// which globals in other files are initialised.
std::string& homeOverride() {
  static std::string home;
  return home;
}

std::string& titleOverride() {
  static std::string title;
  return title;
}

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

bool dirExists(const std::string& dir) {
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec);
}

std::string userHome() {
  const char* h = std::getenv("HOME");
  // A non-empty HOME wins; otherwise the password database is asked for the user's entry.
  if (h && *h) return h;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return found->pw_dir;
  throw std::runtime_error("Der Benutzerordner ist nicht bekannt");
}

// An XDG variable holding an absolute folder, else home + fallback.
std::string xdgFolder(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // A relative value, such as "relative/is/ignored", is skipped in favour of the fallback below
  // the home folder.
  if (v && v[0] == '/') return v;
  return userHome() + fallback;
}

std::string folderOf(const std::string& file) {
  size_t p = file.rfind('/');
  // Keeps the trailing slash; a name without any slash gives empty text.
  return p == std::string::npos ? std::string() : file.substr(0, p + 1);
}

}  // namespace

void setHomeFolder(std::string_view dir) {
  std::string d(dir);
  if (!d.empty() && d[0] != '/') {
    std::error_code ec;
    // A relative folder is made absolute against the current folder and normalised.
    d = std::filesystem::absolute(d, ec).lexically_normal().string();
  }
  // Empty text clears the override.
  homeOverride() = d.empty() ? d : withSlash(d);
}

void setAppTitle(std::string_view title) { titleOverride() = title; }

std::string appTitle() {
  return titleOverride().empty() ? programBaseName() : titleOverride();
}

std::string programBaseName() {
  std::string f = programFile();
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, keeping the whole name.
  f = f.substr(f.rfind('/') + 1);
  size_t dot = f.rfind('.');
  // A dot at index 0, as in ".hidden", stays part of the name instead of being taken for an
  // extension.
  return dot == std::string::npos || dot == 0 ? f : f.substr(0, dot);
}

void setupFolders() {
  std::string docRoot = withSlash(xdgFolder("XDG_DOCUMENTS_DIR", "/Documents"));
  std::string appRoot = withSlash(xdgFolder("XDG_DATA_HOME", "/.local/share"));
  // A slash in the title would open a subfolder, so "Quor/vel" becomes "Quor-vel/".
  const std::string title = replaceAll(appTitle(), "/", "-") + "/";
  AppPath = homeOverride();
  if (AppPath.empty()) {
    const char* env = std::getenv("QUORVEL_HOME");
    if (env && *env) {
      // The environment value goes through setHomeFolder to be normalised, and the override is
      // then cleared so a later call reads the environment again.
      setHomeFolder(env);
      AppPath = homeOverride();
      homeOverride().clear();
    } else {
      AppPath = folderOf(programFile());
    }
  }
  // Missing roots fall back in a chain: the documents root to the home folder, the data root to
  // the documents root.
  if (!dirExists(docRoot)) docRoot = AppPath;
  if (!dirExists(appRoot)) appRoot = docRoot;
  DocFolder = docRoot + title;
  DatFolder = appRoot + title;
  // Documents that fall back to the home folder go into its data/ subfolder instead of a titled
  // one.
  if (docRoot == AppPath) DocFolder = AppPath + "data/";
  if (PortableMode < 0) PortableMode = toInt(rIni(programBaseName(), "Portable", "0", "", AppPath));
  if (PortableMode > 0) {
    DocFolder = AppPath + "data/";
    DatFolder = AppPath;
  }
  if (dirExists(DocFolder)) {
    std::error_code ec;
    // Errors are ignored; a folder that cannot be entered leaves the current folder unchanged.
    std::filesystem::current_path(DocFolder, ec);
  }
}

std::string expandPath(std::string_view nameIn, std::string_view baseIn) {
  std::string name = replaceAll(nameIn, "://", ":/");
  std::string base(baseIn);
  if (name.empty()) name = programFile();
  if (base.empty() || base == "*") {
    base = DocFolder;
  } else if (base == "**") {
    base = DatFolder;
  }
  // Also catches an empty DocFolder or DatFolder, making the home folder the last fallback.
  if (base.empty() || base == "#p") base = AppPath;
  const auto placeholders = [](std::string& s) {
    // Placeholders apply only when the text holds a '*'; each is replaced wherever it occurs.
    if (s.find('*') == std::string::npos) return;
    replaceIn(s, "*doc*", DocFolder);
    replaceIn(s, "*dat*", DatFolder);
    replaceIn(s, "*path*", AppPath);
  };
  placeholders(name);
  placeholders(base);
  // A base that names a file stands for its folder.
  {
    size_t firstDot = base.find('.'), lastDot = base.rfind('.'), lastSlash = base.rfind('/');
    // The base counts as a file name when it holds no "..", its first dot is at index 3 or later,
    // and the last dot follows the last slash: "/dir/file.txt" becomes "/dir/", while "ab.c"
    // (first dot at index 2) stays a folder.
    if (base.find("..") == std::string::npos && firstDot != std::string::npos && firstDot >= 3 &&
        (lastSlash == std::string::npos || lastDot > lastSlash))
      base = lastSlash == std::string::npos ? std::string() : base.substr(0, lastSlash + 1);
  }
  if (!base.empty() && base.back() != '/') base += '/';
  // A name that is only an extension, such as ".ini", gets the program's base name in front.
  if (name.find("..") == std::string::npos && !name.empty() && name[0] == '.') name = programBaseName() + name;
  // No drives: a name beginning with "/" is absolute as it stands.
  while (name.compare(0, 3, "../") == 0) {
    name.erase(0, 3);
    // Drops the trailing slash, then cuts after the slash before it; the size check keeps the root
    // "/", so climbing stops there.
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    size_t p = base.rfind('/');
    if (p != std::string::npos) base.erase(p + 1);
  }
  // Names holding "//" or ':' and names starting with "/" are returned without the base.
  if ((name.empty() || name[0] != '/') && name.find("//") == std::string::npos &&
      name.find(':') == std::string::npos)
    name = base + name;
  return name;
}

}  // namespace quorvel
