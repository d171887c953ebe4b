#pragma once
// Embedded resources and whole-file access. Each call opens, does its one operation and closes.
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "util/variant.h"

namespace quorvel {

// The bytes of the embedded resource name ("." and "/" read as "_", case ignored); empty when
// absent. Every resource is raw data, so type only documents the caller's intent.
Bytes rRes(std::string_view name, std::string_view type = "RCDATA");

// The whole file; empty when it does not exist. Throws std::runtime_error when it exists but
// cannot be read.
Bytes readFileBytes(const std::string& name);

// The whole file as text: UTF-8 when the bytes are valid UTF-8 with some non-ASCII character
// (a leading byte order mark is dropped), else code page 1252.
std::string readFileText(const std::string& name);

// Copies count bytes (count < 0: the whole stream from its start) from the stream's position
// into the file, appended when append and the file exists, else into a new or emptied file.
// Returns count. Throws std::runtime_error when the file cannot be opened or written, or when
// the stream ends early.
int64_t saveStream(std::istream& stream, const std::string& fileName, bool append, int64_t count);

// Writes line in code page 1252 with CR LF to fileName (expanded against DocFolder), appended
// when append and the file exists, else into a new or emptied file. Every error is swallowed.
void appendFile(std::string_view line, std::string_view fileName, bool append);

}  // namespace quorvel
