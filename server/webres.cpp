#include "server/webres.h"

#include <filesystem>
#include <mutex>

#include "server/websrv1.h"
#include "server/webtext.h"
#include "util/cp1252.h"
#include "util/dateformat.h"
#include "util/encode.h"
#include "util/files.h"
#include "util/numbers.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace fs = std::filesystem;
using webtext::isBlank;
using webtext::startsWith;
using webtext::trimText;
using webtext::utf8Text;

std::string ContentSources = "frle";
std::string DefaultUpExt;

namespace {

// Appends the UTF-8 form of code point c.
void putUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string webtext::utf8Text(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0;
  while (i < b.size()) {
    const auto c0 = static_cast<unsigned char>(b[i]);
    if (c0 < 0x80) {
      out += static_cast<char>(c0);
      ++i;
      continue;
    }
    int need = 0;
    uint32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
      need = 1;
      cp = c0 & 0x1F;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
      need = 2;
      cp = c0 & 0x0F;
      if (c0 == 0xE0) lo = 0xA0;
      if (c0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
      need = 3;
      cp = c0 & 0x07;
      if (c0 == 0xF0) lo = 0x90;
      if (c0 == 0xF4) hi = 0x8F;
    } else {
      putUtf8(out, 0xFFFD);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= b.size()) {
        ok = false;
        break;
      }
      const auto c = static_cast<unsigned char>(b[j]);
      if (c < lo || c > hi) {
        ok = false;
        break;
      }
      lo = 0x80;
      hi = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok) {
      putUtf8(out, cp);
    } else {
      putUtf8(out, 0xFFFD);
    }
    i = j;
  }
  return out;
}

namespace {

std::string withSlash(std::string p) {
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

// p made absolute against the current folder, "." and ".." resolved.
std::string absoluteName(const std::string& p) {
  std::error_code ec;
  fs::path a = fs::absolute(fs::path(p), ec);
  if (ec) a = fs::path(p);
  return a.lexically_normal().string();
}

const char* const kErrBox = "<div class=\"err alert alert-danger\">";
const char* const kMsgBox = "<div class=\"msg alert alert-success\">";

}  // namespace

TWebRes::TWebRes(THttpRequest& req, THttpResponse& res, TWebSrv& ws)
    : DocPath(HtmlPath),
      CharSet(ws.CharSet),
      Session(req.session.get()),
      Req(req),
      Res(res),
      Ws(ws) {
  Port = req.localPort;
  SSL = SslPort > 0 && Port == SslPort;
  if (Session) {
    std::lock_guard<std::recursive_mutex> lk(Session->lock);
    const std::string last = rSession("LastPort");
    if (SSL && !last.empty() && toInt(last) != Port) NewSession();
    wSession("LastPort", intText(Port), false);
  }

  Doc = Req.document;
  const size_t dot = Doc.rfind('.');
  if (dot != std::string::npos && Doc.find_first_of("\\:", dot) == std::string::npos)
    ext = removeAll(std::string_view(Doc).substr(dot), ".");
  if (ext.empty() && (Doc.empty() || Doc.back() != '/')) Doc += '/';

  decodeParams();

  const std::string& type = Req.contentType;
  const size_t b = type.find("boundary=");
  if (type.find("multipart") != std::string::npos && b != std::string::npos) {
    Boundary = "--" + trimText(removeAll(std::string_view(type).substr(b + 9), "\""));
    UpFiles = std::make_unique<TStringList>();
    body_ = Req.bodyStream();
    ReadMultiPart();
  }
}

TWebRes::~TWebRes() { freeStrings(UpFiles); }

void TWebRes::decodeParams() {
  params.setText(replaceAll(Req.paramText, "&", "\r\n"));
  const bool utf8 = CharSet == "utf-8";
  for (std::string& line : params.lines()) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq + 1 == line.size()) continue;
    // The raw parameter text is already the wire's bytes, so no code page step comes first.
    const Bytes raw = urlDecode(std::string_view(line).substr(eq + 1));
    line = line.substr(0, eq + 1) + (utf8 ? utf8Text(raw) : cp1252Text(raw));
  }
}

