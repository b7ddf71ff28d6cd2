// Every label and button of every window shows its whole text, in every
// bundled language: the text's extent in the control's font fits the
// control, and the control lies inside the windows that hold it.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/grid.h>
#include <wx/html/htmlwin.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>
#include <wx/weakref.h>

#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "QivMain.h"
#include "QivOptions.h"
#include "QivReport.h"
#include "TranslationManager.h"
#include "WindowAbout.h"
#include "WizardControllerDiagnostics.h"
#include "WizardControllerRepair.h"
#include "WizardTestSupport.h"

namespace {

// German first: a window's first showing in a program is the one that went
// wrong.
const char* const kLanguages[] = {"de", "en"};

std::string nameOf(wxWindow* window, const wxString& text) {
  return wxString(window->GetClassInfo()->GetClassName()).utf8_string() + " \"" +
         text.utf8_string() + "\"";
}

// Whether the window lies inside each window that holds it, up to its
// top-level window.
bool insideItsParents(wxWindow* window) {
  for (wxWindow* at = window; at != nullptr && !at->IsTopLevel(); at = at->GetParent()) {
    const wxSize room = at->GetParent()->GetClientSize();
    const wxRect rect = at->GetRect();
    if (rect.GetLeft() < 0 || rect.GetTop() < 0 || rect.GetRight() >= room.GetWidth() ||
        rect.GetBottom() >= room.GetHeight())
      return false;
  }
  return true;
}

// The shown texts of the window that do not fit, described.
void findCutTexts(wxWindow* window, std::vector<std::string>& cut) {
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsShown() || child->IsTopLevel()) continue;
    findCutTexts(child, cut);
    wxString text;
    bool fits = true;
    if (auto* label = dynamic_cast<wxStaticTextBase*>(child)) {
      text = label->GetLabelText();
      int width = 0;
      int height = 0;
      wxStringTokenizer lines(text, "\n", wxTOKEN_RET_EMPTY_ALL);
      while (lines.HasMoreTokens()) {
        const wxSize line = label->GetTextExtent(lines.GetNextToken());
        width = std::max(width, line.GetWidth());
        height += line.GetHeight();
      }
      const wxSize size = label->GetClientSize();
      fits = size.GetWidth() >= width && size.GetHeight() >= height;
    } else if (auto* button = dynamic_cast<wxButton*>(child)) {
      text = button->GetLabelText();
      if (text.empty()) continue;  // a picture button: its caption is a label
      fits = button->GetSize().GetWidth() >= button->GetBestSize().GetWidth();
    } else if (auto* box = dynamic_cast<wxCheckBox*>(child)) {
      text = box->GetLabelText();
      if (text.empty()) continue;
      fits = box->GetSize().GetWidth() >= box->GetBestSize().GetWidth();
    } else {
      continue;
    }
    if (text.empty()) continue;
    if (!fits) cut.push_back(nameOf(child, text) + " is cut");
    if (!insideItsParents(child)) cut.push_back(nameOf(child, text) + " sticks out");
  }
}

// Also saves the window's screenshot under the name, to be looked at.
std::vector<std::string> cutTexts(wxWindow* window, const std::string& screenshot) {
  GuiTest::pumpFor(50);
  GuiTest::saveScreenshot(window, "texts-" + screenshot);
  std::vector<std::string> cut;
  findCutTexts(window, cut);
  return cut;
}

// Shows the dialog as its opener does and looks at it once it is on screen.
template <typename Dialog>
std::vector<std::string> cutTextsOf(Dialog& dialog, const std::string& screenshot) {
  std::vector<std::string> cut;
  dialog.CallAfter([&] {
    GuiTest::pumpUntil([&] { return dialog.IsShownOnScreen(); });
    GuiTest::pumpFor(200);
    cut = cutTexts(&dialog, screenshot);
    dialog.EndModal(wxID_CANCEL);
  });
  dialog.ShowModal();
  return cut;
}

class TextsFitTest : public testing::Test {
 protected:
  TextsFitTest() { app.start()->updateDevices(); }
  AppTest::App app;
};

}  // namespace

// Opened in a language, and switched to the other one while open.
TEST_F(TextsFitTest, MainWindow) {
  for (const char* opened : kLanguages) {
    theController->applyLanguage(opened);
    wxWeakRef<QivMain> main = new QivMain(nullptr);
    main->Show();
    for (const char* language : kLanguages) {
      theController->applyLanguage(language);
      // A disk and a volume selected in turn: their detail lines differ.
      for (const char* device : {"sda", "sdb1"}) {
        ASSERT_TRUE(AppTest::selectDevice(*main, app.disk(device)->getIdentifier()));
        EXPECT_EQ(cutTexts(main, std::string("main-") + device + "-" + language),
                  std::vector<std::string>())
            << language << " " << device << ", opened in " << opened;
      }
    }
    main->Destroy();
    GuiTest::pumpUntil([&] { return !main; });
  }
}

