#pragma once
// TWebRes: the request object. One per HTTP request, made and freed by the dispatch of
// TWebSrv and used by that request's thread only. Carries what was asked (document,
// extension, decoded parameters, session, port), the page being assembled, and per-request
// copies of the page variables and words. It owns vars, params, lang and UpFiles and borrows
// the request, response, session and server module.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/httpmessage.h"
#include "platform/http/httpsession.h"
#include "util/stringlist.h"
#include "util/variant.h"

namespace quorvel {

class TWebSrv;

// Sources rContent (and the file delivery) use when given none: "f" file, "r" embedded
// resource, "l" section of Contents, "e" not-found answer. Initially "frle"; read-only once
// the server runs.
extern std::string ContentSources;

// Extension filter SaveUploads uses when given none (comma list without "."); initially empty,
// which lets every file pass. Read-only once the server runs.
extern std::string DefaultUpExt;

class TWebRes {
 public:
  // Create: derives Doc and ext, decodes the parameters, renews the session identifier when a
  // browser moves to the HTTPS port, and notes the multipart boundary. Throws
  // std::invalid_argument on a "%" without two hexadecimal digits in a parameter value.
  TWebRes(THttpRequest& req, THttpResponse& res, TWebSrv& ws);
  ~TWebRes();
  TWebRes(const TWebRes&) = delete;
  TWebRes& operator=(const TWebRes&) = delete;

  std::string FilePath;  // base folder for saving uploads; empty means DocPath
  std::string DocPath;   // base folder of document and file names (HtmlPath)
  std::string Doc;       // the document, "/" appended when it has no extension
  std::string ext;       // extension of Doc without any "."; empty for pages and folders
  std::string Content;   // the page text being assembled
  bool Sended = false;   // a response body has been prepared; later sends do nothing
  int32_t Port = 0;      // local port the request came in on
  bool SSL = false;      // the request came in on the HTTPS port
  std::string Msg;       // success messages, joined by "<br>"
  std::string Err;       // error messages, joined by "<br>"
  std::unique_ptr<TStringList> UpFiles;  // upload index of a multipart request, else null
  Bytes Boundary;                        // multipart boundary with its leading "--"
  TStringList vars;                      // page variables
  TStringList params;                    // decoded request parameters
  TStringList lang;                      // words
  const TStringList* Contents =
      nullptr;            // in-memory content sections replacing resources; borrowed
  std::string CharSet;    // the request's character set: the server's CharSet
  THttpSession* Session;  // the request's session or null; guarded by Session->lock
  THttpRequest& Req;      // method, document, headers, raw parameters, body, remote address
  THttpResponse& Res;     // status, content type, header lines, cookies, body
  TWebSrv& Ws;            // the module that dispatched the request

  // Gives the session a new random identifier (content and lock stay) and sends it as the
  // cookie IDHTTPSESSIONID. Takes the session's lock.
  void NewSession();
  // Logs date, time, remote address, the session's "uid" when set, and s. Takes the
  // session's lock around the read of "uid".
  void wLog(std::string_view s);
  void addMsg(std::string_view s);
  void addErr(std::string_view s);

  // The parameter n, percent-decoded once more through code page 1252 (so "+" becomes a
  // blank). Throws std::invalid_argument like the constructor.
  std::string rParam(std::string_view n) const;
  // Sets parameter n; an empty v keeps n listed as "n=".
  void wParam(std::string_view n, std::string_view v);

  // The first non-empty value of n in the lists that q names in order ("v" page variables,
  // "p" parameters, "l" words, "s" session), else v. Takes no session lock.
  std::string rVar(std::string_view n, std::string_view v = "", std::string_view q = "v") const;
  // Writes v to n in every list q names; "+" switches to appending, "-" to replacing for the
  // letters that follow. An empty result keeps n listed as "n=". Takes no session lock.
  void wVar(std::string_view n, std::string_view v, std::string_view q = "v", bool add = false);
  // Reads n from the first list of q and writes it to the others; empty text for empty q.
  std::string copyVar(std::string_view n, std::string_view q);

  // Session content access; empty reads and no writes without a session. No lock taken.
  std::string rSession(std::string_view n) const;
  // add appends; otherwise sets n to v when it differs (empty v removes n).
  void wSession(std::string_view n, std::string_view v, bool add = false);