void TWebRes::NewSession() {
  if (!Session) return;
  std::lock_guard<std::recursive_mutex> lk(Session->lock);
  // The store draws the new identifier from OpenSSL's random generator; content and lock stay
  // with the session object, and the old identifier no longer finds it.
  const std::string id = Req.renewSession();
  if (id.empty()) return;
  for (auto it = Res.cookies.begin(); it != Res.cookies.end();)
    it = sameText(it->name, kSessionCookie) ? Res.cookies.erase(it) : it + 1;
  Res.cookies.push_back({std::string(kSessionCookie), id});
}

void TWebRes::wLog(std::string_view s) {
  if (!logLine) return;
  const TDateTime now = nowLocal();
  std::string line = dateText(now) + " " + timeText(now) + " " + Req.remoteAddress;
  std::string uid;
  if (Session) {
    std::lock_guard<std::recursive_mutex> lk(Session->lock);
    uid = rSession("uid");
  }
  if (!uid.empty()) line += " " + uid;
  line += " " + trimText(s);
  logLine(line);
}

void TWebRes::addMsg(std::string_view s) {
  if (Msg.empty())
    Msg = s;
  else
    Msg += "<br>" + std::string(s);
}

void TWebRes::addErr(std::string_view s) {
  if (Err.empty())
    Err = s;
  else
    Err += "<br>" + std::string(s);
}

std::string TWebRes::rParam(std::string_view n) const {
  return cp1252Text(urlDecode(cp1252Bytes(params.value(n))));
}

void TWebRes::wParam(std::string_view n, std::string_view v) {
  params.setValue(n, v);
  if (params.indexOfName(n) < 0) params.add(std::string(n) + "=" + std::string(v));
}

std::string TWebRes::rVar(std::string_view n, std::string_view v, std::string_view q) const {
  for (char c : q) {
    std::string s;
    switch (c) {
      case 'v':
        s = vars.value(n);
        break;
      case 'p':
        s = params.value(n);
        break;
      case 'l':
        s = lang.value(n);
        break;
      case 's':
        if (Session) s = Session->content.value(n);
        break;
      default:
        break;
    }
    if (!s.empty()) return s;
  }
  return std::string(v);
}

void TWebRes::wVar(std::string_view n, std::string_view v, std::string_view q, bool add) {
  bool append = add;
  for (char c : q) {
    TStringList* list = nullptr;
    switch (c) {
      case '+':
        append = true;
        break;
      case '-':
        append = false;
        break;
      case 'v':
        list = &vars;
        break;
      case 'p':
        list = &params;
        break;
      case 'l':
        list = &lang;
        break;
      case 's':
        if (Session) list = &Session->content;
        break;
      default:
        break;
    }
    if (!list) continue;
    list->setValue(n, append ? list->value(n) + std::string(v) : std::string(v));
    if (list->indexOfName(n) < 0) list->add(std::string(n) + "=" + std::string(v));
  }
}

std::string TWebRes::copyVar(std::string_view n, std::string_view q) {
  if (q.empty()) return {};
  std::string r = rVar(n, "", q.substr(0, 1));
  if (q.size() > 1) wVar(n, r, q.substr(1), false);
  return r;
}

std::string TWebRes::rSession(std::string_view n) const {
  return Session ? Session->content.value(n) : std::string();
}

void TWebRes::wSession(std::string_view n, std::string_view v, bool add) {
  if (!Session) return;
  TStringList& c = Session->content;
  if (add)
    c.setValue(n, c.value(n) + std::string(v));
  else if (c.value(n) != v)
    c.setValue(n, v);
}

void TWebRes::AddVars(const TStringList* vs) {
  if (!vs || isBlank(vs->text())) return;
  for (const std::string& line : vs->lines()) {
    const std::string name = trimText(TStringList::nameOf(line));
    if (name.empty()) continue;
    vars.setValue(name, TStringList::valueOf(line));
    if (vars.indexOfName(name) < 0) vars.add(line);
  }
}

