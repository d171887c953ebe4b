#pragma once
// The request and response as the HTTP component hands them to the application handler.
// Plain structs: a handler can be run and tested without sockets.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/httpsession.h"

namespace quorvel {

// A cookie as the browser sent it (name and value only) or as the response sets it.
struct THttpCookie {
  std::string name;
  std::string value;
  std::string path = "/";
  bool httpOnly = true;
  bool sameSiteLax = true;
};

struct THttpRequest {
  std::string method;       // "GET", "HEAD" or "POST"
  std::string version = "HTTP/1.1";  // protocol version of the request line
  std::string target;       // the request target as sent
  std::string document;     // path of the target, percent-decoded, without the query
  std::string query;        // raw text after the first "?", without it
  std::string formText;     // raw body of a POST of type application/x-www-form-urlencoded
  std::string paramText;    // formText, "&", query; without the "&" when either is empty
  std::string contentType;  // the Content-Type header
  std::string body;         // the body bytes (any content type), unless bodyFile is set
  // A large body lies in this temporary file instead (body is then empty); the component
  // removes the file when the request has been answered.
  std::string bodyFile;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::vector<THttpCookie> cookies;                          // from the Cookie headers
  std::string remoteAddress;
  uint16_t localPort = 0;
  bool tls = false;
  // The session the server attached (a new one for a request without a valid cookie; never
  // null from the server) and the store it lives in; null in requests built by hand.
  std::shared_ptr<THttpSession> session;
  THttpSessionStore* sessions = nullptr;

  // First header named name, ignoring case; empty when absent.
  std::string header(std::string_view name) const;
  // First cookie named name, ignoring case; empty when absent.
  std::string cookie(std::string_view name) const;
  // Gives the session a new identifier (see THttpSessionStore::rekey) and puts it into the
  // request's own session cookie; the component sends the new cookie with the response.
  // Returns the new identifier, empty without session or store.
  std::string renewSession();
  // Fills document, query, formText and paramText from target, method, contentType and body.
  void parseTarget();
  // A seekable stream over the body, from memory or from bodyFile; it borrows body, so it must
  // not outlive the request. Null when there is no body or bodyFile cannot be opened.
  std::unique_ptr<std::istream> bodyStream() const;
  // Adds the cookies of one Cookie header value ("a=1; b=2").
  void addCookies(std::string_view headerValue);
};

struct THttpResponse {
  int status = 200;
  std::string contentType;  // sent as Content-Type when not empty
  // Extra header lines "Name: value". A line without a valid name (such as a bare "HTTP/1.1")
  // and lines for Content-Length, Transfer-Encoding or Connection are ignored.
  std::vector<std::string> headerLines;
  std::vector<THttpCookie> cookies;  // Secure is added on TLS connections
  std::string body;                  // the text body, unless fileName is set
  std::string fileName;              // when set, the body is this file, streamed from disk
};

// Percent-decodes s; "+" stays as it is and a "%" without two hex digits is kept literally.
std::string percentDecode(std::string_view s);
// The Set-Cookie value of c, with "; Secure" when secure.
std::string setCookieText(const THttpCookie& c, bool secure);
// Splits a raw header line into name and value; false when it is no valid header line or
// names a header the component writes itself.
bool splitHeaderLine(std::string_view line, std::string& name, std::string& value);

}  // namespace quorvel
