#include "WindowAbout.h"

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/html/htmlwin.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
// After the native label, whose header it needs first.
#include <wx/generic/stattextg.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../AppTestSupport.h"
#include "Process.h"
#include "TranslationManager.h"
#include "VariableSet.h"

namespace {

// Records the addresses with the folder they are opened from.
struct Opener : Utils::DocumentOpener {
  Opener() { Utils::setDocumentOpener(this); }
  ~Opener() override { Utils::setDocumentOpener(nullptr); }
  bool open(const std::string& file, const std::string& directory) override {
    opened.emplace_back(file, directory);
    return true;
  }
  std::vector<std::pair<std::string, std::string>> opened;
};

std::string translated(const char* id) {
  return theController->translate(id, Translation::VariableSet());
}

// The text lines of the window top down: static and generic labels.
std::vector<wxWindow*> lines(wxWindow* dialog) {
  std::vector<wxWindow*> found;
  for (wxWindow* child : dialog->GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child) != nullptr ||
        dynamic_cast<wxGenericStaticText*>(child) != nullptr)
      found.push_back(child);
  }
  return found;
}

wxHtmlWindow* agreementOf(wxWindow* dialog) {
  wxWindow* panel = dialog->FindWindow(11101);
  if (panel == nullptr || panel->GetChildren().empty()) return nullptr;
  return dynamic_cast<wxHtmlWindow*>(panel->GetChildren().front());
}

// Shows the dialog as the main window does; once its agreement view exists,
// act runs inside the modal loop. A dialog act leaves open is ended with -1.
int runAbout(const std::function<void(WindowAbout*)>& act) {
  WindowAbout dialog(nullptr, 11100, wxGetTranslation("WindowAbout"), wxDefaultPosition,
                     wxSize(450, 420), wxCAPTION | wxTAB_TRAVERSAL);
  dialog.CallAfter([&dialog, &act] {
    GuiTest::pumpUntil(
        [&dialog] { return dialog.IsShownOnScreen() && agreementOf(&dialog) != nullptr; });
    act(&dialog);
    if (dialog.IsModal()) dialog.EndModal(-1);
  });
  return dialog.ShowModal();
}

OEM::Variant bytes(const std::string& text) { return OEM::Variant(text.data(), text.size()); }

TEST(WindowAbout, ShowsTheTranslatedTextsAndTheLicence) {
  AppTest::App app([](OEM::OEMData& data) {
    AppTest::setValue(data, "Settings/License",
                      bytes("<html><body><p>Gew\xC3\xA4hrleistung: keine \xE2\x80\x93 "
                            "\xC2\xA9 Qiv</p></body></html>"));
  });
  QivController* controller = app.start();
  controller->applyLanguage("de");
  // Translations without a licence of their own: the customisation's shows.
  controller->getTranslationManager()->removeString("WindowAbout.License");
  // A title longer than the text column, whatever the bundled one says.
  const std::string longTitle = "Diagnose, Leistungstests und Reparatur f\xC3\xBCr Datentr\xC3\xA4ger";
  ASSERT_TRUE(
      controller->getTranslationManager()->getTranslation("de")->setString("WindowAbout.AboutTitle", longTitle));
  const int code = runAbout([&longTitle](WindowAbout* dialog) {
    EXPECT_EQ(dialog->GetTitle().utf8_string(),
              "\xC3\x9C"
              "ber Qiv");
    // A line too long for the fixed width is wrapped, never cut off.
    std::vector<std::string> shown;
    for (wxWindow* line : lines(dialog)) {
      wxString text = line->GetLabel();
      text.Replace("\n", " ");
      shown.push_back(text.utf8_string());
      EXPECT_LE(line->GetRect().GetRight(), dialog->GetClientSize().GetWidth()) << shown.back();
      EXPECT_GE(line->GetSize().GetWidth(), line->GetBestSize().GetWidth()) << shown.back();
    }
    const std::vector<std::string> expected = {
        translated("WindowAbout.AboutHeader"),  translated("WindowAbout.AboutTitle"),
        translated("WindowAbout.AboutBuild"),   translated("WindowAbout.AboutCompany"),
        translated("WindowAbout.AboutAddress"), translated("WindowAbout.AboutWeb"),
        translated("WindowAbout.AboutEmail"),   translated("WindowAbout.Close")};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(shown[1], longTitle);
    EXPECT_EQ(shown[2].find("$("), std::string::npos) << "global variables expanded: " << shown[2];

    wxHtmlWindow* agreement = agreementOf(dialog);
    ASSERT_NE(agreement, nullptr);
    EXPECT_NE(agreement->ToText().utf8_string().find(
                  "Gew\xC3\xA4hrleistung: keine \xE2\x80\x93 \xC2\xA9 Qiv"),
              std::string::npos)
        << agreement->ToText().utf8_string();
    // The view fills the panel that takes the dialog's free height.
    EXPECT_EQ(agreement->GetSize(), dialog->FindWindow(11101)->GetSize());
    EXPECT_GT(agreement->GetSize().GetHeight(), 50);

    // Further idle events make no second view.
    GuiTest::pumpFor(100);
    EXPECT_EQ(dialog->FindWindow(11101)->GetChildren().size(), 1u);

    for (wxWindow* picture : dialog->GetChildren()) {
      auto* bitmap = dynamic_cast<wxStaticBitmap*>(picture);
      if (bitmap != nullptr) {
        EXPECT_TRUE(bitmap->GetBitmap().IsOk()) << "logo and icon from the customisation";
      }
    }
    EXPECT_FALSE(GuiTest::saveScreenshot(dialog, "about").empty());

    wxWindow* close = dialog->FindWindow(11103);
    ASSERT_NE(close, nullptr);
    GuiTest::click(close, [dialog] { return !dialog->IsModal(); });
  });
  EXPECT_EQ(code, wxOK);
}

