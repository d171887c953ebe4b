#include "server/webres.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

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
  // An absolute name without empty, "." or ".." segments is already normal; that is the usual
  // case and spares the path objects.
  bool normal = !p.empty() && p[0] == '/';
  for (size_t b = 1; normal && b < p.size();) {
    const size_t e = std::min(p.find('/', b), p.size());
    const std::string_view seg(p.data() + b, e - b);
    normal = !(seg == "." || seg == ".." || (seg.empty() && e < p.size()));
    b = e + 1;
  }
  if (normal) return p;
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

namespace {

// One substitution pass: every open + name + close of the list's usable lines replaced by the
// line's value, line after line in list order, a value inserted by one line searched for the
// placeholders of later lines only.
//
// Replacing line by line over the whole text costs a scan per line. The walk below gives the
// same text in one scan when the text and every value it inserts are flat: their brackets
// alternate open, close, open, close, ... so each bracket belongs to a pair with no bracket
// inside. Replacing a pair of a flat text by a flat value leaves a flat text whose pairs are
// the old ones plus those of the value: no replacement joins or splits a pair, and the
// occurrences of open + name + close (for a name without brackets) are exactly the pairs
// enclosing name. So every pair of the text goes to the first line of its name, and every
// pair inside a value inserted by line i to the first line of its name after i. A name with
// brackets never occurs in a flat text. Whatever is not flat, or nests deeper than the walk
// follows, takes the line-by-line replacement.
class TSubstitution {
 public:
  TSubstitution(const TStringList& list, char open, char close, bool comments)
      : open_(open), close_(close) {
    entries_.reserve(list.size());
    for (const std::string& line : list.lines()) {
      if (isBlank(line)) continue;
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;  // no name
      std::string_view name = std::string_view(line).substr(0, eq);
      while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ')
        name.remove_prefix(1);
      while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
      if (name.empty() || (comments && isComment(name))) continue;
      const std::string_view value = std::string_view(line).substr(eq + 1);
      const bool plain =
          value.find(open) == std::string_view::npos && value.find(close) == std::string_view::npos;
      entries_.push_back({name, value, plain, -1});
    }
    // Open addressing, at most half full: each slot holds the first entry of a name, and the
    // entries of one name are chained in list order.
    size_t size = 16;
    while (size < 2 * entries_.size()) size *= 2;
    slots_.assign(size, -1);
    std::vector<int32_t> last(size, -1);
    for (size_t i = 0; i < entries_.size(); ++i) {
      size_t s = slotOf(entries_[i].name);
      if (slots_[s] < 0) {
        slots_[s] = static_cast<int32_t>(i);
      } else {
        entries_[static_cast<size_t>(last[s])].next = static_cast<int32_t>(i);
      }
      last[s] = static_cast<int32_t>(i);
    }
  }

  std::string apply(std::string c) const {
    if (entries_.empty()) return c;
    std::string out;
    out.reserve(c.size() + c.size() / 2);
    if (walk(c, 0, out, 0)) return out;
    return lineByLine(std::move(c));
  }

  // The definition itself: each line's placeholder replaced over the whole text in turn.
  std::string lineByLine(std::string c) const {
    std::string placeholder;
    for (const TEntry& e : entries_) {
      placeholder.assign(1, open_).append(e.name).push_back(close_);
      if (c.find(placeholder) != std::string::npos) c = replaceAll(c, placeholder, e.value);
    }
    return c;
  }

 private:
  struct TEntry {
    std::string_view name;
    std::string_view value;
    bool plain;    // the value holds neither bracket
    int32_t next;  // the next entry of the same name, or -1
  };

  static bool isComment(std::string_view name) {
    return name.starts_with(";") || name.starts_with("#") || name.starts_with("*") ||
           name.starts_with("//");
  }

  static size_t hashOf(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }

  // The slot of name: the one holding its first entry, else the free one where it would go.
  size_t slotOf(std::string_view name) const {
    const size_t mask = slots_.size() - 1;
    for (size_t s = hashOf(name) & mask;; s = (s + 1) & mask)
      if (slots_[s] < 0 || entries_[static_cast<size_t>(slots_[s])].name == name) return s;
  }

  // The first entry at or after from named name, or -1.
  int32_t find(std::string_view name, size_t from) const {
    int32_t i = slots_[slotOf(name)];
    while (i >= 0 && static_cast<size_t>(i) < from) i = entries_[static_cast<size_t>(i)].next;
    return i;
  }

  // Position of the first open or close bracket at or after p, or end.
  const char* nextBracket(const char* p, const char* end) const {
#ifdef __SSE2__
    const __m128i o = _mm_set1_epi8(open_), c = _mm_set1_epi8(close_);
    for (; end - p >= 16; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, o), _mm_cmpeq_epi8(v, c)));
      if (m != 0) return p + __builtin_ctz(static_cast<unsigned>(m));
    }
#endif
    while (p < end && *p != open_ && *p != close_) ++p;
    return p;
  }

  // Appends text with its pairs replaced by entries from index from on; false when text is not
  // flat or nesting goes too deep.
  bool walk(std::string_view text, size_t from, std::string& out, int depth) const {
    if (depth > kMaxDepth) return false;
    const char* p = text.data();
    const char* const end = p + text.size();
    for (;;) {
      const char* a = nextBracket(p, end);
      out.append(p, static_cast<size_t>(a - p));
      if (a == end) return true;
      if (*a != open_) return false;  // a close outside a pair
      const char* b = nextBracket(a + 1, end);
      if (b == end || *b != close_) return false;  // an open without its close
      const int32_t j = find(std::string_view(a + 1, static_cast<size_t>(b - a - 1)), from);
      if (j < 0) {
        out.append(a, static_cast<size_t>(b - a + 1));
      } else {
        const TEntry& e = entries_[static_cast<size_t>(j)];
        if (e.plain)
          out.append(e.value);
        else if (!walk(e.value, static_cast<size_t>(j) + 1, out, depth + 1))
          return false;
      }
      p = b + 1;
    }
  }

  static constexpr int kMaxDepth = 64;
  const char open_, close_;
  std::vector<TEntry> entries_;  // usable lines in list order; views into the list
  std::vector<int32_t> slots_;   // first entry of each name by hash, -1 for a free slot
};

}  // namespace

std::string TWebRes::getContentVar(std::string c, const TStringList* p) const {
  if (!p || isBlank(c) || c.find('{') == std::string::npos) return c;
  return TSubstitution(*p, '{', '}', true).apply(std::move(c));
}

std::string TWebRes::getContentLang(std::string c) const {
  if (isBlank(c) || c.find('[') == std::string::npos) return c;
  return TSubstitution(lang, '[', ']', false).apply(std::move(c));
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
  Content = getContentVar(std::move(Content), &vars);
  Content = getContentVar(std::move(Content), &vars);
  Content = getContentLang(std::move(Content));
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
  return full == base || full.starts_with(base + "/");
}

}  // namespace quorvel
