// The toolkit in a root process: what the display's settings may name, the
// session bus, and the list of recently used files of a raised program.
// The harness prepares the toolkit as the program's start does.

#include "RootToolkit.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/frame.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../src/FileTestSupport.h"
#include "FileSelector.h"
#include "GuiTest.h"
#include "RootEnvironment.h"

namespace {

// An XSETTINGS manager (tests/install/xsettings-manager) on the display
// while it lives, announcing the settings.
class SettingsManager {
 public:
  explicit SettingsManager(const std::vector<std::string>& settings) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> arguments = {QIV_XSETTINGS_MANAGER};
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&FProcess, argv[0], &actions, nullptr, argv.data(), environ) != 0) FProcess = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // It says "ready" once its settings can be read.
    char said[16] = {};
    size_t got = 0;
    ssize_t done = 0;
    while (FProcess > 0 && got < 6 && (done = read(out[0], said + got, 6 - got)) > 0) got += size_t(done);
    FReady = std::string(said, got) == "ready\n";
    close(out[0]);
  }
  ~SettingsManager() {
    if (FProcess <= 0) return;
    kill(FProcess, SIGTERM);
    waitpid(FProcess, nullptr, 0);
  }
  SettingsManager(const SettingsManager&) = delete;
  SettingsManager& operator=(const SettingsManager&) = delete;

  bool ready() const { return FReady; }

 private:
  pid_t FProcess = -1;
  bool FReady = false;
};

// The files opened among those watched since the watch began.
class OpenWatch {
 public:
  explicit OpenWatch(const std::vector<std::string>& files) : FWatch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& file : files) FFiles[inotify_add_watch(FWatch, file.c_str(), IN_OPEN)] = file;
  }
  ~OpenWatch() { close(FWatch); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool usable() const { return FWatch >= 0 && FFiles.count(-1) == 0; }
  std::vector<std::string> opened() const {
    std::vector<std::string> files;
    alignas(inotify_event) char buffer[4096];
    ssize_t length;
    while ((length = read(FWatch, buffer, sizeof(buffer))) > 0) {
      for (char* at = buffer; at < buffer + length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        files.push_back(FFiles.at(event->wd));
        at += sizeof(inotify_event) + event->len;
      }
    }
    return files;
  }

 private:
  int FWatch;
  std::map<int, std::string> FFiles;
};

std::string stringSetting(const char* name) {
  gchar* value = nullptr;
  g_object_get(gtk_settings_get_default(), name, &value, nullptr);
  const std::string text = value != nullptr ? value : "(none)";
  g_free(value);
  return text;
}

bool booleanSetting(const char* name) {
  gboolean value = FALSE;
  g_object_get(gtk_settings_get_default(), name, &value, nullptr);
  return value != FALSE;
}

int intSetting(const char* name) {
  gint value = 0;
  g_object_get(gtk_settings_get_default(), name, &value, nullptr);
  return value;
}