// Options follow a language picked in them at once.
TEST_F(TextsFitTest, OptionsSwitchedWhileOpen) {
  for (const char* opened : kLanguages) {
    theController->applyLanguage(opened);
    QivOptions dialog(nullptr, 10300, wxGetTranslation("QivOptions"), wxDefaultPosition,
                      wxSize(400, 300), wxCAPTION | wxTAB_TRAVERSAL);
    std::vector<std::string> cut;
    const std::string other = std::string(opened) == "de" ? "en" : "de";
    dialog.CallAfter([&] {
      GuiTest::pumpUntil([&] { return dialog.IsShownOnScreen(); });
      theController->getTranslationManager()->setLanguage(other);
      GuiTest::pumpFor(200);
      cut = cutTexts(&dialog, "options-switched-to-" + other);
      dialog.EndModal(wxID_CANCEL);
    });
    dialog.ShowModal();
    EXPECT_EQ(cut, std::vector<std::string>()) << "opened in " << opened;
  }
}

TEST_F(TextsFitTest, OptionsAboutAndReport) {
  for (const char* language : kLanguages) {
    theController->applyLanguage(language);
    {
      QivOptions dialog(nullptr, 10300, wxGetTranslation("QivOptions"), wxDefaultPosition,
                        wxSize(400, 300), wxCAPTION | wxTAB_TRAVERSAL);
      EXPECT_EQ(cutTextsOf(dialog, std::string("options-") + language), std::vector<std::string>())
          << language << " Options";
    }
    {
      WindowAbout dialog(nullptr, 11100, wxGetTranslation("WindowAbout"), wxDefaultPosition,
                         wxSize(450, 420), wxCAPTION | wxTAB_TRAVERSAL);
      EXPECT_EQ(cutTextsOf(dialog, std::string("about-") + language), std::vector<std::string>())
          << language << " About";
    }
    {
      QivReport dialog(nullptr, 11000, wxGetTranslation("QivReport"), wxDefaultPosition,
                       wxSize(800, 560), wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL);
      EXPECT_EQ(cutTextsOf(dialog, std::string("report-") + language), std::vector<std::string>())
          << language << " Report";
    }
  }
}

// Every page each wizard shows on its way with the default choices.
TEST_F(TextsFitTest, WizardPages) {
  for (const char* language : kLanguages) {
    theController->applyLanguage(language);
    const std::function<void(std::function<void(QivWizard&)>)> wizards[] = {
        [&](std::function<void(QivWizard&)> steps) {
          WizardControllerDiagnostics controller(app.disk("sda"));
          WizardTest::runWizard(controller, steps);
        },
        [&](std::function<void(QivWizard&)> steps) {
          WizardControllerBenchmark controller(app.disk("sda"));
          WizardTest::runWizard(controller, steps);
        },
        [&](std::function<void(QivWizard&)> steps) {
          WizardControllerRepair controller(app.disk("sdb1"));
          WizardTest::runWizard(controller, steps);
        },
    };
    const char* const names[] = {"diagnostics", "benchmark", "repair"};
    for (int kind = 0; kind < 3; ++kind) {
      wizards[kind]([&](QivWizard& shown) {
        for (int index = 0; index < 10; ++index) {
          if (!WizardTest::waitForPage(shown, index)) break;
          const std::string name = std::string("wizard-") + names[kind] + "-" +
                                   std::to_string(index) + "-" + language;
          EXPECT_EQ(cutTexts(&shown, name), std::vector<std::string>())
              << language << " " << shown.GetTitle().utf8_string() << " page " << index;
          if (!shown.getNextButton()->IsEnabled()) break;
          // On the last page it is Finish, which ends the wizard.
          WizardTest::click(shown.getNextButton());
          if (!shown.IsModal()) break;
        }
      });
    }
  }
}

TEST_F(TextsFitTest, MessageWindow) {
  for (const char* language : kLanguages) {
    theController->applyLanguage(language);
    std::vector<std::string> cut;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      dialog->CallAfter([&, dialog] {
        GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
        cut = cutTexts(dialog, std::string("message-") + language);
        dialog->EndModal(wxID_CANCEL);
      });
      return int(wxID_NONE);
    });
    theController->messageBox(theController->translateW("WindowMain.QuitDuringRunMessage"),
                              theController->translateW("WindowMain.QuitDuringRunTitle"),
                              wxYES | wxNO | wxCANCEL | wxNO_DEFAULT, nullptr);
    EXPECT_EQ(cut, std::vector<std::string>()) << language;
  }
}
