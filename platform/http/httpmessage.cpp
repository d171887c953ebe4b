/*
 * Implements the request helpers declared with THttpRequest: header and cookie lookup by name
 * ignoring case, splitting the target into decoded path, raw query and joined parameter text,
 * reading Cookie header values and reissuing the session identifier. Free functions percent-decode
 * paths, format Set-Cookie values and vet header lines a handler supplies. trim strips only blanks
 * and tabs.
 */
#include "platform/http/httpmessage.h"

#include <fstream>

#include "util/encode.h"
#include "util/streams.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool isTokenChar(char c) {
  if (c >= '0' && c <= '9') return true;
  // OR-ing 0x20 maps an ASCII upper-case letter to lower case, so one range test accepts both
  // cases: 'Q' (0x51) becomes 'q' (0x71).
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::string THttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (sameText(n, name)) return v;
  return {};
}

std::string THttpRequest::cookie(std::string_view name) const {
  for (const auto& c : cookies)
    if (sameText(c.name, name)) return c.value;
  return {};
}

std::string THttpRequest::renewSession() {
  // Requests built by hand carry neither, so nothing changes and the result is empty.
  if (!session || !sessions) return {};
  std::string id = sessions->rekey(session);
  // Only the first session cookie gets the new id and later duplicates stay as sent; when none was
  // sent, one is appended.
  bool found = false;
  for (auto& c : cookies) {
    if (!sameText(c.name, kSessionCookie)) continue;
    if (!found) c.value = id;
    found = true;
  }
  if (!found) cookies.push_back({std::string(kSessionCookie), id});
  // Later lookups take the first cookie of that name, which now carries the new identifier.
  return id;
}

void THttpRequest::parseTarget() {
  std::string_view t = target;
  // Only the first '?' splits, so later ones stay in query; without a '?', substr(0, npos) takes
  // the whole target as document.
  size_t q = t.find('?');
  query = q == std::string_view::npos ? std::string() : std::string(t.substr(q + 1));
  document = percentDecode(t.substr(0, q));
  formText.clear();
  if (method == "POST") {
    std::string_view type = contentType;
    // Text after ';', such as a charset, is cut off and blanks trimmed, so
    // "Application/X-WWW-Form-Urlencoded; charset=UTF-8" still matches.
    type = trim(type.substr(0, type.find(';')));
    if (sameText(type, "application/x-www-form-urlencoded")) formText = body;
  }
  // Form fields come first: body "a=1" and query "q=2" give "a=1&q=2".
  paramText = formText;
  if (!paramText.empty() && !query.empty()) paramText += '&';
  paramText += query;
}

void THttpRequest::addCookies(std::string_view headerValue) {
  while (!headerValue.empty()) {
    size_t end = headerValue.find(';');
    std::string_view part = trim(headerValue.substr(0, end));
    // The part is consumed before it is checked, so the continue below cannot loop forever on an
    // empty part.
    headerValue = end == std::string_view::npos ? std::string_view() : headerValue.substr(end + 1);
    size_t eq = part.find('=');
    // A part like "=x" has no name and is dropped, while "flag" without '=' becomes a cookie with
    // an empty value.
    if (part.empty() || eq == 0) continue;
    THttpCookie c;
    c.name = std::string(trim(part.substr(0, eq)));
    std::string_view v = eq == std::string_view::npos ? std::string_view() : trim(part.substr(eq + 1));
    // Strips one pair of surrounding double quotes.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    c.value = std::string(v);
    cookies.push_back(std::move(c));
  }
}

std::string percentDecode(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // i + 2 < size requires both digits to exist; otherwise the '%' is copied as is.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      r += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

std::string setCookieText(const THttpCookie& c, bool secure) {
  std::string r = c.name + "=" + c.value;
  if (!c.path.empty()) r += "; Path=" + c.path;
  if (c.httpOnly) r += "; HttpOnly";
  if (c.sameSiteLax) r += "; SameSite=Lax";
  if (secure) r += "; Secure";
  return r;
}

std::unique_ptr<std::istream> THttpRequest::bodyStream() const {
  if (!bodyFile.empty()) {
    auto in = std::make_unique<std::ifstream>(bodyFile, std::ios::binary);
    // A body file that cannot be opened gives null, the same as no body.
    if (!*in) return nullptr;
    return in;
  }
  if (body.empty()) return nullptr;
  return std::make_unique<TMemoryStream>(body);
}

bool splitHeaderLine(std::string_view line, std::string& name, std::string& value) {
  size_t colon = line.find(':');
  // A line without a colon, such as "HTTP/1.1", or with nothing before it, is refused.
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view n = line.substr(0, colon);
  for (char c : n)
    if (!isTokenChar(c)) return false;
  std::string_view v = trim(line.substr(colon + 1));
  // A line break inside a value would let a handler's text start a header of its own.
  if (v.find_first_of("\r\n") != std::string_view::npos) return false;
  // These headers frame the message, and the component writes them itself.
  if (sameText(n, "Content-Length") || sameText(n, "Transfer-Encoding") ||
      sameText(n, "Connection"))
    return false;
  name = std::string(n);
  value = std::string(v);
  return true;
}

}  // namespace quorvel