// The display's settings may change at any time: a manager started later
// (a settings daemon, or any client of the display) announces a module by
// its path and themes whose names lead out of the themes' folders into a
// folder of the user's. A root process loads no module and reads no theme
// from them; it still takes a setting that names nothing (the time of a
// double click), which shows it read them.
TEST(RootToolkit, TheDisplaysSettingsLoadNoModuleAndNoThemeIntoARootProcess) {
  if (geteuid() != 0) GTEST_SKIP() << "a root process's toolkit; any other follows the display's settings";
  TempFolder folder;
  const std::string module = folder.path("evil.so");
  std::filesystem::copy_file(QIV_MARKER_MODULE, module);
  for (const char* theme : {"theme", "keys"})
    std::filesystem::create_directories(folder.path(std::string(theme) + "/gtk-3.0"));
  writeWholeFile(folder.path("theme/gtk-3.0/gtk.css"), "window { background-color: red; }\n");
  writeWholeFile(folder.path("keys/gtk-3.0/gtk-keys.css"),
                 "@binding-set keys { bind \"F9\" { \"move-cursor\" (buffer-ends, 1, 0) }; }\n");
  const OpenWatch watch({folder.path("theme/gtk-3.0/gtk.css"), folder.path("keys/gtk-3.0/gtk-keys.css")});
  ASSERT_TRUE(watch.usable());
  const std::string modules = stringSetting("gtk-modules");
  const std::string theme = stringSetting("gtk-theme-name");
  const std::string keys = stringSetting("gtk-key-theme-name");
  const int doubleClick = intSetting("gtk-double-click-time") + 111;

  const std::string up = "../../../../../../../..";
  const SettingsManager manager({"Gtk/Modules=" + module, "Net/ThemeName=" + up + folder.path("theme"),
                                 "Gtk/KeyThemeName=" + up + folder.path("keys"),
                                 "Net/DoubleClickTime=int:" + std::to_string(doubleClick)});
  ASSERT_TRUE(manager.ready());
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return intSetting("gtk-double-click-time") == doubleClick; }))
      << "the toolkit never took the display's new settings";
  // The display's settings come together: the others were queued with it.
  GuiTest::pumpUntil([] { return !gdk_events_pending(); });

  EXPECT_FALSE(std::filesystem::exists(module + ".loaded")) << readWholeFile(module + ".loaded");
  EXPECT_EQ(watch.opened(), std::vector<std::string>());
  EXPECT_EQ(stringSetting("gtk-modules"), modules);
  EXPECT_EQ(stringSetting("gtk-theme-name"), theme);
  EXPECT_EQ(stringSetting("gtk-key-theme-name"), keys);
}

// Without a session bus the toolkit's libraries ask for one each time a
// file chooser (or anything else) wants it: they run dbus-launch, which
// takes the bus the user's display advertises or starts one for root. A
// root process asks for none: a program standing in for dbus-launch, first
// on the path, is never started, by a file chooser nor by a direct ask.
TEST(RootToolkit, ARootProcessAsksForNoSessionBus) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path("bin"));
  const std::string launcher = folder.path("bin/dbus-launch");
  writeWholeFile(launcher, "#!/bin/sh\necho \"$*\" >> '" + folder.path("started") + "'\nexit 1\n");
  ASSERT_EQ(chmod(launcher.c_str(), 0755), 0);
  const GuiTest::RootEnvironment root;
  if (!root.made()) GTEST_SKIP() << "this user has no entry in the password database";
  setenv("PATH", (folder.path("bin") + ":" + getenv("PATH")).c_str(), 1);

  auto* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  frame->Show();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); }));
  bool shown = false;
  {
    GuiTest::ModalAnswer answer(
        [&](wxDialog* dialog) { return GuiTest::whileFileDialogShows(dialog, [&](GtkWidget*) { shown = true; }); });
    WXUtils::FileSelectorRequest request;
    request.folder = folder.path();
    request.flags = wxFD_OPEN;
    request.parent = frame;
    WXUtils::selectFile(request);
  }
  EXPECT_TRUE(shown);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  EXPECT_EQ(bus, nullptr);
  if (bus != nullptr) g_object_unref(bus);
  g_clear_error(&error);
  frame->Destroy();

  EXPECT_FALSE(std::filesystem::exists(folder.path("started"))) << readWholeFile(folder.path("started"));
}

// The file's URI, as the list of recently used files names it.
std::string uriOf(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  const std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

// Chooses the file in a file dialog's chooser as a user does: the file
// selected, then Open.
void openAsAUserDoes(GtkWidget* handle, const std::string& file) {
  auto* chooser = GTK_FILE_CHOOSER(handle);
  gtk_file_chooser_set_filename(chooser, file.c_str());
  GuiTest::pumpUntil([&] {
    gchar* now = gtk_file_chooser_get_filename(chooser);
    const bool taken = now != nullptr && now == file;
    g_free(now);
    return taken;
  });
  gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(handle), GTK_RESPONSE_ACCEPT)));
}

