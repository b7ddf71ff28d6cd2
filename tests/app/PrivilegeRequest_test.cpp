#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/dialog.h>

#include <string>

#include "AppTestSupport.h"
#include "Configuration.h"
#include "GuiTest.h"
#include "StoreXMLFile.h"

using AppTest::App;

namespace {

// The text as a regular expression that matches exactly it.
std::string literally(const std::string& text) {
  std::string pattern;
  for (const char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

}  // namespace

// An ordinary user starts the program from a desktop without an
// authentication agent and without a terminal: pkexec cannot ask for the
// administrator's password and ends with 127, naming why on standard error.
// The user's own process shows a message window that says administrator
// rights are needed and could not be asked for, and why, in the language of
// the user's configuration; then it ends with the helper's status.
TEST(PrivilegeRequestDeathTest, ARestartThatCannotAskSaysWhyInAMessageWindow) {
  const std::string reason =
      "Error creating textual authentication agent: Error opening current controlling terminal for "
      "the process (`/dev/tty'): No such device or address";
  const struct {
    const char* language;
    const char* caption;
    std::string message;
  } cases[] = {
      {"en", "Administrator rights needed",
       "Qiv needs administrator rights to work on disks, and they could not be asked for. The "
       "reason given: " + reason + " Start Qiv from a desktop whose authentication agent asks for "
       "the administrator's password, from a terminal, or as root."},
      {"de", "Administratorrechte nötig",
       "Qiv braucht Administratorrechte, um mit Datenträgern zu arbeiten, und konnte nicht danach "
       "fragen. Angegebener Grund: " + reason + " Starten Sie Qiv von einem Desktop, dessen "
       "Authentifizierungsagent nach dem Administratorpasswort fragt, aus einem Terminal oder als "
       "root."},
  };
  for (const auto& c : cases) {
    App::Options options;
    options.privileged = false;
    App app(options, [](OEM::OEMData& data) {
      AppTest::setValue(data, "Settings/OSXSUDO", OEM::Variant("helper"));
    });
    // pkexec's words, as it writes them without an agent.
    writeWholeFile(app.path("said"), reason + "\n");
    writeWholeFile(app.path("bin/helper"),
                   "#!/bin/sh\ncat '" + app.path("said") + "' >&2\nexit 127\n");
    chmod(app.path("bin/helper").c_str(), 0755);
    std::filesystem::create_directories(app.path("home/.config/qiv"));
    Configuration::Group settings("", "");
    settings.getValue("Language").setString(c.language);
    ASSERT_TRUE(Configuration::StoreXMLFile(app.configFile()).save(settings));

    EXPECT_EXIT(
        {
          GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
            dialog->CallAfter([&, dialog] {
              GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
              const AppTest::Question seen = AppTest::questionIn(dialog);
              GuiTest::saveScreenshot(dialog, std::string("privileges-unavailable-") + c.language);
              GuiTest::saveScreenshot(nullptr,
                                      std::string("privileges-unavailable-screen-") + c.language);
              fprintf(stderr, "%s: %s | %s\n",
                      wxString(dialog->GetClassInfo()->GetClassName()).utf8_str().data(),
                      seen.caption.c_str(), seen.message.c_str());
              dialog->EndModal(wxOK);
            });
            return int(wxID_NONE);
          });
          app.start();
        },
        ::testing::ExitedWithCode(127),
        // pkexec's line on standard error, then the window and what it said.
        literally(reason + "\n") + "(.|\n)*" +
            literally("MessageWindow: " + std::string(c.caption) + " | " + c.message + "\n"))
        << c.language;
  }
}
