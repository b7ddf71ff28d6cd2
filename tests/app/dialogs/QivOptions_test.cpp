#include "QivOptions.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/uiaction.h>
#include <wx/filedlg.h>
#include <wx/grid.h>
#include <wx/weakref.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../AppTestSupport.h"
#include "Configuration.h"
#include "FileSelector.h"
#include "QivMain.h"
#include "StoreXMLFile.h"
#include "TextConversion.h"
#include "Translation.h"

namespace {

enum {
  kChoiceLanguage = 10301,
  kCheckShowPhysical = 10302,
  kCheckShowLogical = 10303,
  kButtonOK = 10306,
  kButtonCancel = 10308,
  kCheckDebugLog = 10310,
  kTextDebugLogFile = 10311,
  kButtonDebugLogFile = 10312,
};

// Counts the controller's notifications, as another open window sees them.
struct Observer : QivControllerEventHandler {
  void onTimer() override {}
  void onOEMChanged() override {}
  void onTranslationsChanged() override {
    ++translations;
    title = theController->translate("WindowOptions.Title", Translation::VariableSet());
  }
  void onConfigurationChanged() override {}
  void onMessage(const std::string&) override {}
  void onDevicesChanged() override { ++devices; }
  int translations = 0;
  int devices = 0;
  std::string title;  // what a window re-texting itself would show now
};

// The labels of every static text of the window, in creation order.
std::vector<std::string> texts(wxWindow* window) {
  std::vector<std::string> found;
  for (wxWindow* child : window->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child))
      found.push_back(text->GetLabel().utf8_string());
    for (const std::string& inner : texts(child)) found.push_back(inner);
  }
  return found;
}

bool contains(const std::vector<std::string>& all, const std::string& one) {
  return std::find(all.begin(), all.end(), one) != all.end();
}

template <typename T>
T* control(wxWindow* dialog, int id) {
  return dynamic_cast<T*>(dialog->FindWindow(id));
}

// Sends the control's own event, as a user's change would.
void choose(wxDialog* dialog, int index) {
  auto* choice = control<wxChoice>(dialog, kChoiceLanguage);
  choice->SetSelection(index);
  wxCommandEvent event(wxEVT_CHOICE, kChoiceLanguage);
  event.SetEventObject(choice);
  event.SetInt(index);
  choice->GetEventHandler()->ProcessEvent(event);
}