// Every chooser recorded the file chosen in root's list of recently used
// files, and listed that list (its Recent place, or Alt+R), whoever raised
// the program: one raising user's files were shown to the next. Raised
// (ctest runs this test raised from its start as well), the program
// records nothing and offers no such list; started by root alone, the
// chooser keeps and offers it as it always does.
TEST(RootToolkit, ARaisedProgramKeepsNoListOfRecentFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a user raised the program to root, or root started it";
  const bool raised = WXUtils::isRaised();
  // As the program's controller does.
  WXUtils::withholdToolkitActions();
  TempFolder folder;
  // A name of this run's own: the list of recently used files is the
  // home's, which other tests share.
  const std::string name = "chosen-" + std::to_string(getpid()) + ".img";
  const std::string chosen = folder.path(name);
  writeWholeFile(chosen, "");
  const std::string chosenURI = uriOf(chosen);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  frame->Show();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); }));

  bool shown = false;
  bool recentPlace = false;
  bool folderAfterKey = false;
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    return GuiTest::whileFileDialogShows(dialog, [&](GtkWidget* handle) {
      shown = true;
      GuiTest::pumpUntil([&] { return GuiTest::listedFiles(handle).count(name) != 0; });
      recentPlace = GuiTest::placeShown(handle, "Recent");
      GuiTest::saveScreenshot(nullptr, raised ? "file-chooser-raised" : "file-chooser-root-alone");
      // Alt+R shows the list in place of the folder.
      EXPECT_TRUE(GuiTest::pressChooserKey(handle, 'r', wxMOD_ALT));
      folderAfterKey = GuiTest::listedFiles(handle).count(name) != 0;
      openAsAUserDoes(handle, chosen);
    });
  });
  WXUtils::FileSelectorRequest request;
  request.folder = folder.path();
  request.flags = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
  request.parent = frame;
  EXPECT_EQ(WXUtils::selectFile(request), chosen);
  EXPECT_TRUE(shown);
  EXPECT_EQ(recentPlace, !raised);
  EXPECT_EQ(folderAfterKey, raised);
  GtkRecentManager* recent = gtk_recent_manager_get_default();
  if (!raised) {
    // Recorded a moment after the choice, once the toolkit has looked at the
    // file.
    EXPECT_TRUE(GuiTest::pumpUntil([&] { return gtk_recent_manager_has_item(recent, chosenURI.c_str()) != FALSE; }));
    gtk_recent_manager_remove_item(recent, chosenURI.c_str(), nullptr);
  }
  // Every record a chooser makes goes through the list's one way in once the
  // toolkit has looked at the file: raised, it keeps nothing.
  const std::string other = chosenURI + ".other";
  GtkRecentData data = {};
  data.mime_type = const_cast<gchar*>("application/octet-stream");
  data.app_name = const_cast<gchar*>("qiv");
  data.app_exec = const_cast<gchar*>("qiv %u");
  gtk_recent_manager_add_full(recent, other.c_str(), &data);
  EXPECT_EQ(gtk_recent_manager_has_item(recent, other.c_str()) != FALSE, !raised);
  EXPECT_FALSE(gtk_recent_manager_has_item(recent, chosenURI.c_str()));
  if (!raised) gtk_recent_manager_remove_item(recent, other.c_str(), nullptr);
  frame->Destroy();
}