  // Merges the lines of vs (may be null) into vars; an empty value keeps the line listed.
  void AddVars(const TStringList* vs);
  // Puts the content c (n when empty) into the page variable n, appended when add.
  void wVarContent(std::string_view n, std::string_view c = "", bool add = false);
  // The content n from the first allowed source (Quelle, ContentSources when empty): file
  // under DocPath, else the embedded resource (when Contents is null) or the section of
  // Contents. Empty text when not found.
  std::string rContent(std::string_view n, std::string_view Quelle = "") const;
  // c with every "{name}" of the non-comment lines of p replaced, in list order.
  std::string getContentVar(std::string c, const TStringList* p) const;
  // c with every "[name]" of the lines of lang replaced, in list order.
  std::string getContentLang(std::string c) const;
  // Assembles the page (Content, s, or the template index.htm), fills MsgBox, substitutes
  // variables twice and words once, and makes it the response body. False when a body was
  // already prepared.
  bool SendContent(std::string_view s = "");

  // The absolute, normalised file name of fn (Doc when empty) taken against path (DocPath
  // when empty). A leading "/" in fn stays relative to path; pass "/" as path for a name that
  // is already absolute.
  std::string getFileName(std::string_view fn, std::string_view path = "") const;
  // True when getFileName(fn, path) is the base folder (path or DocPath) or lies in it; names
  // are compared as the file system does, with case.
  bool chkPath(std::string_view fn, std::string_view path = "") const;

  // Delivery (webres_files.cpp). A delivered file, resource or picture sets Sended; a file goes
  // out streamed from disk by the HTTP component, a resource from the compiled-in table. Files
  // carry Last-Modified and resources an ETag; a matching conditional GET gets 304.
  // Outside DocPath the page "system error" (false); a page or .htm/.html the assembled page;
  // anything else sendFileRes.
  bool Send(std::string_view s = "");
  // The picture file fn scaled with fitPicture and re-encoded in its own format (a .bmp goes
  // out as JPEG with a .jpg name); unchanged when Width and Height are 0 or fn is no gif, bmp,
  // jpg or png. Leaves the path check to the caller. Throws std::runtime_error when the
  // picture cannot be loaded or encoded.
  bool sendPic(std::string_view fn, int Width, int Height, bool Prop, int art);
  // Doc from the sources of opt (ContentSources when empty): "f" the file (only inside
  // DocPath), "r" the resource, "e" the 404 answer. False for an empty ext.
  bool sendFileRes(std::string_view opt = "");
  // The file getFileName(fn); with sendErr the 404 answer when it is missing or unreadable.
  // Does not check that fn lies in DocPath.
  bool sendFile(std::string_view fn, bool sendErr);
  // The embedded resource of document fn ("/img/a.png" is IMG_A_PNG, case ignored).
  bool sendRes(std::string_view fn, bool sendErr);
  // Adds "Content-Disposition: filename=..." and the content type of fn's extension, or the
  // attachment form when the content type is "application/octetstream". Nothing for empty fn.
  void addHeaderFn(std::string_view fn);
  // Status 404 without content type, the body the content "404.htm" or "Not Found". Does not
  // set Sended.
  void notFound();

  // Uploads (webres_multipart.cpp). Parses the multipart body in place: text fields become
  // parameters, file fields parameters holding the sent name plus UpFiles lines
  // "field=start;length;name" (offsets into the body). Called by the constructor. Throws
  // std::invalid_argument on a bad "%" escape in a field or file name.
  void ReadMultiPart();
  // Copies the indexed files whose extension passes UpExt (DefaultUpExt when empty; "*" all,
  // "-ext" never) into the folder path (against FilePath, Doc when empty), numbering names
  // that exist already; notes them in Msg and the log. Returns the number saved. Throws
  // std::runtime_error when a file cannot be written.
  int SaveUploads(std::string_view path = "", std::string_view UpExt = "");

  // HTML helpers (webres_html.cpp). They return text and change nothing.
  // A table with one row per line; cells cut with the detected separator, not escaped.
  std::string StringsToTab(const TStringList& sl) const;
  // The diagnostic table of this request; request values are HTML-encoded.
  std::string getInfo() const;
  // Submit buttons from "name:caption:attributes" lines (CR LF, or ";" separated).
  std::string PrintBtn(std::string_view bts) const;
  // Option elements from value=label lines, the empty choice first; sel is selected.
  std::string List2Opt(std::string_view str, std::string sel) const;
  // Text inputs for the parameters named in layout s, buttons btn, wrapped in a form posting
  // to act when act is not empty.
  std::string PrintForm(std::string_view s, std::string_view btn, std::string_view act) const;

 private:
  void decodeParams();
  // Answers 304 and sets Sended when the request's validators match; false otherwise.
  bool notModified(std::string_view lastModified, std::string_view etag);

  std::unique_ptr<std::istream> body_;  // the request body of a multipart request, else null
};

}  // namespace quorvel