void toggle(wxDialog* dialog, int id, bool value) {
  auto* box = control<wxCheckBox>(dialog, id);
  box->SetValue(value);
  wxCommandEvent event(wxEVT_CHECKBOX, id);
  event.SetEventObject(box);
  event.SetInt(value ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

void press(wxWindow* dialog, int id) {
  wxWindow* button = dialog->FindWindow(id);
  ASSERT_NE(button, nullptr) << id;
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// Shows the dialog as the main window does; once it is on screen, act runs
// inside its modal loop. A dialog act leaves open is ended with -1.
int runOptions(const std::function<void(QivOptions*)>& act) {
  QivOptions dialog(nullptr, 10300, wxGetTranslation("QivOptions"), wxDefaultPosition,
                    wxSize(400, 300), wxCAPTION | wxTAB_TRAVERSAL);
  dialog.CallAfter([&dialog, &act] {
    GuiTest::pumpUntil([&dialog] { return dialog.IsShownOnScreen(); });
    act(&dialog);
    if (dialog.IsModal()) dialog.EndModal(-1);
  });
  return dialog.ShowModal();
}

TEST(QivOptions, LanguageListIsInIdentifierOrderWithTheCurrentLanguageSelected) {
  AppTest::App app;
  app.start()->applyLanguage("en");
  runOptions([](QivOptions* dialog) {
    auto* choice = control<wxChoice>(dialog, kChoiceLanguage);
    ASSERT_EQ(choice->GetCount(), 2u);
    // "German" sorts after "English", but "de" before "en".
    EXPECT_EQ(choice->GetString(0).utf8_string(), "[de] German / Deutsch");
    EXPECT_EQ(choice->GetString(1).utf8_string(), "[en] English / English");
    EXPECT_EQ(choice->GetSelection(), 1);
    press(dialog, kButtonOK);
  });
}

TEST(QivOptions, LanguageLabelShowsCountriesOnlyWhenNamed) {
  struct Case {
    const char *id, *english, *englishCountry, *local, *localCountry, *expected;
  } cases[] = {
      {"de", "German", "", "Deutsch", "", "[de] German / Deutsch"},
      {"de/at", "German", "Austria", "Deutsch", "\xC3\x96sterreich",
       "[de/at] German (Austria) / Deutsch (\xC3\x96sterreich)"},
      {"pt/br", "Portuguese", "Brazil", "Portugu\xC3\xAAs", "",
       "[pt/br] Portuguese (Brazil) / Portugu\xC3\xAAs"},
      {"xx", "Unnamed", "", "", "", "[xx] Unnamed / "},
  };
  for (const Case& c : cases) {
    Translation::TranslationInfo info;
    info.ID = c.id;
    info.EnglishLanguageName = c.english;
    info.EnglishCountryName = c.englishCountry;
    info.LocalLanguageName = c.local;
    info.LocalCountryName = c.localCountry;
    EXPECT_EQ(Utils::toUTF8(QivOptions::getLanguageLabel(info)), c.expected) << c.id;
  }
}

TEST(QivOptions, LanguageAppliesAtOnceEverywhereAndCancelPutsItAndTheListsBack) {
  AppTest::App app;
  QivController* controller = app.start();
  controller->applyLanguage("en");
  Observer other;
  const int code = runOptions([&](QivOptions* dialog) {
    EXPECT_EQ(dialog->GetTitle().utf8_string(), "Options");
    EXPECT_TRUE(control<wxCheckBox>(dialog, kCheckShowPhysical)->GetValue());
    EXPECT_TRUE(control<wxCheckBox>(dialog, kCheckShowLogical)->GetValue());
    const int before = other.translations;

    choose(dialog, 0);  // [de]
    EXPECT_EQ(controller->getTranslationManager()->getCurrentLanguage(), "de");
    EXPECT_EQ(controller->getConfigString("Language", ""), "de") << "stored at once";
    EXPECT_EQ(other.translations, before + 1);
    EXPECT_EQ(other.title, "Optionen");
    EXPECT_EQ(dialog->GetTitle().utf8_string(), "Optionen");
    EXPECT_TRUE(contains(texts(dialog), "Sprache"));
    EXPECT_TRUE(contains(texts(dialog), "Abbrechen"));
    EXPECT_EQ(control<wxButton>(dialog, kButtonDebugLogFile)->GetLabel().utf8_string(),
              "Durchsuchen\xE2\x80\xA6");

    toggle(dialog, kCheckShowPhysical, false);
    EXPECT_FALSE(controller->getShowPhysicalDevices());
    EXPECT_EQ(other.devices, 1);
    toggle(dialog, kCheckShowLogical, false);
    EXPECT_FALSE(controller->getShowLogicalDevices());
    EXPECT_EQ(other.devices, 2);

    press(dialog, kButtonCancel);
    EXPECT_EQ(controller->getTranslationManager()->getCurrentLanguage(), "en");
    EXPECT_EQ(controller->getConfigString("Language", ""), "en");
    EXPECT_EQ(other.title, "Options");
    EXPECT_TRUE(controller->getShowPhysicalDevices());
    EXPECT_TRUE(controller->getShowLogicalDevices());
    EXPECT_EQ(other.devices, 4) << "each step back reaches the other windows";
  });
  EXPECT_EQ(code, wxCANCEL);
}

TEST(QivOptions, CancelAtOnceReappliesTheLanguageButWritesNoListSetting) {
  AppTest::App app;
  QivController* controller = app.start();
  controller->applyLanguage("de");
  Observer other;
  runOptions([&](QivOptions* dialog) {
    const int texted = other.translations;
    press(dialog, kButtonCancel);
    EXPECT_EQ(other.translations, texted + 1);
    EXPECT_EQ(other.devices, 0);
  });
  EXPECT_EQ(controller->getTranslationManager()->getCurrentLanguage(), "de");
  EXPECT_FALSE(controller->getConfiguration()->hasValue("ShowPhysicalDevices"));
}

TEST(QivOptions, OKKeepsTheNewLanguageAndTheListSettings) {
  AppTest::App app;
  QivController* controller = app.start();
  controller->applyLanguage("en");
  const int code = runOptions([&](QivOptions* dialog) {
    choose(dialog, 0);
    toggle(dialog, kCheckShowLogical, false);
    press(dialog, kButtonOK);
  });
  EXPECT_EQ(code, wxOK);
  EXPECT_EQ(controller->getTranslationManager()->getCurrentLanguage(), "de");
  EXPECT_FALSE(controller->getShowLogicalDevices());
  EXPECT_TRUE(controller->getShowPhysicalDevices());
}

TEST(QivOptions, ClosingThroughTheWindowManagerCountsAsCancel) {
  AppTest::App app;
  QivController* controller = app.start();
  controller->applyLanguage("en");
  const bool debugLog = controller->isDebugLogEnabled();
  const int code = runOptions([&](QivOptions* dialog) {
    choose(dialog, 0);
    toggle(dialog, kCheckShowPhysical, false);
    toggle(dialog, kCheckDebugLog, !debugLog);
    dialog->Close();
  });
  EXPECT_EQ(code, wxCANCEL);
  EXPECT_EQ(controller->getTranslationManager()->getCurrentLanguage(), "en");
  EXPECT_TRUE(controller->getShowPhysicalDevices());
  EXPECT_EQ(controller->isDebugLogEnabled(), debugLog);
}

TEST(QivOptions, DebugLogChangesOnlyOnOK) {
  AppTest::App app;
  QivController* controller = app.start();
  const bool wasOn = controller->isDebugLogEnabled();
  const std::string wasFile = controller->getDebugLogFile();

  runOptions([&](QivOptions* dialog) {
    EXPECT_EQ(control<wxCheckBox>(dialog, kCheckDebugLog)->GetValue(), wasOn);
    EXPECT_EQ(control<wxTextCtrl>(dialog, kTextDebugLogFile)->GetValue().utf8_string(), wasFile);
    toggle(dialog, kCheckDebugLog, !wasOn);
    control<wxTextCtrl>(dialog, kTextDebugLogFile)->ChangeValue(app.path("home") + "/other.log");
    press(dialog, kButtonCancel);
  });
  EXPECT_EQ(controller->isDebugLogEnabled(), wasOn);
  EXPECT_EQ(controller->getDebugLogFile(), wasFile);

  const std::string chosen = app.path("home") + "/Fehler \xC3\xBC.log";
  runOptions([&](QivOptions* dialog) {
    toggle(dialog, kCheckDebugLog, !wasOn);
    control<wxTextCtrl>(dialog, kTextDebugLogFile)->ChangeValue(wxString::FromUTF8(chosen));
    EXPECT_EQ(controller->isDebugLogEnabled(), wasOn) << "the box alone changes nothing";
    press(dialog, kButtonOK);
  });
  EXPECT_EQ(controller->isDebugLogEnabled(), !wasOn);
  EXPECT_EQ(controller->getDebugLogFile(), chosen);
}

// Ticked and given a file in one visit, the log starts in that file only,
// with the lines held since start-up; the default path gets no file.
TEST(QivOptions, ALogSwitchedOnWithAChosenFileStartsOnlyThere) {
  AppTest::App app;
  QivController* controller = app.start();
  ASSERT_FALSE(controller->isDebugLogEnabled());
  const std::string unchosen = controller->getDebugLogFile();
  const std::string chosen = app.path("home") + "/chosen.log";
  ASSERT_NE(unchosen, chosen);
  WXUtils::setFileSelector([&](const WXUtils::FileSelectorRequest&) { return chosen; });
  const int code = runOptions([&](QivOptions* dialog) {
    toggle(dialog, kCheckDebugLog, true);
    press(dialog, kButtonDebugLogFile);
    press(dialog, kButtonOK);
  });
  WXUtils::setFileSelector(nullptr);
  EXPECT_EQ(code, wxOK);
  EXPECT_TRUE(controller->isDebugLogEnabled());
  EXPECT_EQ(controller->getDebugLogFile(), chosen);
  EXPECT_FALSE(std::filesystem::exists(unchosen)) << unchosen;
  ASSERT_TRUE(std::filesystem::exists(chosen));
  // Written at start-up, before any window opened.
  EXPECT_NE(readWholeFile(chosen).find("Using OEM "), std::string::npos);
}

// The file selector starts in the field's folder with its file name and
// offers both spellings of the extension; its choice lands in the field
// only, a cancelled one leaves the field alone.
TEST(QivOptions, BrowsingFillsTheFieldFromTheFileSelector) {
  AppTest::App app;
  QivController* controller = app.start();
  const std::string folder = app.path("home");
  std::vector<WXUtils::FileSelectorRequest> seen;
  const std::vector<std::string> answers = {"", folder + "/gew\xC3\xA4hlt.log"};
  WXUtils::setFileSelector([&](const WXUtils::FileSelectorRequest& request) {
    seen.push_back(request);
    return answers[seen.size() - 1];
  });

  runOptions([&](QivOptions* dialog) {
    auto* field = control<wxTextCtrl>(dialog, kTextDebugLogFile);
    field->ChangeValue(folder + "/start.log");
    press(dialog, kButtonDebugLogFile);
    EXPECT_EQ(field->GetValue().utf8_string(), folder + "/start.log") << "cancelled";
    field->ChangeValue("/root.log");
    press(dialog, kButtonDebugLogFile);
    EXPECT_EQ(field->GetValue().utf8_string(), folder + "/gew\xC3\xA4hlt.log");
    press(dialog, kButtonCancel);
  });
  WXUtils::setFileSelector(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].folder, folder);
  EXPECT_EQ(seen[0].fileName, "start.log");
  EXPECT_EQ(seen[0].wildcard, "*.log;*.LOG");
  EXPECT_EQ(seen[0].message, "Choose the debug log file");
  EXPECT_EQ(seen[0].flags, long(wxFD_SAVE | wxFD_OVERWRITE_PROMPT));
  // A name right under the root: no folder, just the name.
  EXPECT_EQ(seen[1].folder, "");
  EXPECT_EQ(seen[1].fileName, "root.log");
  EXPECT_NE(controller->getDebugLogFile(), folder + "/gew\xC3\xA4hlt.log") << "Cancel stored nothing";
}

// The stored path of the debug log keeps every byte: one that is not UTF-8
// shows with U+FFFD and stays as it is on OK. A path chosen in the dialog
// that the field could not show as it is (a stray byte, a direction mark)
// would be read back from it as another path: it is refused with a message
// naming it, and the field keeps what it had.
TEST(QivOptions, APathTheFieldCannotShowAsItIsIsKeptOrRefused) {
  AppTest::App app;
  QivController* controller = app.start();
  const std::string home = app.path("home");
  const std::string stored = home + "/CAF\xC9.log";
  controller->setDebugLog(controller->isDebugLogEnabled(), stored);
  const std::string refused[] = {home + "/Fehler \xFC.log", home + "/\xE2\x80\xAE" "gol.kcab"};
  size_t asked = 0;
  WXUtils::setFileSelector([&](const WXUtils::FileSelectorRequest&) { return refused[asked++ % 2]; });
  std::vector<wxString> captions, messages;
  GuiTest::ModalAnswer boxes([&](wxDialog* dialog) {
    if (dynamic_cast<QivOptions*>(dialog) != nullptr) return int(wxID_NONE);
    captions.push_back(dialog->GetTitle());
    auto* text = wxDynamicCast(dialog->FindWindow(wxID_STATIC), wxStaticText);
    messages.push_back(text != nullptr ? text->GetLabelText() : wxString());
    return int(wxID_OK);
  });
  runOptions([&](QivOptions* dialog) {
    auto* field = control<wxTextCtrl>(dialog, kTextDebugLogFile);
    EXPECT_EQ(field->GetValue().utf8_string(), home + "/CAF\xEF\xBF\xBD.log");
    press(dialog, kButtonDebugLogFile);
    press(dialog, kButtonDebugLogFile);
    EXPECT_EQ(field->GetValue().utf8_string(), home + "/CAF\xEF\xBF\xBD.log");
    press(dialog, kButtonOK);
  });
  WXUtils::setFileSelector(nullptr);
  EXPECT_EQ(controller->getDebugLogFile(), stored);
  ASSERT_EQ(messages.size(), 2u);
  const std::string names[] = {home + "/Fehler \xEF\xBF\xBD.log", home + "/\xEF\xBF\xBD" "gol.kcab"};
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(captions[i], "Debug log file not usable");
    wxString shown = messages[i];
    shown.Replace("\n", " ");
    EXPECT_EQ(shown.utf8_string(), names[i] +
                                       " cannot be shown as it is: its name holds bytes that are not UTF-8 or marks "
                                       "that change the direction of text. Choose a file whose path has none.");
  }
}

// A log file picked in the toolkit's own dialog in a folder whose name is
// not UTF-8 is refused with the message that names it, U+FFFD for the
// byte: the dialog used to hand over nothing, and nothing said so.
TEST(QivOptions, ALogFilePickedInAFolderWhoseNameIsNotUTF8IsNamedInARefusal) {
  AppTest::App app;
  QivController* controller = app.start();
  const std::string folder = app.path("home") + "/CAF\xC9";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string before = controller->getDebugLogFile();
  std::vector<wxString> refusals;
  GuiTest::ModalAnswer boxes([&](wxDialog* dialog) {
    if (dynamic_cast<QivOptions*>(dialog) != nullptr) return int(wxID_NONE);
    if (dynamic_cast<wxFileDialog*>(dialog) != nullptr)
      return GuiTest::chooseInFileDialog(dialog, folder + "/debug.log");
    auto* text = wxDynamicCast(dialog->FindWindow(wxID_STATIC), wxStaticText);
    refusals.push_back(dialog->GetTitle() + "|" + (text != nullptr ? text->GetLabel() : wxString()));
    dialog->CallAfter([dialog] {
      GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
      GuiTest::saveScreenshot(dialog, "debug-log-picked-not-utf8");
      dialog->EndModal(wxID_OK);
    });
    return int(wxID_NONE);
  });
  runOptions([&](QivOptions* dialog) {
    auto* field = control<wxTextCtrl>(dialog, kTextDebugLogFile);
    const wxString shown = field->GetValue();
    press(dialog, kButtonDebugLogFile);
    EXPECT_EQ(field->GetValue(), shown);
    press(dialog, kButtonOK);
  });
  EXPECT_EQ(controller->getDebugLogFile(), before);
  ASSERT_EQ(refusals.size(), 1u);
  wxString shown = refusals[0];
  shown.Replace("\n", " ");
  EXPECT_EQ(shown.utf8_string(), "Debug log file not usable|" + app.path("home") +
                                     "/CAF\xEF\xBF\xBD/debug.log cannot be shown as it is: its name holds bytes that "
                                     "are not UTF-8 or marks that change the direction of text. Choose a file whose "
                                     "path has none.");
}

// Enter confirms the dialog as OK does, wherever the keyboard is (the
// language list, a switch, the log file's field), with a real key press.
TEST(QivOptions, EnterConfirmsAsOKDoes) {
  AppTest::App app;
  QivController* controller = app.start();
  controller->applyLanguage("en");
  for (const int focus : {int(kChoiceLanguage), int(kCheckShowLogical), int(kTextDebugLogFile)}) {
    SCOPED_TRACE(focus);
    const bool shown = controller->getShowLogicalDevices();
    bool focused = false;
    bool closed = false;
    const int code = runOptions([&](QivOptions* dialog) {
      toggle(dialog, kCheckShowLogical, !shown);
      wxWindow* control = dialog->FindWindow(focus);
      control->SetFocus();
      focused = GuiTest::pumpUntil([control] { return wxWindow::FindFocus() == control; });
      GuiTest::pressKey(control, WXK_RETURN);
      closed = GuiTest::pumpUntil([dialog] { return !dialog->IsModal(); });
    });
    EXPECT_TRUE(focused);
    EXPECT_TRUE(closed);
    EXPECT_EQ(code, wxOK);
    EXPECT_NE(controller->getShowLogicalDevices(), shown) << "kept, as on OK";
  }
}

TEST(QivOptions, Screenshot) {
  AppTest::App app;
  app.start()->applyLanguage("en");
  runOptions([](QivOptions* dialog) {
    GuiTest::pumpFor(200);
    EXPECT_FALSE(GuiTest::saveScreenshot(dialog, "options").empty());
    press(dialog, kButtonOK);
  });
}

}  // namespace

