// The identifier editor, driven through its real events while it is shown
// modally as the designer shows it: keys and clicks injected into its window
// on the headless host, text pasted through the process's clipboard, and
// its message box answered by the host.

#include "design/QKGUIDEdit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/vcl/Clipbrd.h"
#include "platform/vcl/tests/HeadlessFormTest.h"
#include "platform/vcl/tests/ModalSteps.h"
#include "platform/win32/Clock.h"

namespace {

using TEditor = TVantrelGUIDEditForm;
using TStep = TModalSteps<TEditor>::TStep;

constexpr const char* kCanonical = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
constexpr const char* kOther = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

bool IsCanonical(const std::string& text) {
  static const std::regex form(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  return std::regex_match(text, form);
}

class GUIDEditTest : public HeadlessFormTest<TEditor> {
protected:
  void SetUp() override {
    UseHost("headless");
    UseVirtualClock(1000);
    FUnits.emplace({&QKGUIDEditUnit});
    Application->SetOnException(Method<&GUIDEditTest::ShowException>(this));
    Clipboard()->Clear();
  }
  void TearDown() override {
    ClearModalActions();
    Clipboard()->Clear();
    if (Application) Application->SetOnException(nullptr);
    FUnits.reset();
    UseRealClock();
  }
  void ShowException(TObject*, const std::exception& error) {
    const auto* e = dynamic_cast<const Exception*>(&error);
    Shown.push_back(e ? e->Message : error.what());
  }

  struct TOutcome {
    std::int32_t Tag = -1;
    std::string GUIDText;
  };
  // Shows the dialog over the text as the designer does and runs the steps
  // in its modal loop, the last of which closes it.
  TOutcome Edit(const std::string& initial, const std::vector<TStep>& steps) {
    TOwned<TEditor> form(New<TEditor>(Application));
    FForm = form.get();
    form->GUIDText = initial;
    FModal.ShowModal(*form, steps);
    TOutcome outcome{form->Tag(), form->GUIDText};
    FForm = nullptr;
    return outcome;
  }
  // The user replaces the edit's text: Ctrl+A, then a paste.
  void Replace(TEditor& w, const std::string& text) {
    EXPECT_TRUE(w.Edit->Focused());
    Clipboard()->SetAsText(text);
    Press('A', VK_CONTROL);
    Press('V', VK_CONTROL);
    EXPECT_EQ(w.Edit->Text(), text);
  }

  std::vector<std::string> Shown;

private:
  std::optional<TUnitScope> FUnits;
  TModalSteps<TEditor> FModal;
};

TEST_F(GUIDEditTest, TheFormFileMakesTheDialogWithTheEditFocused) {
  Edit(kCanonical, {[](TEditor& w) {
                      EXPECT_EQ(w.Caption(), "GUID Editor");
                      EXPECT_EQ(w.BorderStyle(), bsDialog);
                      EXPECT_EQ(w.Position(), poScreenCenter);
                      EXPECT_EQ(w.ClientWidth(), 372);
                      EXPECT_EQ(w.ClientHeight(), 93);
                      EXPECT_EQ(w.OKButton->Caption(), "OK");
                      EXPECT_TRUE(w.OKButton->Default());
                      EXPECT_EQ(w.CancelButton->Caption(), "Cancel");
                      EXPECT_TRUE(w.CancelButton->Cancel());
                      EXPECT_EQ(w.NewButton->Caption(), "New");
                      EXPECT_TRUE(w.Edit->Focused());
                      EXPECT_EQ(w.OldText, kCanonical) << "the edit got the focus after showing";
                    },
                    [this](TEditor& w) { ClickOn(w.CancelButton); }});
}

// The edit shows the canonical form of what it is handed; that showing is
// not a change, so OK hands nothing back.
TEST_F(GUIDEditTest, TheHandedTextIsShownCanonicalAndAnUnchangedOKGivesTag0) {
  const std::string inputs[] = {kCanonical, "{6b29fc40-ca47-1067-b31d-00dd010662da}",
                                "{6B29fc40-Ca47-1067-b31D-00dd010662DA}"};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    TOutcome outcome = Edit(input, {[](TEditor& w) {
                                      EXPECT_EQ(w.Edit->Text(), kCanonical);
                                      EXPECT_FALSE(w.Changed);
                                    },
                                    [this](TEditor& w) { ClickOn(w.OKButton); }});
    EXPECT_EQ(outcome.Tag, 0);
    EXPECT_EQ(outcome.GUIDText, input);
  }
  // Entering and leaving the edit changes nothing either.
  TOutcome outcome =
      Edit(kCanonical, {[this](TEditor&) { Press(VK_TAB); }, [this](TEditor&) { Press(VK_TAB, VK_SHIFT); },
                        [this](TEditor& w) { ClickOn(w.OKButton); }});
  EXPECT_EQ(outcome.Tag, 0);
  EXPECT_TRUE(Shown.empty());
}

// What the user types is accepted as the platform's conversion accepts it
// (digits of either case, braces required) and shown canonical on leaving.
TEST_F(GUIDEditTest, LeavingTheEditAcceptsAValidTextCanonicalAndRefusesAnInvalidOne) {
  struct TCase {
    std::string Typed;
    bool Valid;
  };
  const TCase cases[] = {
      {"{00112233-4455-6677-8899-aabbccddeeff}", true},  {"{00112233-4455-6677-8899-AABBCCDDEEFF}", true},
      {"00112233-4455-6677-8899-aabbccddeeff", false},   {"{00112233-4455-6677-8899-aabbccddeeff", false},
      {"{00112233-4455-6677-8899-aabbccddeefg}", false}, {"", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    Shown.clear();
    TOutcome outcome = Edit(kCanonical, {[&](TEditor& w) { Replace(w, c.Typed); }, [this](TEditor&) { Press(VK_TAB); },
                                         [&](TEditor& w) {
                                           EXPECT_EQ(w.Edit->Text(), c.Valid ? kOther : kCanonical);
                                           EXPECT_EQ(Shown.size(), c.Valid ? 0u : 1u);
                                           EXPECT_EQ(w.Changed, c.Valid) << "a refused edit is undone";
                                         },
                                         [this](TEditor& w) { ClickOn(w.OKButton); }});
    EXPECT_EQ(outcome.Tag, c.Valid ? 1 : 0);
    EXPECT_EQ(outcome.GUIDText, c.Valid ? kOther : kCanonical);
  }
}

// Enter takes OK without leaving the edit: OK itself refuses the text and
// the dialog stays open; a valid text typed is handed back canonical.
TEST_F(GUIDEditTest, OKRefusesAnInvalidTextAndStaysOpenOrHandsBackTheCanonicalOne) {
  TOutcome outcome =
      Edit(kCanonical, {[&](TEditor& w) { Replace(w, "not a guid"); }, [this](TEditor&) { Press(VK_RETURN); },
                        [this](TEditor& w) {
                          EXPECT_TRUE(w.Visible()) << "the dialog stays open";
                          EXPECT_EQ(Shown.size(), 1u);
                          Replace(w, "{00112233-4455-6677-8899-aabbccddeeff}");
                        },
                        [this](TEditor&) { Press(VK_RETURN); }});
  EXPECT_EQ(outcome.Tag, 1);
  EXPECT_EQ(outcome.GUIDText, kOther);
}

// A click on OK or Cancel that the edit's refusal interrupts still decides:
// the dialog closes as the button says and the refusal is shown.
TEST_F(GUIDEditTest, AClickThatLeavesAnInvalidTextStillClosesAndShowsTheError) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Shown.clear();
    TOutcome outcome = Edit(kCanonical, {[&](TEditor& w) { Replace(w, "{1234}"); },
                                         [&](TEditor& w) { ClickOn(ok ? w.OKButton : w.CancelButton); }});
    EXPECT_EQ(outcome.Tag, 0) << "the refused text is not handed back";
    EXPECT_EQ(outcome.GUIDText, kCanonical);
    ASSERT_EQ(Shown.size(), 1u);
  }
}

