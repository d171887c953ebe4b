#pragma once
// Byte streams: a read-only seekable stream over bytes held elsewhere, and streamFind.
#include <cstdint>
#include <istream>
#include <streambuf>
#include <string_view>

namespace quorvel {

// A std::streambuf over borrowed bytes; the bytes must outlive it. Seekable, read-only.
class TMemoryStreamBuf : public std::streambuf {
 public:
  explicit TMemoryStreamBuf(std::string_view bytes);

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};

// An istream over borrowed bytes.
class TMemoryStream : public std::istream {
 public:
  explicit TMemoryStream(std::string_view bytes) : std::istream(nullptr), buf_(bytes) {
    rdbuf(&buf_);
  }

 private:
  TMemoryStreamBuf buf_;
};

// Searches pattern from the stream's position in chunks of 1024 bytes (a match across a chunk
// border is found). Returns the match's position counted from 1, or 0. Afterwards the stream
// stands at the start position (mode < 0 or not found), at the match (mode 0) or just after
// it (mode > 0). The pattern must be shorter than 1024 bytes.
int64_t streamFind(std::string_view pattern, std::istream& stream, int mode);

}  // namespace quorvel