// From the main window: the dialog opens over it, the window follows a
// language change while the dialog is still open, and the rows come back
// after Cancel. The About button opens the About window.
TEST(QivOptions, OpenedFromTheMainWindowWhichFollowsAtOnce) {
  AppTest::App app;
  QivController* controller = app.start();
  controller->applyLanguage("en");
  QivMain* main = new QivMain(nullptr);
  main->Show();
  auto* grid = dynamic_cast<wxGrid*>(main->FindWindow(QivMain::ID_GRID_DEVICES));
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return grid->GetNumberRows() > 1; }));
  const int rows = grid->GetNumberRows();
  auto optionsCaption = [main] {
    for (wxWindow* child : main->FindWindow(QivMain::ID_PANEL_OPTIONS)->GetChildren()) {
      if (auto* text = dynamic_cast<wxStaticText*>(child)) return text->GetLabel().utf8_string();
    }
    return std::string("<none>");
  };
  const std::string english = optionsCaption();

  std::string captionWhileOpen;
  int rowsWhileOpen = -1;
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    auto* options = dynamic_cast<QivOptions*>(dialog);
    if (options == nullptr) return int(wxID_OK);
    EXPECT_EQ(options->GetParent(), main);
    options->CallAfter([&, options] {
      GuiTest::pumpUntil([options] { return options->IsShownOnScreen(); });
      choose(options, 0);
      captionWhileOpen = optionsCaption();
      toggle(options, kCheckShowLogical, false);
      GuiTest::pumpFor(100);
      rowsWhileOpen = grid->GetNumberRows();
      press(options, kButtonCancel);
    });
    return int(wxID_NONE);
  });
  press(main, QivMain::ID_BUTTON_OPTIONS);
  EXPECT_EQ(english, "Options");
  EXPECT_EQ(captionWhileOpen, "Optionen") << "the main window re-texted while the dialog was open";
  EXPECT_LT(rowsWhileOpen, rows) << "the volumes left the list while the dialog was open";
  EXPECT_EQ(optionsCaption(), english);
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return grid->GetNumberRows() == rows; }));

  press(main, QivMain::ID_BUTTON_ABOUT);
  ASSERT_EQ(answer.seen().size(), 2u);
  EXPECT_EQ(answer.seen()[1].className, "WindowAbout");
  EXPECT_EQ(answer.seen()[1].caption.utf8_string(), "About Qiv");
  // The window goes before the controller it observes.
  wxWeakRef<QivMain> window(main);
  main->Destroy();
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return !window; }));
}