void TWebRes::wVarContent(std::string_view n, std::string_view c, bool add) {
  if (c.empty()) c = n;
  wVar(n, rContent(c, ""), "v", add);
}

std::string TWebRes::rContent(std::string_view n, std::string_view Quelle) const {
  const std::string src(Quelle.empty() ? std::string_view(ContentSources) : Quelle);
  if (n.empty() || n == "/") return {};
  const std::string file = getFileName(n, "");
  std::error_code ec;
  if (src.find('f') != std::string::npos && fs::is_regular_file(file, ec))
    return readFileText(file);
  std::string_view name = n;
  if (!name.empty() && name[0] == '/') name.remove_prefix(1);
  if (src.find('r') != std::string::npos && !Contents)
    return cp1252Text(rRes(replaceAll(name, "/", "_"), "RCDATA"));
  if (src.find('l') != std::string::npos && Contents) {
    TStringList section;
    sectionLines(*Contents, section, name);
    std::string r;
    for (const std::string& line : section.lines()) {
      if (!r.empty()) r += "\r\n";
      r += line;
    }
    return r;
  }
  return {};
}

std::string TWebRes::getContentVar(std::string c, const TStringList* p) const {
  if (!p || isBlank(c) || isBlank(p->text()) || c.find('{') == std::string::npos) return c;
  for (const std::string& line : p->lines()) {
    if (isBlank(line)) continue;
    const std::string name = trimText(TStringList::nameOf(line));
    if (name.empty() || startsWith(name, ";") || startsWith(name, "#") || startsWith(name, "*") ||
        startsWith(name, "//"))
      continue;
    replaceIn(c, "{" + name + "}", TStringList::valueOf(line));
  }
  return c;
}

std::string TWebRes::getContentLang(std::string c) const {
  if (isBlank(c) || isBlank(lang.text()) || c.find('[') == std::string::npos) return c;
  for (const std::string& line : lang.lines()) {
    if (isBlank(line)) continue;
    const std::string name = trimText(TStringList::nameOf(line));
    if (name.empty()) continue;
    replaceIn(c, "[" + name + "]", TStringList::valueOf(line));
  }
  return c;
}

bool TWebRes::SendContent(std::string_view s) {
  if (Sended) return false;
  if (Res.contentType.empty()) {
    Res.headerLines.push_back("HTTP/1.1");
    Res.contentType = "text/html; charset=" + CharSet;
  }
  if (!s.empty()) Content = s;
  if (Content.empty()) Content = ext.empty() ? rContent("index.htm", "") : rContent(Doc, "");
  if (rVar("MsgBox", "", "v").empty()) {
    wVar("MsgBox", "", "v", false);
    if (!Err.empty()) wVar("MsgBox", kErrBox + Err + "</div>", "v", true);
    if (!Msg.empty()) wVar("MsgBox", kMsgBox + Msg + "</div>", "v", true);
  }
  Content = getContentVar(Content, &vars);
  Content = getContentVar(Content, &vars);
  Content = getContentLang(Content);
  // Text is UTF-8 inside; any other declared character set gets the 8-bit code page.
  Res.body = sameText(CharSet, "utf-8") ? Content : cp1252Bytes(Content);
  Sended = true;
  return true;
}

std::string TWebRes::getFileName(std::string_view fn, std::string_view path) const {
  std::string name(fn.empty() ? std::string_view(Doc) : fn);
  const std::string base = withSlash(std::string(path.empty() ? std::string_view(DocPath) : path));
  name = !name.empty() && name[0] == '/' ? base + name.substr(1) : base + name;
  return absoluteName(name);
}

bool TWebRes::chkPath(std::string_view fn, std::string_view path) const {
  // With case: on a case-sensitive file system html/../HTML is another folder.
  const std::string full = getFileName(fn, path);
  std::string base = absoluteName(std::string(path.empty() ? std::string_view(DocPath) : path));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return full == base || startsWith(full, base + "/");
}

}  // namespace quorvel
