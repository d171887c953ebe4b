/*
 * Routes user messages either to installed dialog hooks or, without them, to a one-line log. The
 * hooks and the log function are shared globals behind gMutex. Each caller copies the function it
 * needs under the lock and calls it after releasing the lock, so a hook can itself show a message
 * or change hooks without deadlock. msgDlg is the common path for showMsg, errorMsg and askYesNo;
 * msgBox uses its own hook and does not convert "/n".
 */
#include "util/dialogs.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "util/numbers.h"
#include "util/text.h"

namespace quorvel {
namespace {

std::mutex gMutex;  // guards the hooks against a change while another thread shows a message
TDialogHooks gHooks;
std::function<void(const std::string&)> gLog;

void logMessage(const std::string& caption, const std::string& text) {
  std::function<void(const std::string&)> log;
  {
    std::lock_guard<std::mutex> l(gMutex);
    log = gLog;
  }
  // Line breaks become blanks so each message stays on one log line.
  std::string line = caption + ": " + replaceAll(text, "\r\n", " ");
  if (log)
    log(line);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

const char* captionOf(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::Information: return "Informationen";
    case TMsgDlgType::Error: return "Fehler";
    case TMsgDlgType::Confirmation: return "Bestätigen";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

}  // namespace

void setDialogHooks(TDialogHooks hooks) {
  std::lock_guard<std::mutex> l(gMutex);
  gHooks = std::move(hooks);
}

void setMessageLog(std::function<void(const std::string&)> log) {
  std::lock_guard<std::mutex> l(gMutex);
  gLog = std::move(log);
}

void raiseError(const std::string& text) { throw std::runtime_error(text); }

TModalResult msgDlg(std::string_view text, TMsgDlgType kind, TMsgDlgButtons buttons) {
  std::string t = replaceAll(text, "/n", "\r\n");
  decltype(gHooks.msgDlg) dlg;
  {
    std::lock_guard<std::mutex> l(gMutex);
    dlg = gHooks.msgDlg;
  }
  if (dlg) return dlg(t, kind, buttons);
  logMessage(captionOf(kind), t);
  return TModalResult::None;  // nobody can answer
}

bool showMsg(const Variant& v) {
  msgDlg(varText(v), TMsgDlgType::Information, mbOK);
  return false;
}

void errorMsg(const Variant& v) { msgDlg(varText(v), TMsgDlgType::Error, mbOK); }

bool askYesNo(std::string_view question) {
  return msgDlg(question, TMsgDlgType::Confirmation, mbYes | mbNo) == TModalResult::Yes;
}

bool msgBox(const Variant& v, std::string_view kind) {
  // Only "e" selects the error caption; any other kind, not just "i", shows "Info".
  const bool error = kind == "e";
  const std::string caption = error ? "Fehler" : "Info";
  decltype(gHooks.msgBox) box;
  {
    std::lock_guard<std::mutex> l(gMutex);
    box = gHooks.msgBox;
  }
  if (box)
    box(varText(v), caption, error);
  else
    logMessage(caption, varText(v));
  return false;
}

}  // namespace quorvel