// As a user does it, from the main window: a real click on Options, German
// picked in the drop-down with real clicks, a list switch clicked, then a real
// click on Cancel; everything is back as it was when Options opened, in the
// main window too.
TEST(QivOptions, CancelDrivenByRealEventsPutsTheLanguageAndTheListsBack) {
  AppTest::App app;
  QivController* controller = app.start();
  const std::string language = controller->getTranslationManager()->getCurrentLanguage();
  ASSERT_EQ(language, "en");
  QivMain* main = new QivMain(nullptr);
  main->Show();
  wxWeakRef<QivMain> window(main);
  auto caption = [main] {
    for (wxWindow* child : main->FindWindow(QivMain::ID_PANEL_OPTIONS)->GetChildren()) {
      if (auto* text = dynamic_cast<wxStaticText*>(child)) return text->GetLabel().utf8_string();
    }
    return std::string("<none>");
  };
  std::string languageWhileOpen;
  bool physicalWhileOpen = true;
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    dialog->CallAfter([&, dialog] {
      GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
      GuiTest::pumpFor(100);
      // The drop-down opens with the chosen item under the pointer; the
      // item above it is the first, German.
      auto* choice = control<wxChoice>(dialog, kChoiceLanguage);
      {
        wxUIActionSimulator simulator;
        const wxRect area = choice->GetScreenRect();
        const wxPoint middle(area.GetLeft() + area.GetWidth() / 2, area.GetTop() + area.GetHeight() / 2);
        simulator.MouseMove(middle);
        GuiTest::pumpFor(50);
        simulator.MouseClick();
        GuiTest::pumpFor(300);
        simulator.MouseMove(middle - wxPoint(0, area.GetHeight()));
        GuiTest::pumpFor(100);
        simulator.MouseClick();
      }
      GuiTest::pumpUntil([&] { return choice->GetSelection() == 0; });
      GuiTest::click(control<wxCheckBox>(dialog, kCheckShowPhysical),
                     [&] { return !controller->getShowPhysicalDevices(); });
      languageWhileOpen = controller->getTranslationManager()->getCurrentLanguage();
      physicalWhileOpen = controller->getShowPhysicalDevices();
      GuiTest::click(dialog->FindWindow(kButtonCancel), [dialog] { return !dialog->IsModal(); });
    });
    return int(wxID_NONE);
  });
  GuiTest::click(main->FindWindow(QivMain::ID_BUTTON_OPTIONS),
                 [&] { return !answer.seen().empty(); });
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(languageWhileOpen, "de") << "the pick applied at once";
  EXPECT_FALSE(physicalWhileOpen);
  EXPECT_EQ(controller->getTranslationManager()->getCurrentLanguage(), language);
  EXPECT_EQ(controller->getConfigString("Language", ""), language);
  EXPECT_TRUE(controller->getShowPhysicalDevices());
  EXPECT_EQ(caption(), "Options");
  main->Destroy();
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return !window; }));
}

