// The HTML helpers of the request object: tables, the info page, buttons, options and the
// small input form.
#include <openssl/evp.h>

#include "server/webres.h"
#include "server/webtext.h"
#include "util/encode.h"
#include "util/numbers.h"
#include "util/text.h"
#include "util/textcase.h"

namespace quorvel {

namespace {

// Lines separated by CR LF, or by ";" when the text holds no CR LF.
std::string lineText(std::string_view s) {
  // With no CR LF anywhere, each ";" becomes a line break, so "a;b" gives two lines; once the text
  // holds a CR LF, ";" stays literal, as in "a:A;b:B\r\nc".
  return s.find("\r\n") == std::string_view::npos ? replaceAll(s, ";", "\r\n") : std::string(s);
}

// The user name of a Basic Authorization header, empty for anything else.
std::string basicUser(std::string_view auth) {
  if (auth.size() < 6 || !sameText(auth.substr(0, 6), "Basic ")) return {};
  std::string b64 = trimText(auth.substr(6));
  // Base64 comes in groups of four characters that decode to three bytes each, so the buffer holds
  // size / 4 * 3 bytes; any other length is refused before decoding.
  if (b64.empty() || b64.size() % 4 != 0) return {};
  std::string out(b64.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()),
                                static_cast<int>(b64.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t len = static_cast<size_t>(n);
  // For "YW5uYTpnZWhlaW0=" (16 characters) the buffer and n are 12; one trailing "=" leaves 11
  // bytes, "anna:geheim".
  for (size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) --len;
  out.resize(len);
  // Without a colon, find gives npos and the whole decoded text is returned; "anna:geheim" yields
  // "anna".
  return out.substr(0, out.find(':'));
}

}  // namespace

// Each line becomes one row and each token one cell; cutToken with an empty separator picks the
// separator per cell, as the tests show for TAB, ";" and "|". Cells are not HTML-encoded, and an
// empty line gives an empty row.
std::string TWebRes::StringsToTab(const TStringList& sl) const {
  std::string r = "<table>\r\n";
  for (const std::string& line : sl.lines()) {
    r += "<tr>";
    std::string rest = line;
    while (!rest.empty()) r += "<td>" + cutToken(rest, "") + "</td>";
    r += "</tr>\r\n";
  }
  return r + "</table>\r\n";
}

std::string TWebRes::getInfo() const {
  std::string r = "<table>\r\n";
  // Request values come from the client, so they are encoded: a Referer or User-Agent must
  // not bring markup or script into the page.
  auto row = [&r](std::string_view name, std::string_view value) {
    r += "<tr><td>" + std::string(name) + "</td><td>" + htmlText(value) + "</td></tr>\r\n";
  };
  r += "<tr><td>[Info]</td><td></td></tr>\r\n";
  row("Version", Req.version);
  row("Host", Req.header("Host"));
  row("Port", intText(Port));
  if (SSL) row("SSL", boolText(SSL));
  row("From", Req.header("From"));
  row("CharSet", CharSet);
  row("UserAgent", Req.header("User-Agent"));
  row("RemoteIP", Req.remoteAddress);
  row("Referer", Req.header("Referer"));
  row("Document", Req.document);
  row("Command", Req.method);
  row("FormParams", Req.formText);
  row("QueryParams", Req.query);
  row("Params", "");  // the component decodes no parameters of its own
  row("Accept", Req.header("Accept"));
  row("AcceptCharSet", Req.header("Accept-Charset"));
  row("Username", basicUser(Req.header("Authorization")));
  if (Session) {
    row("SessionID", Session->id());
    std::string content;
    {
      // The lines are copied under the session's own lock, and the guard's scope ends before row()
      // encodes them, so the lock is not held while the table is built.
      std::lock_guard<std::recursive_mutex> lk(Session->lock);
      for (const std::string& line : Session->content.lines()) {
        if (!content.empty()) content += "\r\n";
        content += line;
      }
    }
    row("Session.Content", content);
  }
  return r + "</table>\r\n";
}

// Each line is either literal HTML, marked by a leading quote, or name:caption:attributes for one
// submit button; every button is followed by a space.
std::string TWebRes::PrintBtn(std::string_view bts) const {
  std::string r;
  std::string rest = lineText(bts);
  while (!rest.empty()) {
    std::string line = cutToken(rest, "\r\n");
    if (line.empty()) continue;
    if (line[0] == '"') {
      // Every quote in the line is dropped, not only the leading one.
      r += removeAll(line, "\"");
      continue;
    }
    const std::string name = cutToken(line, ":");
    std::string caption = cutToken(line, ":");
    // A missing caption shows the name in brackets: "btSave" gets "[btSave]".
    if (caption.empty()) caption = "[" + name + "]";
    if (!line.empty()) line = " " + line;
    r += "<input class=\"btn button\" type=\"submit\" name=\"" + name + "\" value=\"" + caption +
         "\"" + line + "> ";
  }
  return r;
}

std::string TWebRes::List2Opt(std::string_view str, std::string sel) const {
  TStringList sl;
  sl.setText(lineText(str));
  std::string options;
  for (const std::string& line : sl.lines()) {
    const std::string name = TStringList::nameOf(line);
    // The label is looked up by name, not taken from this line, so with "a=1;A=2" both options
    // show 1, as the edge test expects.
    std::string value = sl.value(name);
    if (value.empty()) value = name;
    if (name != sel) {
      options += "<option value=\"" + name + "\">" + value + "</option>\r\n";
    } else {
      options += "<option value=\"" + name + "\" selected=\"selected\">" + value + "</option>\r\n";
      // Clearing sel keeps later lines with the same name unselected and tells the code below that
      // sel was found in the list.
      sel.clear();
    }
  }
  // sel is a stored value, not part of the option list, so it is encoded for its places.
  if (!sel.empty())
    options = "<option value=\"" + attrText(sel) + "\" selected=\"selected\">" + htmlText(sel) +
              "</option>\r\n" + options;
  return "<option value=\"\"></option>\r\n" + options;
}

// Each line name:kind:label:attributes gives one text field filled from the request parameter of
// that name, as table rows or as label-and-field lines; lines whose name starts with "#" set the
// layout, the CSS class or restart the output.
std::string TWebRes::PrintForm(std::string_view s, std::string_view btn,
                               std::string_view act) const {
  std::string r;
  std::string layout = "tab";
  std::string cls = "inp";
  std::string rest = lineText(s);
  while (!rest.empty()) {
    std::string line = cutToken(rest, "\r\n");
    if (line.empty()) continue;
    const std::string name = cutToken(line, ":");
    const std::string kind = cutToken(line, ":");
    const std::string label = cutToken(line, ":");
    if (name == "#lay") {
      layout = kind;
    } else if (name == "#css") {
      cls = kind;
    } else if (name == "#tab") {
      layout = "tab";
      // Assigning instead of appending drops every field made before the "#tab" line.
      r = "<table width=\"100%\">";
    }
    if (name.starts_with("#")) continue;
    const std::string value = rParam(name);
    if (kind != "t" && kind != "text") continue;
    const std::string field = "<input class=\"" + cls + "\" type=\"text\" name=\"" + name +
                              "\" size=\"30\" value=\"" + attrText(value) + "\"" + line + ">";
    if (layout == "tab")
      r += "<tr><td>" + label + "</td><td>" + field + "</td></tr>\r\n";
    else
      r += label + " " + field + "\r\n";
  }
  if (layout == "tab") r += "</table>";
  if (!btn.empty()) r += PrintBtn(btn) + "\r\n";
  if (!act.empty())
    r = "<form action=\"" + std::string(act) + "\" method=\"post\" accept-charset=\"" + CharSet +
        "\">" + r + "</form>\r\n";
  return r;
}

}  // namespace quorvel