TEST_F(GUIDEditTest, NewAsksAndOnYesShowsANewIdentifier) {
  // No, the default button, changes nothing.
  const std::size_t earlier = HeadlessHost().MessageBoxes().size();
  TOutcome outcome = Edit(kCanonical, {[this](TEditor& w) { ClickOn(w.NewButton); },
                                       [](TEditor& w) {
                                         EXPECT_EQ(w.Edit->Text(), kCanonical);
                                         EXPECT_FALSE(w.Changed);
                                       },
                                       [this](TEditor& w) { ClickOn(w.OKButton); }});
  EXPECT_EQ(outcome.Tag, 0);
  const auto& boxes = HeadlessHost().MessageBoxes();
  ASSERT_EQ(boxes.size(), earlier + 1);
  EXPECT_EQ(boxes.back().Title, "GUID");
  EXPECT_EQ(boxes.back().Text, "Is GUID newly made?");
  EXPECT_EQ(boxes.back().Buttons.size(), 2u);
  EXPECT_EQ(boxes.back().DefaultButton, 1) << "No is the default";

  std::string made;
  HeadlessHost().AnswerMessageBox(0);
  HeadlessHost().AnswerMessageBox(0);
  outcome = Edit(kCanonical, {[this](TEditor& w) { ClickOn(w.NewButton); },
                              [&](TEditor& w) {
                                made = w.Edit->Text();
                                EXPECT_TRUE(IsCanonical(made)) << made;
                                EXPECT_NE(made, kCanonical);
                                ClickOn(w.NewButton);
                              },
                              [&](TEditor& w) {
                                EXPECT_NE(w.Edit->Text(), made) << "each is new";
                                made = w.Edit->Text();
                              },
                              [this](TEditor& w) { ClickOn(w.OKButton); }});
  EXPECT_EQ(outcome.Tag, 1);
  EXPECT_EQ(outcome.GUIDText, made);
  EXPECT_TRUE(Shown.empty());
}

TEST_F(GUIDEditTest, CancelHandsNothingBackAfterAnyChange) {
  HeadlessHost().AnswerMessageBox(0);
  TOutcome outcome =
      Edit(kCanonical, {[this](TEditor& w) { ClickOn(w.NewButton); }, [this](TEditor&) { Press(VK_ESCAPE); }});
  EXPECT_EQ(outcome.Tag, 0);
  EXPECT_EQ(outcome.GUIDText, kCanonical);
}

}  // namespace
