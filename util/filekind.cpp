/*
 * Names a file type by comparing the start of a byte string with a fixed list of signatures, tried
 * in order; the first match decides and no match gives empty text.
 */
#include "util/filekind.h"

namespace quorvel {

std::string fileKind(std::string_view head) {
  using namespace std::string_view_literals;
  // The sv literals keep embedded zero bytes inside each signature's length.
  static constexpr struct {
    std::string_view sig;
    const char* word;
  } kSignatures[] = {
      {"BM"sv, "bmp"},
      {"\xFF\xD8\xFF"sv, "jpg"},
      {"\x89PNG"sv, "png"},
      {"\xD7\xCD\xC6\x9A"sv, "wmf"},
      {"\x00\x00\x01\x00\x01\x00\x20\x20\x04"sv, "ico"},
      {"GIF89a"sv, "gif"},
      {"%PDF-"sv, "pdf"},
      {"MZP"sv, "exe"},
      {"{\\rtf1\\"sv, "rtf"},
      {"ABS0LUTEDATA"sv, "abs"},
      {"\x81\x75\xE4\x39\x01\x00"sv, "tdbd"},
      {"\x96\x19\xE0\xBD\x01\x00"sv, "cds"},
      {"\x00\x01\x00\x00Standard"sv, "mdb"},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00"sv, "doc"},
  };
  for (const auto& s : kSignatures)
    if (head.substr(0, s.sig.size()) == s.sig) return s.word;
  return {};
}

}  // namespace quorvel
