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

// An ordinary user starts the program and pkexec ends without running it:
// with 127 when the request was refused (a wrong password typed), could
// not be asked (no authentication agent and no terminal) or could not be
// made (no system bus), with 126 when the user dismissed it, naming why on
// standard error. The user's own process shows a message window, in the
// language of the user's configuration, whose words hold for each of
// these (administrator rights are needed and were not given, and how to
// get them), with pkexec's reason; then it ends with the helper's status.
TEST(PrivilegeRequestDeathTest, ARestartWithoutRightsSaysWhyInAMessageWindow) {
  const std::string noAgent =
      "Error creating textual authentication agent: Error opening current controlling terminal for "
      "the process (`/dev/tty'): No such device or address";
  const std::string english =
      "Qiv needs administrator rights to work on disks and did not get them. The reason given: "
      "%s Start Qiv again from a desktop whose authentication agent asks for the administrator's "
      "password, or from a terminal, and give that password when asked (either way the system "
      "message bus must be running); or start Qiv as root.";
  const std::string german =
      "Qiv braucht Administratorrechte, um mit Datenträgern zu arbeiten, und hat sie nicht "
      "erhalten. Angegebener Grund: %s Starten Sie Qiv erneut von einem Desktop, dessen "
      "Authentifizierungsagent nach dem Administratorpasswort fragt, oder aus einem Terminal, und "
      "geben Sie dieses Passwort ein, wenn danach gefragt wird (in beiden Fällen muss der "
      "Systemnachrichtenbus laufen); oder starten Sie Qiv als root.";
  const struct {
    const char* language;
    int status;
    // What pkexec writes to standard error; the first line is the reason.
    std::string said;
    std::string reason;
  } cases[] = {
      {"en", 127,
       "Error executing command as another user: Not authorized\n\nThis incident has been "
       "reported.\n",
       "Error executing command as another user: Not authorized"},
      {"en", 127, noAgent + "\n", noAgent},
      {"en", 127,
       "Error getting authority: Error initializing authority: Could not connect: No such file or "
       "directory\n",
       "Error getting authority: Error initializing authority: Could not connect: No such file or "
       "directory"},
      {"en", 126, "Error executing command as another user: Request dismissed\n",
       "Error executing command as another user: Request dismissed"},
      {"de", 127, noAgent + "\n", noAgent},
  };
  for (const auto& c : cases) {
    const bool inGerman = std::string(c.language) == "de";
    const std::string caption =
        inGerman ? "Administratorrechte nötig" : "Administrator rights needed";
    std::string message = inGerman ? german : english;
    message.replace(message.find("%s"), 2, c.reason);
    App::Options options;
    options.privileged = false;
    App app(options, [](OEM::OEMData& data) {
      AppTest::setValue(data, "Settings/OSXSUDO", OEM::Variant("helper"));
    });
    // pkexec's words and status.
    writeWholeFile(app.path("said"), c.said);
    writeWholeFile(app.path("bin/helper"), "#!/bin/sh\ncat '" + app.path("said") + "' >&2\nexit " +
                                               std::to_string(c.status) + "\n");
    chmod(app.path("bin/helper").c_str(), 0755);
    std::filesystem::create_directories(app.path("home/.config/qiv"));
    Configuration::Group settings("", "");
    settings.getValue("Language").setString(c.language);
    ASSERT_TRUE(Configuration::StoreXMLFile(app.configFile()).save(settings));
    // One screenshot of each language.
    const bool shot = c.status == 127 && c.reason == noAgent;

    EXPECT_EXIT(
        {
          GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
            dialog->CallAfter([&, dialog] {
              GuiTest::pumpUntil([dialog] { return dialog->IsShownOnScreen(); });
              const AppTest::Question seen = AppTest::questionIn(dialog);
              if (shot) {
                const std::string name = std::string("privileges-unavailable-");
                GuiTest::saveScreenshot(dialog, name + c.language);
                GuiTest::saveScreenshot(nullptr, name + "screen-" + c.language);
              }
              fprintf(stderr, "%s: %s | %s\n",
                      wxString(dialog->GetClassInfo()->GetClassName()).utf8_str().data(),
                      seen.caption.c_str(), seen.message.c_str());
              dialog->EndModal(wxOK);
            });
            return int(wxID_NONE);
          });
          app.start();
        },
        ::testing::ExitedWithCode(c.status),
        // pkexec's words on standard error, then the window and what it said.
        literally(c.said) + "(.|\n)*" +
            literally("MessageWindow: " + caption + " | " + message + "\n"))
        << c.language << " " << c.reason;
  }
}