TEST(WindowAbout, LicenceDecodesUTF8AndFallsBackToLatin1) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"Stra\xC3\x9F"
       "e \xE2\x82\xAC",
       "Stra\xC3\x9F"
       "e \xE2\x82\xAC"},
      // Not UTF-8: every byte is its Latin-1 character.
      {"Stra\xDF"
       "e \xA9",
       "Stra\xC3\x9F"
       "e \xC2\xA9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WindowAbout::decodeLicence(c.bytes).utf8_string(), c.text) << c.bytes;
}

// The start-up check requires the licence, but the customisation can be
// replaced while the program runs: a licence that is gone, or is no byte
// block, shows an empty page instead of ending the program.
TEST(WindowAbout, LicenceMissingOrOfAnotherTypeShowsAnEmptyPage) {
  const struct {
    const char* name;
    std::function<void(OEM::OEMData&)> edit;
  } cases[] = {
      {"missing", [](OEM::OEMData& data) { AppTest::removeValue(data, "Settings/License"); }},
      {"not bytes",
       [](OEM::OEMData& data) {
         AppTest::setValue(data, "Settings/License", OEM::Variant("<p>a text value</p>"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppTest::App app;
    c.edit(*app.start()->getOEM());
    theController->getTranslationManager()->removeString("WindowAbout.License");
    std::string shown = "<not run>";
    const int code = runAbout([&shown](WindowAbout* dialog) {
      wxHtmlWindow* agreement = agreementOf(dialog);
      ASSERT_NE(agreement, nullptr);
      shown = agreement->ToText().utf8_string();
      dialog->EndModal(wxOK);
    });
    EXPECT_EQ(code, wxOK);
    EXPECT_EQ(shown, "");
  }
}

// The bundled licence comes in the language of the other texts.
TEST(WindowAbout, TheLicenceIsInTheUsersLanguage) {
  AppTest::App app;
  QivController* controller = app.start();
  const struct {
    const char* language;
    const char* opening;
    const char* other;
  } cases[] = {{"en", "Before you use Qiv", "Bevor Sie"}, {"de", "Bevor Sie Qiv verwenden", "Before you"}};
  for (const auto& c : cases) {
    controller->applyLanguage(c.language);
    std::string shown;
    runAbout([&shown](WindowAbout* dialog) {
      shown = agreementOf(dialog)->ToText().utf8_string();
      dialog->EndModal(wxOK);
    });
    EXPECT_NE(shown.find(c.opening), std::string::npos) << c.language << ": " << shown;
    EXPECT_EQ(shown.find(c.other), std::string::npos) << c.language << ": " << shown;
    EXPECT_EQ(shown.find("$"), std::string::npos) << c.language;
  }
  EXPECT_EQ(std::string(controller->getTranslationManager()->getCurrentLanguage()), "de");
}

TEST(WindowAbout, LinksOpenTheirAddressesAndUnderlineUnderThePointer) {
  AppTest::App app;
  QivController* controller = app.start();
  controller->applyLanguage("en");
  Opener opener;
  runAbout([&](WindowAbout* dialog) {
    // The bundled look: English texts and the shipped licence.
    EXPECT_FALSE(GuiTest::saveScreenshot(dialog, "about-bundled").empty());
    const std::vector<wxWindow*> shown = lines(dialog);
    ASSERT_EQ(shown.size(), 8u);
    wxWindow* web = shown[5];
    wxWindow* email = shown[6];
    wxWindow* company = shown[3];
    EXPECT_FALSE(web->GetFont().GetUnderlined());

    // The real pointer: over the web line, then off it again.
    GuiTest::click(web, [&] { return opener.opened.size() == 1; });
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return web->GetFont().GetUnderlined(); }));
    EXPECT_FALSE(email->GetFont().GetUnderlined());
    GuiTest::click(email, [&] { return opener.opened.size() == 2; });
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return !web->GetFont().GetUnderlined(); }));
    EXPECT_TRUE(email->GetFont().GetUnderlined());
    GuiTest::click(
        company, [&] { return opener.opened.size() > 2; }, 500);
    EXPECT_FALSE(company->GetFont().GetUnderlined());
    dialog->EndModal(wxOK);
  });
  const std::string resources = controller->getApplicationResourcePath();
  ASSERT_EQ(opener.opened.size(), 2u) << "only the link lines open anything";
  // The translators' addresses, not the texts on the lines.
  EXPECT_EQ(opener.opened[0].first, translated("WindowAbout.ClickWebURL"));
  EXPECT_EQ(opener.opened[1].first, translated("WindowAbout.ClickEMailURL"));
  EXPECT_NE(opener.opened[0].first, translated("WindowAbout.AboutWeb"));
  EXPECT_EQ(opener.opened[0].second, resources);
  EXPECT_EQ(opener.opened[1].second, resources);
}

}  // namespace
