#pragma once
// Message dialogs as hooks: the desktop program installs Qt dialogs; without them (the service,
// tests) messages go to the message log hook and questions are answered "no".
#include <functional>
#include <string>
#include <string_view>

#include "util/variant.h"

namespace quorvel {

enum class TMsgDlgType { Information, Error, Confirmation };  // "Informationen", "Fehler", "Bestätigen"
enum TMsgDlgBtn : unsigned { mbOK = 1, mbYes = 2, mbNo = 4 };
using TMsgDlgButtons = unsigned;  // a set of TMsgDlgBtn
enum class TModalResult { None, OK, Yes, No };

struct TDialogHooks {
  // Shows a modal dialog of that kind with those buttons; returns the pressed button
  // (None when the window was closed).
  std::function<TModalResult(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons)>
      msgDlg;
  // Shows a simple message box with one OK button; error selects the error icon.
  std::function<void(const std::string& text, const std::string& caption, bool error)> msgBox;
};

// Installs the dialogs (empty hooks remove them). Call before other threads use dialogs.
void setDialogHooks(TDialogHooks hooks);
// Where messages go when no dialog is installed (the server sets its logLine); default stderr.
void setMessageLog(std::function<void(const std::string&)> log);

// Raises std::runtime_error carrying text.
[[noreturn]] void raiseError(const std::string& text);
// Every "/n" in text becomes a line break (CR LF); then the dialog is shown.
TModalResult msgDlg(std::string_view text, TMsgDlgType kind, TMsgDlgButtons buttons);
bool showMsg(const Variant& v);  // information with OK; false
void errorMsg(const Variant& v);  // error with OK
bool askYesNo(std::string_view question);  // true when Yes was pressed
bool msgBox(const Variant& v, std::string_view kind);  // "i": "Info", "e": "Fehler"; false

}  // namespace quorvel
