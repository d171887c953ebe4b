/*
 * Gives a seekable read-only istream over borrowed bytes, and searches any seekable istream for a
 * pattern by reading overlapping 1024-byte chunks.
 */
#include "util/streams.h"

#include <vector>

namespace quorvel {

TMemoryStreamBuf::TMemoryStreamBuf(std::string_view bytes) {
  // setg needs char*; only a get area is set, so the bytes are only read through it.
  char* p = const_cast<char*>(bytes.data());
  setg(p, p, p + bytes.size());
}

TMemoryStreamBuf::pos_type TMemoryStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode which) {
  // The base is the offset of the start, the current read position or the end, all measured from
  // eback.
  off_type base = dir == std::ios_base::beg   ? 0
                  : dir == std::ios_base::cur ? gptr() - eback()
                                              : egptr() - eback();
  return seekpos(pos_type(base + off), which);
}

TMemoryStreamBuf::pos_type TMemoryStreamBuf::seekpos(pos_type pos, std::ios_base::openmode) {
  off_type p = pos;
  // Positions before the start or past the end fail with -1 and leave the read position unchanged.
  if (p < 0 || p > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + p, egptr());
  return pos;
}

int64_t streamFind(std::string_view pattern, std::istream& stream, int mode) {
  constexpr int64_t kChunk = 1024;
  const int64_t len = static_cast<int64_t>(pattern.size());
  // Requiring len < 1024 keeps each step forward, got - len, positive.
  if (len == 0 || len >= kChunk) return 0;
  stream.clear();
  const int64_t start = stream.tellg();
  if (start < 0) return 0;
  stream.seekg(0, std::ios_base::end);
  const int64_t size = stream.tellg();
  // Measures the stream by seeking to its end; when fewer than len bytes remain, it returns to
  // start.
  if (size - start < len) {
    stream.seekg(start);
    return 0;
  }
  std::vector<char> buf(static_cast<size_t>(kChunk));
  int64_t pos = start;
  for (;;) {
    stream.clear();
    stream.seekg(pos);
    stream.read(buf.data(), kChunk);
    const int64_t got = stream.gcount();
    std::string_view chunk(buf.data(), static_cast<size_t>(got));
    size_t i = chunk.find(pattern);
    if (i != std::string_view::npos) {
      const int64_t found = pos + static_cast<int64_t>(i);  // 0-based
      stream.clear();
      stream.seekg(mode < 0 ? start : mode == 0 ? found : found + len);
      return found + 1;
    }
    // A short read means the end was reached, so the search stops there.
    if (got < kChunk) break;
    // Consecutive chunks overlap by len bytes, so a match cut by a border is found whole in the
    // next read. For example, an 8-byte pattern puts the second read at 1016.
    pos += got - len;
  }
  stream.clear();
  stream.seekg(start);
  return 0;
}

}  // namespace quorvel