// Raised by a user, a debug log set in Options is made with that user's
// rights: a medium's link that says it is root's leads it into no root-only
// folder, and OK says at once, in the window's language, that the user may
// not write there and whose the folder is (not only in a log nobody reads).
TEST(QivOptions, ALogWhereTheRaisingUserMayNotWriteIsSaidAtOnce) {
  const PlacesBeyondTheUser places;
  if (places.unusable() != nullptr) GTEST_SKIP() << places.unusable();
  const RaisedBy raised;
  AppTest::App app;
  QivController* controller = app.start();
  const std::string way = places.waysToRoots()[0];
  const struct {
    const char* language;
    std::string caption;
    std::string says;
  } cases[] = {
      {"en", "Debug log file not usable", "you may not write to " + way.substr(0, way.size() - 1) + ": it is root's"},
      {"de", "Protokolldatei nicht verwendbar",
       "Sie dürfen nicht in „" + way.substr(0, way.size() - 1) + "“ schreiben: der Ordner gehört „root“"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    controller->applyLanguage(c.language);
    std::vector<wxString> messages;
    std::vector<GuiTest::ModalSeen> seen;
    runOptions([&](QivOptions* dialog) {
      toggle(dialog, kCheckDebugLog, true);
      control<wxTextCtrl>(dialog, kTextDebugLogFile)->ChangeValue(wxString::FromUTF8(way + "victim"));
      GuiTest::ModalAnswer answer([&](wxDialog* message) {
        auto* text = wxDynamicCast(message->FindWindow(wxID_STATIC), wxStaticText);
        messages.push_back(text != nullptr ? text->GetLabel() : wxString());
        message->CallAfter([message, &c] {
          GuiTest::pumpUntil([message] { return message->IsShownOnScreen(); });
          GuiTest::saveScreenshot(message, std::string("options-log-not-writable-") + c.language);
          message->EndModal(wxOK);
        });
        return int(wxID_NONE);
      });
      press(dialog, kButtonOK);
      seen = answer.seen();
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, c.caption);
    ASSERT_EQ(messages.size(), 1u);
    wxString text = messages[0];
    text.Replace("\n", " ");
    EXPECT_NE(text.utf8_string().find(c.says), std::string::npos) << text;
    EXPECT_TRUE(places.rootsUntouched());
  }
  controller->applyLanguage("en");
}

// A debug log the start could not make, its folder one the user who raised
// the program may not write to, is said once the main window is there, in
// the window's language: where, and why; the start completes. Options then
// shows the log off, at its path; switched on again once the folder takes
// it, the log is written there. Root meets a folder of root's, raised by
// the other user; an ordinary user a folder of their own that its mode
// keeps them out of.
TEST(QivOptions, ALogRefusedAtAStartIsSaidOnceTheMainWindowIsThere) {
  const bool root = geteuid() == 0;
  const struct {
    const char* language;
    const char* caption;
    std::string says;  // %s the log, %f its folder
  } cases[] = {
      {"en", "Debug log file not usable",
       std::string("The debug log cannot be written to %s:\n\nyou may not write to %f: ") +
           (root ? "it is root's" : "its permissions do not allow it, though it is yours")},
      {"de", "Protokolldatei nicht verwendbar",
       std::string("Das Diagnoseprotokoll kann nicht in „%s“ geschrieben werden:\n\nSie dürfen nicht in „%f“ "
                   "schreiben: ") +
           (root ? "der Ordner gehört „root“" : "die Berechtigungen des Ordners erlauben es nicht, obwohl er Ihnen gehört")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    TempFolder places;
    ASSERT_EQ(chmod(places.path().c_str(), 0711), 0);
    const std::string folder = places.path("logs"), log = folder + "/debug.log";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), root ? 0755 : 0555), 0);
    std::unique_ptr<RaisedBy> raised(root ? new RaisedBy : nullptr);
    AppTest::App app;
    std::filesystem::create_directories(app.path("home/.config/qiv"));
    Configuration::Group settings("", "");
    settings.getValue("Language").setString(c.language);
    ASSERT_TRUE(Configuration::StoreXMLFile(app.configFile()).save(settings));
    // Set at the user's start before, which keeps it for them.
    app.start()->setDebugLog(true, log);
    app.stop();
    QivController* controller = app.start();

    std::vector<GuiTest::ModalSeen> seen;
    wxString message;
    wxWindow* over = nullptr;
    wxWeakRef<QivMain> main;
    {
      GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
        over = dialog->GetParent();
        auto* text = wxDynamicCast(dialog->FindWindow(wxID_STATIC), wxStaticText);
        message = text != nullptr ? text->GetLabel() : wxString();
        dialog->CallAfter([dialog, &c] {
          GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
          GuiTest::saveScreenshot(nullptr, std::string("debug-log-refused-at-start-") + c.language);
          dialog->EndModal(wxOK);
        });
        return int(wxID_NONE);
      });
      main = new QivMain(nullptr);
      main->Show();
      EXPECT_TRUE(GuiTest::pumpUntil([&] { return !answer.seen().empty(); }));
      GuiTest::pumpFor(200);
      seen = answer.seen();
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, c.caption);
    EXPECT_EQ(over, main.get());
    std::string says = c.says;
    says.replace(says.find("%s"), 2, log);
    says.replace(says.find("%f"), 2, folder);
    // As it reads, whatever the window's wrapping.
    EXPECT_EQ(AppTest::collapseBlanks(message), AppTest::collapseBlanks(wxString::FromUTF8(says)));
    EXPECT_TRUE(controller->isDebugLogEnabled()) << "the setting is kept for the next start";

    runOptions([&](QivOptions* dialog) {
      EXPECT_FALSE(control<wxCheckBox>(dialog, kCheckDebugLog)->GetValue()) << "no log is written";
      EXPECT_EQ(control<wxTextCtrl>(dialog, kTextDebugLogFile)->GetValue().utf8_string(), log);
      GuiTest::pumpFor(200);
      GuiTest::saveScreenshot(dialog, std::string("options-log-refused-at-start-") + c.language);
      // The folder takes the log now.
      EXPECT_EQ(root ? chown(folder.c_str(), kOtherUser, kOtherUser) : chmod(folder.c_str(), 0755), 0);
      toggle(dialog, kCheckDebugLog, true);
      GuiTest::ModalAnswer none(wxOK);
      press(dialog, kButtonOK);
      EXPECT_TRUE(none.seen().empty()) << "the log is written now";
    });
    int error = 0;
    Files::PathRefusal refusal;
    EXPECT_FALSE(controller->getDebugLogFailure(error, refusal));
    EXPECT_TRUE(std::filesystem::is_regular_file(log));
    if (main) main->Destroy();
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return !main; }));
  }
}