// A start of the program, as far as its toolkit's list of recently used
// files goes, in a fresh copy of the test program: root's own list holds a
// file an earlier program of root's recorded; then, in the program's main
// loop, the user chooses the file in a file dialog, and the program quits,
// ending that loop. Root's list is the one the toolkit keeps in its data
// folder, which the test gives the child. Answers 0 when the list is as it
// should be afterwards: raised, byte for byte and file for file as it was;
// started by root alone, listing the file chosen beside the earlier one.
int chooseAFileAndQuit(const std::string& chosen, bool raised) {
  const std::string list = std::string(g_get_user_data_dir()) + "/recently-used.xbel";
  const std::string earlier = "file:///root/earlier.img";
  std::filesystem::create_directories(g_get_user_data_dir());
  GBookmarkFile* roots = g_bookmark_file_new();
  g_bookmark_file_set_mime_type(roots, earlier.c_str(), "application/octet-stream");
  g_bookmark_file_add_application(roots, earlier.c_str(), "earlier", "earlier %u");
  const bool written = g_bookmark_file_to_file(roots, list.c_str(), nullptr) != FALSE;
  g_bookmark_file_free(roots);
  const std::string before = readWholeFile(list);
  struct stat was = {};
  if (!written || stat(list.c_str(), &was) != 0) {
    std::fprintf(stderr, "root's list %s was not written\n", list.c_str());
    return 1;
  }

  WXUtils::withholdToolkitActions();
  // The display's settings, which the user's session serves, switch the
  // list on: raised, it stays off.
  const SettingsManager display({"Gtk/RecentFilesEnabled=int:1", "Gtk/DialogsUseHeader=int:1"});
  if (!display.ready() || !GuiTest::pumpUntil([] { return booleanSetting("gtk-dialogs-use-header"); })) {
    std::fprintf(stderr, "the toolkit never took the display's settings\n");
    return 1;
  }
  if (booleanSetting("gtk-recent-files-enabled") == raised) {
    std::fprintf(stderr, "the list of recent files is %s\n", raised ? "on" : "off");
    return 1;
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  frame->Show();
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    return GuiTest::whileFileDialogShows(dialog, [&](GtkWidget* handle) { openAsAUserDoes(handle, chosen); });
  });
  std::string got;
  bool recorded = false;
  wxGUIEventLoop loop;
  frame->CallAfter([&] {
    WXUtils::FileSelectorRequest request;
    request.folder = std::filesystem::path(chosen).parent_path().string();
    request.flags = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
    request.parent = frame;
    got = WXUtils::selectFile(request);
    // Root alone, the file is recorded once the toolkit has looked at it.
    if (!raised) {
      recorded = GuiTest::pumpUntil(
          [&] { return gtk_recent_manager_has_item(gtk_recent_manager_get_default(), uriOf(chosen).c_str()); });
    }
    frame->Destroy();
    loop.Exit();
  });
  loop.Run();

  const std::string after = readWholeFile(list);
  struct stat now = {};
  stat(list.c_str(), &now);
  const bool untouched = after == before && now.st_ino == was.st_ino && now.st_mtim.tv_sec == was.st_mtim.tv_sec &&
                         now.st_mtim.tv_nsec == was.st_mtim.tv_nsec;
  GBookmarkFile* kept = g_bookmark_file_new();
  g_bookmark_file_load_from_file(kept, list.c_str(), nullptr);
  const bool listsBoth = g_bookmark_file_has_item(kept, earlier.c_str()) != FALSE &&
                         g_bookmark_file_has_item(kept, uriOf(chosen).c_str()) != FALSE;
  g_bookmark_file_free(kept);
  if (got != chosen || (!raised && !recorded) || (raised ? !untouched : !listsBoth)) {
    std::fprintf(stderr, "chosen: \"%s\"; recorded: %d; root's list before:\n%s\nafter:\n%s\n", got.c_str(),
                 int(recorded), before.c_str(), after.c_str());
    return 1;
  }
  return 0;
}

