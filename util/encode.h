#pragma once
// Percent-encoding of bytes, escaping of text for HTML, and hexadecimal text of bytes.
// Stateless; safe on any thread.
#include <string>
#include <string_view>

#include "util/variant.h"

namespace quorvel {

// The value of a hexadecimal digit (either case), or -1 for any other character.
int hexValue(char c);

// "%" and two hexadecimal digits give that byte, "+" a space; other bytes are copied. Throws
// std::invalid_argument when a "%" is not followed by two hexadecimal digits.
Bytes urlDecode(std::string_view bytes);

// Spaces as "+"; letters, digits and * - . / : @ _ { } as they are; every other byte as "%XX".
std::string urlEncode(std::string_view bytes);

// Safe inside a double-quoted attribute value: "&" as "&#38;", then '"' as "&#34;".
std::string attrText(std::string_view s);

// Safe for display: umlauts and "ß" as named entities, "<", ">", '"' and spaces escaped, CR LF
// as "<br>". An "&" stays, so entities already in the text pass through.
std::string htmlText(std::string_view s);

// The first count bytes (at most all of them) as upper-case hexadecimal, two digits per byte.
std::string hexText(std::string_view bytes, size_t count);

// Reads n = half the characters (after an optional "0x") as hexadecimal pairs into buffer,
// stopping at the first pair that is not hexadecimal (those bytes stay as they were), writes a 0
// byte at position n and returns n. buffer grows to n + 1 bytes when it is shorter.
size_t hexBytes(std::string_view text, Bytes& buffer);

}  // namespace quorvel
