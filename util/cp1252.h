#pragma once
// Windows code page 1252: the 8-bit code page of resource texts, parameter bytes and log files.
// Text is UTF-8; bytes are one byte per character.
#include <string>
#include <string_view>

#include "util/variant.h"

namespace quorvel {

// UTF-8 text to code page 1252 bytes. A character the code page lacks, and every byte of an
// invalid UTF-8 sequence, becomes "?". The five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// come from the control characters U+0081 ... of the same value, so decoding and encoding again
// gives the original bytes.
Bytes cp1252Bytes(std::string_view text);

// Code page 1252 bytes to UTF-8 text; every byte value has a character.
std::string cp1252Text(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF).
bool isUtf8(std::string_view bytes);

// True when some byte is 0x80 or above.
bool hasNonAscii(std::string_view bytes);

}  // namespace quorvel
