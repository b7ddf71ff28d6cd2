#include "MessageWindow.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <functional>
#include <string>
#include <vector>

#include "../AppTestSupport.h"

namespace {

// A button of the window as the test sees it.
struct ButtonSeen {
  int id;
  std::string label;
  bool focused;
  bool isDefault;
};

std::vector<ButtonSeen> buttonsOf(wxDialog* dialog) {
  std::vector<ButtonSeen> buttons;
  auto* row = dialog->FindWindow(12502);
  if (row == nullptr) return buttons;
  wxWindow* focus = wxWindow::FindFocus();
  // Left to right, as the row's sizer places them.
  for (wxSizerItem* item : row->GetSizer()->GetChildren()) {
    auto* button = wxDynamicCast(item->GetWindow(), wxButton);
    if (button == nullptr) continue;
    buttons.push_back({button->GetId(), button->GetLabel().utf8_string(), button == focus,
                       dialog->GetDefaultItem() == button});
  }
  return buttons;
}

// Shows a message through the controller; while the window is up, act runs
// with it (after it is shown on screen) and must end it.
int showAndAct(const wxString& message, long style, const std::function<void(wxDialog*)>& act) {
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    dialog->CallAfter([dialog, &act] {
      GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
      act(dialog);
      // An act that failed to end the window fails the test instead of
      // leaving it waiting for a user.
      if (dialog->IsModal()) dialog->EndModal(-1);
    });
    return wxID_NONE;
  });
  return theController->messageBox(message, "Question", style, nullptr);
}

void press(wxDialog* dialog, int id) {
  auto* button = wxDynamicCast(dialog->FindWindow(id), wxButton);
  ASSERT_NE(button, nullptr) << id;
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

TEST(MessageWindow, ButtonsFollowTheFlagsInAFixedOrderAndAnswerTheirFlag) {
  AppTest::App app;
  app.start();
  struct Case {
    long style;
    std::vector<std::string> labels;  // left to right, ids from 30000
    int pressed;                      // the button pressed (by id)
    int result;
    bool noFocused;
  };
  const std::vector<Case> cases = {
      {wxYES | wxNO | wxNO_DEFAULT, {"Yes", "No"}, 30000, wxYES, true},
      {wxYES | wxNO | wxNO_DEFAULT, {"Yes", "No"}, 30001, wxNO, true},
      {wxOK, {"OK"}, 30000, wxOK, false},
      {wxYES | wxNO | wxCANCEL, {"Yes", "No", "Cancel"}, 30002, wxCANCEL, false},
      {wxOK | wxCANCEL | wxYES, {"Yes", "OK", "Cancel"}, 30001, wxOK, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.style);
    std::vector<ButtonSeen> seen;
    const int result = showAndAct("Go on?", test.style, [&](wxDialog* dialog) {
      seen = buttonsOf(dialog);
      press(dialog, test.pressed);
    });
    EXPECT_EQ(result, test.result);
    ASSERT_EQ(seen.size(), test.labels.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].id, 30000 + static_cast<int>(i));
      EXPECT_EQ(seen[i].label, test.labels[i]);
      EXPECT_FALSE(seen[i].isDefault);
    }
    const bool noFocused = test.labels.size() > 1 && seen[1].focused;
    EXPECT_EQ(noFocused, test.noFocused);
  }
}

// The close box and Escape answer wxID_CANCEL, no button's flag: a question
// counts as refused.
TEST(MessageWindow, TheCloseBoxAndEscapeAnswerCancel) {
  AppTest::App app;
  app.start();
  const struct {
    const char* how;
    std::function<void(wxDialog*)> close;
  } cases[] = {
      {"Escape", [](wxDialog* dialog) { GuiTest::pressKey(dialog, WXK_ESCAPE); }},
      {"close box", [](wxDialog* dialog) { dialog->Close(); }},
  };
  for (const auto& c : cases) {
    wxWeakRef<wxDialog> window;
    bool closed = false;
    const int result = showAndAct("Overwrite?", wxYES | wxNO | wxNO_DEFAULT, [&](wxDialog* dialog) {
      window = dialog;
      c.close(dialog);
      closed = GuiTest::pumpUntil([dialog] { return !dialog->IsModal(); }, 2000);
      if (dialog->IsModal()) dialog->EndModal(wxYES);
    });
    EXPECT_TRUE(closed) << c.how;
    EXPECT_EQ(result, wxID_CANCEL) << c.how;
    // The window is gone when messageBox returns.
    EXPECT_FALSE(window) << c.how;
  }
}

TEST(MessageWindow, ARealClickOnYes) {
  AppTest::App app;
  app.start();
  const int result = showAndAct("Write to the disk?", wxYES | wxNO | wxNO_DEFAULT, [](wxDialog* dialog) {
    GuiTest::click(dialog->FindWindow(30000), [dialog] { return !dialog->IsModal(); });
  });
  EXPECT_EQ(result, wxYES);
}

TEST(MessageWindow, LongMessagesWrapAtSixHundredPixels) {
  AppTest::App app;
  app.start();
  const wxString shortText = "Two lines\nof text";
  wxString longText;
  for (int i = 0; i < 100; ++i) longText += "word ";
  wxString shortShown, longShown, caption;
  int shortHeight = 0, longHeight = 0, longWidth = 0;
  showAndAct(shortText, wxOK, [&](wxDialog* dialog) {
    auto* text = wxDynamicCast(dialog->FindWindow(wxID_STATIC), wxStaticText);
    shortShown = text->GetLabel();
    shortHeight = dialog->GetSize().GetHeight();
    caption = dialog->GetTitle();
    GuiTest::saveScreenshot(dialog, "message-window");
    press(dialog, 30000);
  });
  showAndAct(longText, wxOK, [&](wxDialog* dialog) {
    auto* text = wxDynamicCast(dialog->FindWindow(wxID_STATIC), wxStaticText);
    longShown = text->GetLabel();
    longHeight = dialog->GetSize().GetHeight();
    longWidth = text->GetSize().GetWidth();
    press(dialog, 30000);
  });
  EXPECT_EQ(caption, "Question");
  EXPECT_EQ(shortShown, shortText);
  EXPECT_NE(longShown.Find('\n'), wxNOT_FOUND);
  EXPECT_LE(longWidth, 600);
  EXPECT_GT(longHeight, shortHeight);
}

