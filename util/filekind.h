#pragma once
// Recognises the kind of a stored file from its first bytes.
#include <string>
#include <string_view>

namespace quorvel {

// The file-type word ("bmp", "jpg", "png", "wmf", "ico", "gif", "pdf", "exe", "rtf", "abs",
// "tdbd", "cds", "mdb", "doc") of the first signature the bytes begin with, or empty text.
// Callers pass the first 12 bytes.
std::string fileKind(std::string_view head);

}  // namespace quorvel