// The log file's chooser, raised by a user, makes no folder and renames,
// deletes or trashes nothing: the toolkit would do it as root, here in a
// folder only root may enter that a link of root's in the user's home
// leads to. English and German alike (the chooser's own texts are the
// toolkit's, in the system's language).
TEST(QivOptions, ARaisedProgramsLogChooserOffersNoFileActionsOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a user raised the program to root";
  TempFolder folder;
  const RootsLinkInHome places(folder);
  const RaisedBy raised;
  AppTest::App app;
  QivController* controller = app.start();
  for (const char* language : {"en", "de"}) {
    SCOPED_TRACE(language);
    controller->applyLanguage(language);
    bool shown = false;
    runOptions([&](QivOptions* dialog) {
      auto* field = control<wxTextCtrl>(dialog, kTextDebugLogFile);
      field->ChangeValue(wxString::FromUTF8(places.home + "/debug.log"));
      GuiTest::ModalAnswer answer([&](wxDialog* chooser) {
        return GuiTest::whileFileDialogShows(chooser, [&](GtkWidget* handle) {
          shown = true;
          // A folder: the chooser lists only log files among the files.
          EXPECT_TRUE(GuiTest::offeredFileActions(handle, places.way, "inner",
                                                  std::string("options-log-chooser-raised-") + language)
                          .empty());
        });
      });
      press(dialog, kButtonDebugLogFile);
      EXPECT_EQ(field->GetValue().utf8_string(), places.home + "/debug.log");
    });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(places.untouched());
  }
  controller->applyLanguage("en");
}
