// TWebRes: delivery of files from the content folder, embedded resources and scaled pictures.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "server/mimetypes.h"
#include "server/webres.h"
#include "server/webtext.h"
#include "util/picture.h"
#include "util/resources.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

const char* const kOctetStream = "application/octetstream";

// The last component of a file or document name (after the last "/", "\" or ":").
std::string_view lastComponent(std::string_view fn) {
  const size_t sep = fn.find_last_of("/\\:");
  return sep == std::string_view::npos ? fn : fn.substr(sep + 1);
}

// t as an HTTP date (IMF-fixdate, always GMT).
std::string httpDate(time_t t) {
  tm g{};
  gmtime_r(&t, &g);
  char buf[64];
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &g);
  return buf;
}

// The time of an HTTP date in IMF-fixdate form; -1 for anything else.
time_t parseHttpDate(const std::string& s) {
  tm g{};
  const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &g);
  if (!end || *end != '\0') return -1;
  return timegm(&g);
}

// A strong validator of the bytes: FNV-1a 64 in hexadecimal, quoted.
std::string bytesTag(std::string_view b) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : b) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "\"%016llx\"", static_cast<unsigned long long>(h));
  return buf;
}

// The tag of an embedded resource, computed once for the whole table.
const std::string& resourceTag(const std::string_view& data) {
  static const auto* tags = [] {
    auto* m = new std::unordered_map<const char*, std::string>;
    for (const TResource& r : embeddedResources()) m->emplace(r.data.data(), bytesTag(r.data));
    return m;
  }();
  static const std::string none;
  auto it = tags->find(data.data());
  return it == tags->end() ? none : it->second;
}

// True when the If-None-Match list names tag ("*" names every tag; weak tags compare equal).
bool tagListed(std::string_view list, std::string_view tag) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string t = trimText(list.substr(0, comma));
    if (t == "*") return true;
    if (t.starts_with("W/")) t.erase(0, 2);
    if (t == tag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

bool TWebRes::notModified(std::string_view lastModified, std::string_view etag) {
  if (Req.method != "GET" && Req.method != "HEAD") return false;
  const std::string inm = Req.header("If-None-Match");
  bool fresh = false;
  if (!inm.empty()) {
    // A client that sends tags is answered by the tags alone.
    fresh = !etag.empty() && tagListed(inm, etag);
  } else if (!lastModified.empty()) {
    const std::string ims = Req.header("If-Modified-Since");
    const time_t since = ims.empty() ? -1 : parseHttpDate(ims);
    fresh = since >= 0 && parseHttpDate(std::string(lastModified)) <= since;
  }
  if (!fresh) return false;
  Res.status = 304;
  Res.body.clear();
  Res.fileName.clear();
  Sended = true;
  return true;
}

bool TWebRes::Send(std::string_view) {
  if (!chkPath("", "")) {
    SendContent("system error");
    return false;
  }
  if (inList(ext, ",htm,html", false)) return SendContent("");
  return sendFileRes("");
}

bool TWebRes::sendFileRes(std::string_view opt) {
  if (opt.empty()) opt = ContentSources;
  if (ext.empty()) return false;
  if (opt.find('f') != std::string_view::npos && chkPath("", "") && sendFile(Doc, false))
    return true;
  // A resource name cannot leave the table, so resources are tried even outside DocPath.
  if (opt.find('r') != std::string_view::npos && sendRes(Doc, false)) return true;
  if (opt.find('e') != std::string_view::npos) notFound();
  return false;
}

bool TWebRes::sendFile(std::string_view fn, bool sendErr) {
  const std::string name = getFileName(fn, "");
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (sendErr) notFound();
    return false;
  }
  addHeaderFn(name);
  // The component opens the file again to stream it; this only finds out whether it can.
  if (::access(name.c_str(), R_OK) != 0) {
    if (sendErr) notFound();
    return false;
  }
  const std::string modified = httpDate(st.st_mtime);
  Res.headerLines.push_back("Last-Modified: " + modified);
  if (notModified(modified, "")) return true;
  Res.body.clear();
  Res.fileName = name;
  Sended = true;
  return true;
}

bool TWebRes::sendRes(std::string_view fn, bool sendErr) {
  std::string doc(fn);
  if (!doc.empty() && (doc[0] == '/' || doc[0] == '\\')) doc.erase(0, 1);
  std::string name = replaceAll(replaceAll(replaceAll(doc, "/", "_"), "\\", "_"), ".", "_");
  const std::string_view* data = findResource(name);
  if (!data) {
    if (sendErr) notFound();
    return false;
  }
  addHeaderFn(doc);
  const std::string& tag = resourceTag(*data);
  if (!tag.empty()) {
    Res.headerLines.push_back("ETag: " + tag);
    if (notModified("", tag)) return true;
  }
  Res.fileName.clear();
  Res.body.assign(data->data(), data->size());
  Sended = true;
  return true;
}

void TWebRes::addHeaderFn(std::string_view fn) {
  if (fn.empty()) return;
  const std::string name(lastComponent(fn));
  if (Res.contentType != kOctetStream) {
    Res.headerLines.push_back("Content-Disposition: filename=\"" + name + "\"");
    Res.contentType = mimeTypeOf(name);
  } else {
    Res.headerLines.push_back("Content-Disposition: attachment; filename=\"" + name + "\"");
  }
}

void TWebRes::notFound() {
  Res.status = 404;
  Res.contentType.clear();
  Res.fileName.clear();
  Res.body = rContent("404.htm", "");
  if (Res.body.empty()) Res.body = "Not Found";
}

bool TWebRes::sendPic(std::string_view fn, int Width, int Height, bool Prop, int art) {
  std::string_view n = lastComponent(fn);
  const size_t dot = n.rfind('.');
  const std::string e =
      dot == std::string_view::npos ? std::string() : lowerText(n.substr(dot + 1));
  if ((Width == 0 && Height == 0) || e.empty() || !inList(e, "gif,bmp,jpg,png", false))
    return sendFile(fn, true);
  std::string name = getFileName(fn, "");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) {
    notFound();
    return false;
  }
  TPicture pic;
  if (!pic.loadFromFile(name))
    throw std::runtime_error("Bild kann nicht gelesen werden: " + std::string(n));
  fitPicture(pic, Width, Height, Prop, art);
  int done = 0;
  if (e == "gif") {
    done = toGif(pic);
  } else if (e == "png") {
    done = toPng(pic);
  } else {
    done = toJpg(pic, 100);
    if (e == "bmp") name = name.substr(0, name.size() - 3) + "jpg";
  }
  if (done == 0) throw std::runtime_error("Bild kann nicht umgewandelt werden: " + std::string(n));
  addHeaderFn(name);
  Res.fileName.clear();
  Res.body = pic.saveToBytes();
  Sended = true;
  return true;
}

}  // namespace quorvel