// Messages carry names users chose: an "&" in a volume's label is shown,
// short or wrapped, never taken for a mnemonic.
TEST(MessageWindow, AmpersandsAreShown) {
  AppTest::App app;
  app.start();
  wxString wrapped;
  for (int i = 0; i < 30; ++i) wrapped += "word ";
  wrapped += wxString::FromUTF8("“Fotos & Videos”");
  for (const wxString& message : {wxString::FromUTF8("Wipe “Fotos & Videos”?"), wrapped}) {
    wxString shown;
    showAndAct(message, wxOK, [&](wxDialog* dialog) {
      shown = wxDynamicCast(dialog->FindWindow(wxID_STATIC), wxStaticText)->GetLabelText();
      press(dialog, 30000);
    });
    EXPECT_EQ(AppTest::collapseBlanks(shown), AppTest::collapseBlanks(message));
  }
}

// The window's rectangle in the dialog's client area.
wxRect rectInDialog(wxWindow* window, wxDialog* dialog) {
  wxRect rect = window->GetRect();
  for (wxWindow* parent = window->GetParent(); parent != nullptr && parent != dialog;
       parent = parent->GetParent())
    rect.Offset(parent->GetPosition());
  return rect;
}

// What of the text and the buttons the window cuts, "" when nothing.
std::string cutParts(wxDialog* dialog) {
  const wxRect client(dialog->GetClientSize());
  std::vector<wxWindow*> parts = {dialog->FindWindow(wxID_STATIC)};
  for (wxWindow* child : dialog->FindWindow(12502)->GetChildren()) parts.push_back(child);
  std::string cut;
  for (wxWindow* part : parts) {
    const wxSize size = part->GetSize();
    // The toolkit's own measure: the whole label, a button with its text.
    const wxSize best = part->GetBestSize();
    if (!client.Contains(rectInDialog(part, dialog)) || size.x < best.x || size.y < best.y)
      cut += wxString::Format(" [%s at %d,%d: %dx%d of %dx%d in %dx%d]", part->GetLabel().Left(12),
                              rectInDialog(part, dialog).x, rectInDialog(part, dialog).y, size.x, size.y,
                              best.x, best.y, client.width, client.height)
                 .utf8_string();
  }
  return cut;
}

// A window manager may learn the size of its frame only once the window is
// shown, and take that room from the window: the window keeps its whole text
// and full buttons, in every language, however small it is made.
TEST(MessageWindow, TheWholeTextAndFullButtonsStayInTheWindow) {
  AppTest::App app;
  app.start();
  Translation::VariableSet vars;
  vars.set("Reason", "Error creating textual authentication agent: Error opening current controlling "
                     "terminal for the process (`/dev/tty'): No such device or address");
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    theController->applyLanguage(language);
    for (long style : {long(wxOK), long(wxYES | wxNO | wxCANCEL | wxNO_DEFAULT)}) {
      std::string shown, shrunk;
      showAndAct(theController->translateW("Privileges.UnavailableMessage", vars), style,
                 [&](wxDialog* dialog) {
                   shown = cutParts(dialog);
                   if (style == wxOK)
                     GuiTest::saveScreenshot(dialog, std::string("message-window-whole-") + language);
                   // What such a frame takes: a title bar and a border.
                   dialog->SetSize(dialog->GetSize() - wxSize(10, 30));
                   dialog->Layout();
                   shrunk = cutParts(dialog);
                   press(dialog, 30000);
                 });
      EXPECT_EQ(shown, "") << style;
      EXPECT_EQ(shrunk, "") << style;
    }
  }
}

// A path with no blank wider than the wrapping width breaks inside, and the
// sentence around it is wrapped as any: the whole text is shown, no wider
// than the width, however long the path.
TEST(MessageWindow, ALongPathBreaksAndTheWholeSentenceIsWrapped) {
  AppTest::App app;
  app.start();
  theController->applyLanguage("de");
  std::string path = "/tmp";
  while (path.size() < 240) path += "/Sicherungen-des-Arbeitsplatzrechners";
  Translation::VariableSet vars;
  vars.set("Filename", path + "/imgs");
  const wxString message = theController->translateW("OperationPage.ImageNotRegularFile", vars);
  const auto withoutBlanks = [](wxString text) {
    for (const char* blank : {" ", "\n"}) text.Replace(blank, "");
    return text;
  };
  wxString shown;
  int width = 0;
  std::string cut;
  showAndAct(message, wxOK, [&](wxDialog* dialog) {
    auto* text = wxDynamicCast(dialog->FindWindow(wxID_STATIC), wxStaticText);
    shown = text->GetLabelText();
    width = text->GetSize().GetWidth();
    cut = cutParts(dialog);
    GuiTest::saveScreenshot(dialog, "message-window-long-path-de");
    press(dialog, 30000);
  });
  EXPECT_EQ(withoutBlanks(shown), withoutBlanks(message)) << shown;
  EXPECT_GT(shown.Freq('\n'), 3) << shown;
  EXPECT_LE(width, 600);
  EXPECT_EQ(cut, "");
}

}  // namespace
