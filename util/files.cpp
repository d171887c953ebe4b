/*
 * Reads and writes whole files and embedded resources. readFileBytes reads through a POSIX
 * descriptor into a growing buffer and tells a missing file (empty result) from an unreadable one
 * (exception); readFileText builds on it to choose between UTF-8 and code page 1252. saveStream
 * copies a counted span of a stream into a file, and appendFile writes one line to a name expanded
 * by expandPath, swallowing every error.
 */
#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "util/cp1252.h"
#include "util/folders.h"
#include "util/resources.h"
#include "util/text.h"

namespace quorvel {

Bytes rRes(std::string_view name, std::string_view type) {
  (void)type;
  try {
    // Both "." and "/" become "_", so "lang.txt" and "lang_txt" look up the same key.
    std::string key = replaceAll(replaceAll(name, ".", "_"), "/", "_");
    const std::string_view* data = findResource(key);
    return data ? Bytes(*data) : Bytes();
  } catch (...) {
    return {};
  }
}

Bytes readFileBytes(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    std::error_code ec;
    // ENOENT and ENOTDIR mean the path does not exist, as for "b.bin/x"; any other failure also
    // counts as missing when the path cannot be seen at all, otherwise it is an error.
    if (err == ENOENT || err == ENOTDIR || !std::filesystem::exists(name, ec)) return {};
    throw std::runtime_error("Datei " + name + " kann nicht geöffnet werden: " +
                             std::strerror(err));
  }
  struct Closer {
    int fd;
    // Closes the descriptor on every exit, including the throws below.
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Opening a folder read-only succeeds, so fstat is what rejects it.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
    throw std::runtime_error("Datei " + name + " kann nicht gelesen werden");
  // The size is a first guess only: the file may grow or shrink while it is read.
  Bytes bytes;
  // One byte beyond the reported size lets the first pass reach end of file without a resize; a
  // size of 0, as files under /proc report, starts at 4096.
  bytes.resize(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096);
  size_t got = 0;
  for (;;) {
    // Doubles whenever the buffer is full, so a file that grew is still read to its end.
    if (got == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      // A read cut short by a signal is retried.
      if (errno == EINTR) continue;
      throw std::runtime_error("Datei " + name + " kann nicht gelesen werden");
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::string readFileText(const std::string& name) {
  Bytes bytes = readFileBytes(name);
  // Pure ASCII needs no conversion under either reading.
  if (!hasNonAscii(bytes)) return bytes;  // the same text in either reading
  if (isUtf8(bytes)) {
    // compare clamps to the size, so inputs shorter than three bytes simply do not match.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return bytes;
  }
  // Non-ASCII input that is not valid UTF-8 as a whole is read as code page 1252 throughout, even
  // where parts of it are UTF-8.
  return cp1252Text(bytes);
}

int64_t saveStream(std::istream& stream, const std::string& fileName, bool append, int64_t count) {
  if (count < 0) {
    // Clears earlier failure flags so the seeks also work on a stream that was read to its end.
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (size < 0 || !stream) throw std::runtime_error("Stream-Lesefehler");
    // The count is the whole stream, so the copy starts from the beginning, not the old position.
    count = size;
  }
  std::error_code ec;
  // With append set, a missing file is created.
  const bool appending = append && std::filesystem::exists(fileName, ec);
  std::ofstream out(fileName, std::ios::binary | (appending ? std::ios::app : std::ios::trunc));
  if (!out) throw std::runtime_error("Datei " + fileName + " kann nicht erstellt werden");
  char buf[65536];
  for (int64_t left = count; left > 0;) {
    const std::streamsize want =
        static_cast<std::streamsize>(left < static_cast<int64_t>(sizeof buf) ? left : sizeof buf);
    stream.read(buf, want);
    const std::streamsize got = stream.gcount();
    out.write(buf, got);
    if (!out) throw std::runtime_error("In " + fileName + " kann nicht geschrieben werden");
    // The bytes read are written before this check, so a stream that ends early leaves its partial
    // copy in the file.
    if (got < want) throw std::runtime_error("Stream-Lesefehler");
    left -= got;
  }
  out.close();
  // Closing flushes; a failure there is reported like a write error.
  if (!out) throw std::runtime_error("In " + fileName + " kann nicht geschrieben werden");
  return count;
}

void appendFile(std::string_view line, std::string_view fileName, bool append) {
  try {
    const std::string file = expandPath(fileName, "");
    std::error_code ec;
    const bool appending = append && std::filesystem::exists(file, ec);
    std::ofstream out(file, std::ios::binary | (appending ? std::ios::app : std::ios::trunc));
    out << cp1252Bytes(line) << "\r\n";
    out.flush();
  } catch (...) {
  }
}

}  // namespace quorvel