// A raised program in which a chooser had been shown wrote root's list of
// recently used files, which root's own programs keep, as it quit (as its
// toolkit's outermost main loop ended): empty, for the list is switched off
// there. A raised start in which a file is chosen before the program quits
// leaves root's list as it was, byte for byte; started by root alone, the
// program still records the file chosen there beside what the list held.
TEST(RootToolkit, ARaisedStartLeavesRootsListOfRecentFilesAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a user raised the program to root, or root started it";
  TempFolder folder;
  const std::string chosen = folder.path("chosen.img");
  writeWholeFile(chosen, "");
  // The child's toolkit takes its list from a data folder of the test's
  // own: the home's is shared with the tests beside this one.
  const char* given = getenv("XDG_DATA_HOME");
  const std::string had = given != nullptr ? given : "";
  setenv("XDG_DATA_HOME", folder.path("data").c_str(), 1);
  for (const bool raised : {true, false}) {
    SCOPED_TRACE(raised ? "raised" : "root alone");
    const std::unique_ptr<RaisedBy> raising(raised ? new RaisedBy : nullptr);
    EXPECT_EXIT(GuiTest::runChild([&] { return chooseAFileAndQuit(chosen, raised); }),
                ::testing::ExitedWithCode(0), "");
  }
  if (given != nullptr)
    setenv("XDG_DATA_HOME", had.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

// Alt+R shows a chooser's list of recently used files in place of its
// folder. Where the display asks for dialogs with a header bar
// (Gtk/DialogsUseHeader, as a desktop's settings daemon may), a Save
// chooser's name entry lies in the header bar, outside the chooser proper,
// and raised, the key still showed the list from there. Raised (ctest runs
// this test raised from its start as well), the folder stays in view
// wherever the keyboard focus is in the chooser's window; started by root
// alone, the key shows the list from the name entry and the file list
// alike.
TEST(RootToolkit, AltRShowsNoRecentFilesAnywhereInARaisedChoosersWindow) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: a user raised the program to root, or root started it";
  const bool raised = WXUtils::isRaised();
  WXUtils::withholdToolkitActions();
  const SettingsManager manager({"Gtk/DialogsUseHeader=int:1"});
  ASSERT_TRUE(manager.ready());
  ASSERT_TRUE(GuiTest::pumpUntil([] { return booleanSetting("gtk-dialogs-use-header"); }))
      << "the toolkit never took the display's setting";
  TempFolder folder;
  const std::string name = "listed.img";
  writeWholeFile(folder.path(name), "");
  auto* frame = new wxFrame(nullptr, wxID_ANY, "owner");
  frame->Show();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); }));

  for (const bool inNameEntry : {true, false}) {
    SCOPED_TRACE(inNameEntry ? "focus in the name entry" : "focus in the file list");
    bool shown = false;
    bool folderAfterKey = false;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      return GuiTest::whileFileDialogShows(dialog, [&](GtkWidget* handle) {
        GtkWidget* entry = GuiTest::nameEntryOf(handle);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(gtk_dialog_get_header_bar(GTK_DIALOG(handle)), nullptr);
        EXPECT_EQ(gtk_widget_get_ancestor(entry, GTK_TYPE_FILE_CHOOSER_WIDGET), nullptr)
            << "the name entry lies in the chooser";
        shown = GuiTest::pumpUntil([&] { return GuiTest::listedFiles(handle).count(name) != 0; });
        if (inNameEntry)
          GuiTest::saveScreenshot(nullptr,
                                  raised ? "save-chooser-header-bar-raised" : "save-chooser-header-bar-root-alone");
        EXPECT_TRUE(GuiTest::pressChooserKey(handle, 'r', wxMOD_ALT, inNameEntry ? entry : nullptr));
        folderAfterKey = GuiTest::listedFiles(handle).count(name) != 0;
      });
    });
    WXUtils::FileSelectorRequest request;
    request.folder = folder.path();
    request.fileName = "new.img";
    request.flags = wxFD_SAVE;
    request.parent = frame;
    WXUtils::selectFile(request);
    EXPECT_TRUE(shown);
    EXPECT_EQ(folderAfterKey, raised);
  }
  frame->Destroy();
}

}  // namespace
