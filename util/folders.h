#pragma once
// The folder globals and file-name expansion. Folder globals end with "/" once set; they are
// written by setupFolders at start-up, before any server thread runs, and read-only afterwards.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

extern std::string AppPath;    // the home folder: quorvel.ini, html/, log/, crt/, the database
extern std::string DocFolder;  // documents; default base of expandPath and appendFile
extern std::string DatFolder;  // data; default folder of the settings files of rIni/wIni
// < 0: not read yet; > 0: documents and data live beside the program.
extern int32_t PortableMode;

// Makes dir the home folder (AppPath) in place of the program's own folder, for --home DIR.
// A relative dir is taken from the current folder. Call before setupFolders; without it,
// setupFolders takes the environment variable QUORVEL_HOME, then the program's own folder.
void setHomeFolder(std::string_view dir);
// The application title names the folders below the documents and data roots. It is the
// program's base name until set ("Quorvel" for the desktop program).
void setAppTitle(std::string_view title);
std::string appTitle();

// The program file's name without folder and extension ("brevilander").
std::string programBaseName();

// Computes AppPath, DocFolder and DatFolder from the XDG folders ($XDG_DOCUMENTS_DIR or
// ~/Documents, $XDG_DATA_HOME or ~/.local/share) and the title, reads PortableMode once from
// the key "Portable" of <program>.ini in AppPath, and enters DocFolder when it exists. Creates
// no folder. Throws std::runtime_error when no home directory can be named.
void setupFolders();

// The absolute file name of name against base after placeholder expansion ("*", "**", "#p",
// "*doc*", "*dat*", "*path*", ".ext", "../"). A name beginning with "/" stays absolute.
// Never fails; nothing is checked on disk.
std::string expandPath(std::string_view name, std::string_view base);

}  // namespace quorvel
