/*
 * Checks the dialog routing with a fixture that records what the hooks receive. SetUp sends the
 * message log into logged, answerWith installs both hooks with a fixed result, and TearDown clears
 * hooks and log so later tests fall back to the defaults. Tests cover the "/n" conversion in
 * msgDlg, the askYesNo result for each button, the captions and error flag of msgBox, and the
 * logged text when no dialog is installed.
 */
#include "util/dialogs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quorvel {
namespace {

// Installs recording hooks for one test and removes them afterwards.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setMessageLog([this](const std::string& s) { logged.push_back(s); });
  }
  void TearDown() override {
    setDialogHooks({});
    setMessageLog({});
  }
  void answerWith(TModalResult r) {
    // r is captured by value, so each call to answerWith replaces the hooks with a new fixed
    // answer; shown collects text from both hooks.
    setDialogHooks({[this, r](const std::string& text, TMsgDlgType kind, TMsgDlgButtons b) {
                      shown.push_back(text);
                      kinds.push_back(kind);
                      buttons.push_back(b);
                      return r;
                    },
                    [this](const std::string& text, const std::string& caption, bool error) {
                      shown.push_back(caption + "|" + text + "|" + (error ? "e" : "i"));
                    }});
  }
  std::vector<std::string> logged, shown;
  std::vector<TMsgDlgType> kinds;
  std::vector<TMsgDlgButtons> buttons;
};

TEST_F(DialogsTest, SlashNBecomesALineBreak) {
  answerWith(TModalResult::OK);
  msgDlg("Zeile 1/nZeile 2", TMsgDlgType::Information, mbOK);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Zeile 1\r\nZeile 2");
}

TEST_F(DialogsTest, AskYesNoIsTrueOnlyForYes) {
  struct Case {
    TModalResult pressed;
    bool expect;
  } cases[] = {{TModalResult::Yes, true}, {TModalResult::No, false}, {TModalResult::None, false}};
  for (const auto& c : cases) {
    answerWith(c.pressed);
    EXPECT_EQ(askYesNo("Datensatz löschen?"), c.expect);
  }
  EXPECT_EQ(kinds.back(), TMsgDlgType::Confirmation);
  EXPECT_EQ(buttons.back(), static_cast<TMsgDlgButtons>(mbYes | mbNo));
}

TEST_F(DialogsTest, MessagesShowTheValueText) {
  answerWith(TModalResult::OK);
  EXPECT_FALSE(showMsg(Variant(42)));
  errorMsg(Variant());  // null shows an empty message
  EXPECT_FALSE(msgBox(Variant("Port 80 in use"), "e"));
  EXPECT_FALSE(msgBox(Variant("Port 81 is free"), "i"));
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], "42");
  EXPECT_EQ(kinds[0], TMsgDlgType::Information);
  EXPECT_EQ(shown[1], "");
  EXPECT_EQ(kinds[1], TMsgDlgType::Error);
  EXPECT_EQ(shown[2], "Fehler|Port 80 in use|e");
  EXPECT_EQ(shown[3], "Info|Port 81 is free|i");
}

TEST_F(DialogsTest, WithoutDialogsMessagesAreLoggedAndQuestionsAnsweredNo) {
  EXPECT_FALSE(askYesNo("Datensatz löschen?"));
  errorMsg(Variant("kaputt"));
  msgBox(Variant("a/nb"), "i");  // a message box does not convert "/n"
  ASSERT_EQ(logged.size(), 3u);
  // Each log line is the caption, a colon and the text; the confirmation caption comes from
  // captionOf, the message box caption from msgBox itself.
  EXPECT_EQ(logged[0], "Bestätigen: Datensatz löschen?");
  EXPECT_EQ(logged[1], "Fehler: kaputt");
  EXPECT_EQ(logged[2], "Info: a/nb");
}

TEST(RaiseError, CarriesTheMessage) {
  try {
    raiseError("Port ungültig");
    // Reached only if raiseError returned, which fails the test.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Port ungültig");
  }
}

}  // namespace
}  // namespace quorvel
