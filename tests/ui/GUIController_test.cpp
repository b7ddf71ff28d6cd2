// The GUI controller is one per process and ends the process on fatal
// errors: every test body that builds one runs in a fresh copy of the test
// program (a death test in the "threadsafe" style, which starts the toolkit
// anew), and reports a failed check on standard error with a non-zero status.

#include "GUIController.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../src/ControllerHarness.h"
#include "../src/LogCapture.h"
#include "Configuration.h"
#include "GuiTest.h"
#include "SingleInstance.h"

namespace {

using ControllerTest::setOEM;
using OEM::Variant;

// A PNG of the given size and colour, as the customisation data holds it.
std::string pngFile(int width, int height, const wxColour& colour) {
  // Fills the whole image with one colour, encodes it as PNG into a memory stream and copies the
  // encoded bytes into a string. The string is then stored as a binary Variant from its data
  // pointer and length.
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), colour.Red(), colour.Green(), colour.Blue());
  wxMemoryOutputStream out;
  image.SaveFile(out, wxBITMAP_TYPE_PNG);
  // The string is sized to the encoded length up front and then overwritten by CopyTo, so it holds
  // exactly the PNG bytes and nothing more.
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(&bytes[0], bytes.size());
  return bytes;
}

// Turns the splash on with the given auto-close flag and display time in seconds. A 3 here is
// checked later as at least 3000 ms between creation and closing. The splash test expects a
// 250×130 client area for this 240×120 picture, and the picture's colour at the client's centre.
void setSplash(OEM::OEMData& data, bool autoClose, int displayTime) {
  setOEM(data, "UI/Config/Splash/Enabled", Variant(true));
  setOEM(data, "UI/Config/Splash/AutoClose", Variant(autoClose));
  // Cast to int32_t so the Variant is built as a 32-bit integer rather than through another
  // constructor overload.
  setOEM(data, "UI/Config/Splash/DisplayTime", Variant(int32_t(displayTime)));
  const std::string picture = pngFile(240, 120, wxColour(20, 90, 200));
  setOEM(data, "UI/Graphics/Splash", Variant(picture.data(), picture.size()));
}

// The folders and customisation data of one controller; fill adds values.
class ControllerSetup {
 public:
  // Writes the customisation file into the tree's bin folder while still in the parent process, so
  // every child started later finds it. Passing withConfiguration as false leaves out the
  // configuration file entry, and the controller then has no user configuration (see the last
  // geometry test).
  explicit ControllerSetup(const std::function<void(OEM::OEMData&)>& fill = nullptr,
                           bool withConfiguration = true) {
    // The lambda captures by reference and runs inside writeOEM, so fill and the flag are only
    // used during this call.
    FTree.writeOEM("bin/Qiv.OEM", [&](OEM::OEMData& data) {
      if (withConfiguration)
        setOEM(data, "Settings/ConfigFile", Variant(FTree.path("home/config.xml")));
      // fill runs after the configuration entry is set, so a test's own values come last and may
      // replace it.
      if (fill) fill(data);
    });
  }

  // An English translation file in the resource folder with these strings.
  void writeTranslation(const std::string& strings) {
    // The lng folder may not exist yet in a fresh tree, so it is created before the file is
    // written.
    std::filesystem::create_directories(FTree.path("res/lng"));
    // The caller's text is spliced in verbatim between the Strings tags, so it must already be
    // well-formed String elements.
    writeWholeFile(FTree.path("res/lng/en.lng"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                   "<Translation ISOLanguageID=\"en\" ISOCountryID=\"\" EnglishLanguageName=\"English\" "
                   "EnglishCountryName=\"\" LocalLanguageName=\"English\" LocalCountryName=\"\" "
                   "WindowsLocaleID=\"0x409\"><Strings>" +
                       strings + "</Strings></Translation>\n");
  }

  // Only in the child: the environment the controller reads. The child
  // ends without destructors, so its copy of the folders goes at its end.
  void enter() {
    // A failed change of folder ends the child at once with status 99, which no test expects, so
    // the parent reports it as a failure instead of running in the wrong folder.
    if (chdir(FTree.path("work").c_str()) != 0) _exit(99);
    // HOME and TMPDIR point into the tree, so anything the controller writes to the user's home or
    // the temporary folder lands in this test's copy.
    setenv("HOME", FTree.path("home").c_str(), 1);
    setenv("TMPDIR", FTree.path("tmp").c_str(), 1);
    // TEMP and TMP are removed so TMPDIR is the only variable naming a temporary folder.
    unsetenv("TEMP");
    unsetenv("TMP");
    // Passes a pointer to the tree's system object, so the setup must stay alive as long as the
    // controller uses it. In the child it does, since the child never runs destructors.
    Application::setSystemServices(&FTree.system);
  }

  // The same folder the installed system services use for locks, so a LaterStart built with it
  // competes for the controller's lock.
  const std::string& lockFolder() const { return FTree.system.lockFolder; }

 private:
  ControllerTest::Tree FTree;
};

// Records the hooks of one controller and its observers, in order.
std::vector<std::string> events;

// Records splash creation and closing into events and counts splash questions and idle calls.
// Splash creation and closing still go on to the base class, so the real splash behaviour
// continues; idle handling does not.
class RecordingController : public Application::GUIController {
 public:
  RecordingController() : GUIController("", "Qiv.OEM", true) {}
  void splashCreated(wxFrame* splash) override {
    events.push_back("splash");
    // A millisecond timestamp, compared with closedAt to check that the splash stayed for its
    // whole display time.
    createdAt = Utils::Time(true).getMilliseconds();
    GUIController::splashCreated(splash);
  }
  void closeSplash() override {
    // Only a close with a live splash is recorded, so a second close after the splash is gone
    // leaves events unchanged.
    if (getSplash() != nullptr) {
      events.push_back("close");
      closedAt = Utils::Time(true).getMilliseconds();
    }
    // The base close is called in every case, with or without a splash.
    GUIController::closeSplash();
  }
  // Counts every question, so tests can tell a refused splash, which is asked again on later
  // ticks, from one decided once.
  bool isSplashAllowed() override {
    ++splashQuestions;
    return splashAllowed;
  }
  // Replaces the base handling entirely and only counts, so the idle test can see exactly when the
  // controller passes idle events on.
  void handleIdle() override { ++idles; }
  // Reports 0 while the timer is stopped, otherwise the running timer's period in milliseconds.
  int interval() const { return getTimer().IsRunning() ? getTimer().GetInterval() : 0; }

  bool splashAllowed = true;
  int splashQuestions = 0;
  uint64_t createdAt = 0;
  uint64_t closedAt = 0;
  int idles = 0;
};

// The tests never hand an Observer to the controller, yet expect it to be called once it is built
// and never after it is destroyed.
class Observer : public Application::GUIControllerEventHandler {
 public:
  explicit Observer(std::function<void(Observer&)> onTick = nullptr) : FOnTick(std::move(onTick)) {}
  void onOEMChanged() override {}
  void onTranslationsChanged() override {}
  void onConfigurationChanged() override {}
  void onMessage(const std::string&) override {}
  // Records the signal from a later start into the shared event list, so its order against splash
  // and timer entries can be checked.
  void onSecondaryInstanceSignal() override { events.push_back("signal"); }
  void onTimer() override {
    events.push_back("timer");
    ++ticks;
    // The callback runs after ticks is increased, so it sees 1 during the observer's first tick.
    if (FOnTick) FOnTick(*this);
  }
  int ticks = 0;

 private:
  std::function<void(Observer&)> FOnTick;
};

// A later start of the program, as far as the lock is concerned.
class LaterStart : public Utils::SingleInstance {
 public:
  // Takes the same id and lock folder as the controller, so isSecondInstance reports whether the
  // controller already holds the lock.
  LaterStart(const std::string& id, const std::string& folder) : Utils::SingleInstance(id, folder) {}
  // Empty, because the later start only sends a signal and never receives one.
  void handleSignal() override {}
};

// The later start signals before the controller is marked initialized. Nothing may happen for 300
// ms, and then the first tick must run all pending work in a fixed order. The splash is
// auto-closed after 0 seconds, so it closes in that same first tick and is never shown again on
// later ticks.
TEST(GUIController, TicksWaitForReadinessThenRunInOrder) {
  // The setup is built in the parent, which writes the files; the child only enters them.
  ControllerSetup setup([](OEM::OEMData& data) {
    setSplash(data, true, 0);
    setOEM(data, "Settings/SingleInstanceID", Variant("qiv gui test"));
  });
  // The first argument is the status the child must end with, the second a pattern its standard
  // error must match. A failed check inside ends the child with a non-zero status.
  IN_CHILD(0, "", {
    setup.enter();
    RecordingController controller;
    controller.init();
    Observer observer;
    LaterStart later("qiv gui test", setup.lockFolder());
    CHILD_CHECK(later.isSecondInstance());
    later.signalFirstInstance();

    GuiTest::pumpFor(300);
    CHILD_CHECK(events.empty());
    CHILD_CHECK(controller.getSplash() == nullptr);

    controller.setInitialized();
    CHILD_CHECK(GuiTest::pumpUntil([] { return !events.empty() && events.back() == "timer"; }));
    // The splash is shown, the later start's signal handled, the splash's
    // time (0 s) found up and the observers told, all in the first tick.
    CHILD_CHECK((events == std::vector<std::string>{"splash", "signal", "close", "timer"}));
    CHILD_CHECK(GuiTest::pumpUntil([&] { return observer.ticks >= 3; }));
    CHILD_CHECK(std::count(events.begin(), events.end(), "splash") == 1);
    return 0;
  });
}

// An idle event is left skipped both before and after initialization, so windows still receive it.
// The controller's own idle handling runs only once it is initialized: idles stays 0, then becomes
// 1.
TEST(GUIController, IdleEventsAlwaysGoOnToTheWindows) {
  ControllerSetup setup;
  IN_CHILD(0, "", {
    setup.enter();
    RecordingController controller;
    controller.init();
    wxIdleEvent before;
    wxTheApp->ProcessEvent(before);
    CHILD_CHECK(before.GetSkipped());
    CHILD_CHECK(controller.idles == 0);
    controller.setInitialized();
    wxIdleEvent after;
    wxTheApp->ProcessEvent(after);
    CHILD_CHECK(after.GetSkipped());
    CHILD_CHECK(controller.idles == 1);
    return 0;
  });
}

// The timer starts at 50 ms after init and can be changed before the ticks begin. Removing an
// observer during a tick must stop its call within that same tick. An observer added during a tick
// must wait for the next one.
TEST(GUIController, ObserversComingAndGoingDuringATick) {
  ControllerSetup setup;
  IN_CHILD(0, "", {
    setup.enter();
    RecordingController controller;
    controller.init();
    CHILD_CHECK(controller.interval() == 50);
    controller.setTimerInterval(20);
    CHILD_CHECK(controller.interval() == 20);

    // Whichever of the two is called first removes the other and adds a
    // newcomer; the removed one is never called, the newcomer from the next
    // tick on.
    std::unique_ptr<Observer> first, second, newcomer;
    auto onTick = [&](Observer& self) {
      // Acts only on its own first tick and only while no newcomer exists. Whichever observer is
      // called first does the swap; the other is then destroyed before its turn.
      if (self.ticks != 1 || newcomer) return;
      (&self == first.get() ? second : first).reset();
      // Created during a tick, so by the rule under test its first call comes on the next tick.
      // The survivor therefore ends exactly one tick ahead of it.
      newcomer.reset(new Observer);
    };
    first.reset(new Observer(onTick));
    second.reset(new Observer(onTick));
    controller.setInitialized();
    CHILD_CHECK(GuiTest::pumpUntil([&] { return newcomer && newcomer->ticks >= 2; }));
    Observer* survivor = first ? first.get() : second.get();
    CHILD_CHECK(!(first && second));
    CHILD_CHECK(survivor->ticks == newcomer->ticks + 1);
    return 0;
  });
}

// Runs in the test process itself, as no controller is built. The handler, given a null argument,
// runs a function queued through the toolkit's CallAfter on a later pass of the event loop.
TEST(GUIController, DeferredCallsRunAndAnEmptyOneRaises) {
  Application::GUIControllerWXEventHandler handler(nullptr);
  bool called = false;
  // The function is wrapped explicitly, so CallAfter queues OnCall with a std::function argument
  // rather than a bare lambda.
  handler.CallAfter(&Application::GUIControllerWXEventHandler::OnCall,
                    std::function<void()>([&] { called = true; }));
  // Pumps the event loop until the queued call has run.
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return called; }));
  // Calling an empty std::function throws std::bad_function_call, and OnCall lets the exception
  // out rather than catching it.
  EXPECT_THROW(handler.OnCall(std::function<void()>()), std::bad_function_call);
}

// The capture is installed before the controller exists, so it sees records sent once init has
// redirected toolkit logging. A toolkit warning must arrive at warning level with its format
// already expanded.
TEST(GUIController, InitRoutesTheToolkitLogIntoTheFrameworkLog) {
  ControllerSetup setup;
  IN_CHILD(0, "", {
    setup.enter();
    LogTest::ScopedLogCapture capture;
    RecordingController controller;
    controller.init();
    wxLogWarning("toolkit says %s", "hello");
    const auto records = capture.records();
    CHILD_CHECK(std::any_of(records.begin(), records.end(), [](const LogTest::CapturedRecord& r) {
      return r.level == Log::llWarning && r.message == "toolkit says hello";
    }));
    return 0;
  });
}

// ---------------------------------------------------------------- splash screen

TEST(GUIController, SplashShowsCentredAndClosesOnTime) {
  // Three seconds: long enough that a slow machine still sees the splash
  // before its time is up.
  ControllerSetup setup([](OEM::OEMData& data) { setSplash(data, true, 3); });
  // A 20 ms timer makes the splash appear quickly. The window must stay on top, be borderless and
  // be centred on the first display within one pixel. The centre is its screen position plus half
  // of 250×130, that is (125, 65), where the picture's colour must show. After auto-closing, the
  // explicit second close must record nothing, leaving exactly "splash" then "close".
  IN_CHILD(0, "", {
    setup.enter();
    RecordingController controller;
    controller.init();
    controller.setTimerInterval(20);
    controller.setInitialized();
    CHILD_CHECK(GuiTest::pumpUntil([&] { return controller.getSplash() != nullptr; }));
    // The controller deletes the splash when its time is up: hold it weakly.
    wxWeakRef<wxFrame> splash = controller.getSplash();
    CHILD_CHECK(GuiTest::pumpUntil([&] { return !splash || splash->IsShownOnScreen(); }));
    CHILD_CHECK(splash);
    CHILD_CHECK(splash->HasFlag(wxSTAY_ON_TOP) && splash->HasFlag(wxBORDER_NONE));
    CHILD_CHECK(splash->GetClientSize() == wxSize(250, 130));
    const wxRect screen = wxDisplay(0u).GetGeometry();
    const wxPoint centre = splash->GetScreenRect().GetPosition() + wxPoint(125, 65);
    CHILD_CHECK(std::abs(centre.x - screen.GetWidth() / 2) <= 1);
    CHILD_CHECK(std::abs(centre.y - screen.GetHeight() / 2) <= 1);
    const wxImage picture = GuiTest::captureWindow(splash);
    CHILD_CHECK(GuiTest::pixelAt(picture, 125, 65) == wxColour(20, 90, 200));
    CHILD_CHECK(!GuiTest::saveScreenshot(splash, "splash").empty());

    CHILD_CHECK(GuiTest::pumpUntil([&] { return controller.getSplash() == nullptr; }, 10000));
    // Shown a moment after it was built, so closed at least 3 s after that.
    CHILD_CHECK(controller.closedAt >= controller.createdAt + 3000);
    controller.closeSplash();  // a second close does nothing
    GuiTest::pumpFor(100);
    CHILD_CHECK((events == std::vector<std::string>{"splash", "close"}));
    return 0;
  });
}

// Each IN_CHILD is a separate child with its own copy of its setup. Without the splash entries the
// controller never even asks. With them but refused, it asks on every tick. Once allowed, it shows
// once and stops asking; with auto-close off, the display time of 0 does not close it.
TEST(GUIController, SplashOnlyWhenEnabledAndAllowed) {
  ControllerSetup without;
  IN_CHILD(0, "", {
    without.enter();
    RecordingController controller;
    controller.init();
    controller.setInitialized();
    GuiTest::pumpFor(300);
    CHILD_CHECK(controller.splashQuestions == 0 && events.empty());
    return 0;
  });
  ControllerSetup vetoed([](OEM::OEMData& data) { setSplash(data, false, 0); });
  IN_CHILD(0, "", {
    vetoed.enter();
    RecordingController controller;
    controller.splashAllowed = false;
    controller.init();
    controller.setInitialized();
    CHILD_CHECK(GuiTest::pumpUntil([&] { return controller.splashQuestions >= 3; }));
    CHILD_CHECK(events.empty());
    // Allowed at last, it shows once and stays without auto-close.
    controller.splashAllowed = true;
    CHILD_CHECK(GuiTest::pumpUntil([&] { return controller.getSplash() != nullptr; }));
    const int questions = controller.splashQuestions;
    GuiTest::pumpFor(300);
    CHILD_CHECK(controller.getSplash() != nullptr && controller.splashQuestions == questions);
    return 0;
  });
}

// DisplayTime is left out of the splash entries. After one question the controller skips the
// splash and logs an error naming the missing key. Ticks go on, so the missing value is not fatal
// here.
TEST(GUIController, SplashWithMissingDataIsSkippedWithALogLine) {
  ControllerSetup setup([](OEM::OEMData& data) {
    setOEM(data, "UI/Config/Splash/Enabled", Variant(true));
    setOEM(data, "UI/Config/Splash/AutoClose", Variant(true));
    const std::string picture = pngFile(10, 10, *wxRED);
    setOEM(data, "UI/Graphics/Splash", Variant(picture.data(), picture.size()));
  });
  IN_CHILD(0, "", {
    setup.enter();
    LogTest::ScopedLogCapture capture;
    RecordingController controller;
    Observer observer;
    controller.init();
    controller.setInitialized();
    CHILD_CHECK(GuiTest::pumpUntil([&] { return observer.ticks >= 3; }));
    CHILD_CHECK(controller.getSplash() == nullptr && controller.splashQuestions == 1);
    const auto records = capture.records();
    CHILD_CHECK(std::any_of(records.begin(), records.end(), [](const LogTest::CapturedRecord& r) {
      return r.level == Log::llError && r.message.find("UI/Config/Splash/DisplayTime") != std::string::npos;
    }));
    return 0;
  });
}

// A splash without auto-close must not keep the program running once the
// main window has closed.
TEST(GUIController, OpenSplashNeverBlocksExit) {
  // Auto-close is off, so the splash stays open until something else closes it.
  ControllerSetup setup([](OEM::OEMData& data) { setSplash(data, false, 0); });
  // The main loop is started by hand with exit on frame deletion enabled. Closing the main window
  // must end the loop even though the splash is still a top-level window. A watchdog turns a hang
  // into status 3 instead of a stuck test.
  IN_CHILD(0, "", {
    setup.enter();
    auto* controller = new RecordingController;
    controller->init();
    auto* main = new wxFrame(nullptr, wxID_ANY, "main");
    wxTheApp->SetTopWindow(main);
    main->Show();
    controller->setInitialized();
    CHILD_CHECK(GuiTest::pumpUntil([&] { return controller->getSplash() != nullptr; }));
    // Should the loop not end, the watchdog ends the child with status 3.
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [](wxTimerEvent&) { _exit(3); });
    watchdog.StartOnce(10000);
    main->CallAfter([main] { main->Close(); });
    wxTheApp->SetExitOnFrameDelete(true);
    wxTheApp->MainLoop();
    watchdog.Stop();
    // With the main window gone the toolkit closes the splash; the
    // controller learns of it and has nothing left to close.
    GuiTest::pumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    CHILD_CHECK(wxTopLevelWindows.IsEmpty());
    CHILD_CHECK(controller->getSplash() == nullptr);
    delete controller;
    return 0;
  });
}

// ---------------------------------------------------------------- fatal errors

// Answers the box, telling the parent what it showed.
int reportBox(wxDialog* dialog) {
  // Stands in for the user: prints the caption, text and style as the parent's pattern expects
  // them, then answers OK. Only the wxOK and wxCENTRE bits are kept; the toolkit defines them as 4
  // and 1, so the style=5 expected below means both are set.
  auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
  fprintf(stderr, "caption=<%s> text=<%s> style=%ld\n", box->GetCaption().utf8_str().data(),
          box->GetMessage().utf8_str().data(), box->GetMessageDialogStyle() & (wxOK | wxCENTRE));
  return wxID_OK;
}

// The child bodies have no return, because fatalError must end the process itself with status 1
// after the box. The first case passes a wide string. The second passes UTF-8 text with brackets,
// escaped in the pattern since it is a regular expression. With no translation file, the caption
// is "Fatal Error" and the text is shown unchanged.
TEST(GUIController, FatalErrorShowsTheBoxThenExitsWithOne) {
  ControllerSetup setup;
  IN_CHILD(1, "caption=<Fatal Error> text=<Die Platte ist weg> style=5", {
    setup.enter();
    RecordingController controller;
    controller.init();
    GuiTest::ModalAnswer answer(reportBox);
    controller.fatalError(std::wstring(L"Die Platte ist weg"), "", Translation::VariableSet());
  });
  IN_CHILD(1, "caption=<Fatal Error> text=<Größe \\[0\\]> style=5", {
    setup.enter();
    RecordingController controller;
    controller.init();
    GuiTest::ModalAnswer answer(reportBox);
    controller.fatalError(std::string("Größe [0]"), "Size", Translation::VariableSet());
  });
}

// With translations, the box shows "FatalError." + messageID expanded with
// the caller's variables when the translations hold it, and the translated
// caption.
TEST(GUIController, FatalBoxTakesItsTextsFromTheTranslations) {
  // The translation file gives a caption and one message, both using $(Disk), plus an entry for
  // the bare prefix. The "never shown" entry checks that an empty message id does not look up
  // "FatalError." alone.
  ControllerSetup setup;
  setup.writeTranslation(
      "<String ID=\"FatalError.Caption\" Value=\"Stopped on $(Disk)\"/>"
      "<String ID=\"FatalError.DiskGone\" Value=\"The disk $(Disk) is gone\"/>"
      "<String ID=\"FatalError.\" Value=\"never shown\"/>");
  // One message id and the standard-error pattern its child must produce.
  struct Case {
    const char* messageID;
    const char* expected;
  };
  // A known id is translated and expanded ("sdb" replaces $(Disk)). An unknown or empty id falls
  // back to the caller's text. The translated caption is used in every case.
  const Case cases[] = {
      {"DiskGone", "caption=<Stopped on sdb> text=<The disk sdb is gone>"},
      {"Unknown", "caption=<Stopped on sdb> text=<Disk sdb vanished>"},
      {"", "caption=<Stopped on sdb> text=<Disk sdb vanished>"},
  };
  // Each case runs in its own child, since each fatalError ends the process that raises it.
  for (const Case& c : cases) {
    IN_CHILD(1, c.expected, {
      setup.enter();
      RecordingController controller;
      controller.init();
      GuiTest::ModalAnswer answer(reportBox);
      Translation::VariableSet vars;
      vars.set("Disk", "sdb");
      controller.fatalError(std::string("Disk sdb vanished"), c.messageID, vars);
    });
  }
}

// The box is shown by the native toolkit, so the test photographs it from a timer. It then closes
// the box with Return and expects status 1 and the saved file's path on standard error.
TEST(GUIController, FatalBoxScreenshot) {
  ControllerSetup setup;
  IN_CHILD(1, "saved=<.*fatal-box.png>", {
    setup.enter();
    RecordingController controller;
    controller.init();
    wxDialog* shown = nullptr;
    GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
      // Records the box and answers wxID_NONE. The box is then closed by the Return key the timer
      // sends, not by this answer.
      shown = dialog;
      return wxID_NONE;
    });
    // While the box waits, a timer photographs it and presses Return.
    int ticks = 0;
    wxTimer photographer;
    photographer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      // The native box is shown by GTK itself; give it a few ticks.
      if (shown == nullptr || ++ticks < 3) return;
      // Stopped first, so the timer cannot fire again while the screenshot is taken and the key is
      // sent.
      photographer.Stop();
      // The printed path is what the parent's pattern "saved=<.*fatal-box.png>" matches.
      fprintf(stderr, "saved=<%s>\n", GuiTest::saveScreenshot(shown, "fatal-box").c_str());
      GuiTest::pressKey(shown, WXK_RETURN);
    });
    photographer.Start(200);
    wxTimer watchdog;
    watchdog.Bind(wxEVT_TIMER, [](wxTimerEvent&) { _exit(3); });
    watchdog.StartOnce(15000);
    controller.fatalError(std::string("The customisation data lacks a required value: Value "
                                      "'DisplayTime' not found"),
                          "", Translation::VariableSet());
  });
}

// A missing customisation value raised inside a tick, or inside any event
// handler, ends the program through the box, naming the value.
TEST(GUIController, MissingCustomisationValueInAnEventHandlerEndsThroughTheBox) {
  // The missing key is read inside a tick. The error it raises must end the child with status 1
  // and a box naming the key. Returning 5 happens only if two seconds pass without that, and the
  // parent rejects that status.
  ControllerSetup setup;
  IN_CHILD(1, "caption=<Fatal Error> text=<.*'Settings/NoSuchKey' not found>", {
    setup.enter();
    RecordingController controller;
    controller.init();
    GuiTest::ModalAnswer answer(reportBox);
    Observer observer([&](Observer&) { controller.getOEM()->getValue("Settings/NoSuchKey"); });
    controller.setInitialized();
    GuiTest::pumpFor(2000);
    return 5;
  });
  // Same rule for an ordinary toolkit event handler: a button event sent through
  // SafelyProcessEvent must still reach the fatal box. Again 5 marks that the process did not end.
  IN_CHILD(1, "caption=<Fatal Error> text=<.*'Settings/ButtonFace' not found>", {
    setup.enter();
    RecordingController controller;
    controller.init();
    GuiTest::ModalAnswer answer(reportBox);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "window");
    frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { controller.getOEM()->getValue("Settings/ButtonFace"); });
    wxCommandEvent press(wxEVT_BUTTON, frame->GetId());
    frame->GetEventHandler()->SafelyProcessEvent(press);
    GuiTest::pumpFor(1000);
    return 5;
  });
}

// ---------------------------------------------------------------- window geometry

TEST(GUIController, WindowGeometryRoundTrips) {
  // Saves the frame's position and size, the splitter's sash and the widths of 11 list columns
  // under "Windows/QivMain". Then it scrambles them and restores.
  ControllerSetup setup;
  IN_CHILD(0, "", {
    setup.enter();
    RecordingController controller;
    controller.init();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(100, 50), wxSize(800, 560));
    auto* splitter = new wxSplitterWindow(frame, wxID_ANY);
    splitter->SplitVertically(new wxWindow(splitter, wxID_ANY), new wxWindow(splitter, wxID_ANY), 230);
    auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxSize(600, 200), wxLC_REPORT);
    for (int i = 0; i < 11; ++i) list->AppendColumn("c", wxLIST_FORMAT_LEFT, 30 + i);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(splitter, 1, wxEXPAND);
    sizer->Add(list, 0, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); });
    frame->Move(100, 50);
    frame->SetSize(800, 560);
    frame->Layout();
    splitter->SetSashPosition(230);
    controller.saveWindowGeometry(frame, "QivMain");
    controller.saveSashPosition(splitter, "QivMain");
    controller.saveColumnWidths(list, "QivMain");

    Configuration::Group& saved = controller.getConfiguration()->getGroup("Windows/QivMain");
    const std::pair<const char*, int> expected[] = {
        {"X", 100}, {"Y", 50}, {"W", 800}, {"H", 560}, {"SashPosition", 230},
        {"Column00", 30}, {"Column03", 33}, {"Column10", 40}};
    for (const auto& e : expected) {
      // Every key must be stored as an integer, not as a string or another type.
      CHILD_CHECK(saved.hasValue(e.first));
      CHILD_CHECK(saved.getValue(e.first).getType() == Configuration::ctInteger);
      // Prints the actual value before the check fails, so the parent's output shows which key
      // differed and by how much.
      if (saved.getValue(e.first).getInt() != e.second)
        fprintf(stderr, "%s is %d\n", e.first, saved.getValue(e.first).getInt());
      // Column keys use a two-digit index: column 3, created 30 + 3 = 33 wide, is "Column03";
      // column 10, 40 wide, is "Column10".
      CHILD_CHECK(saved.getValue(e.first).getInt() == e.second);
    }

    frame->Move(10, 10);
    frame->SetSize(300, 400);
    splitter->SetSashPosition(60);
    for (int i = 0; i < 11; ++i) list->SetColumnWidth(i, 20);
    controller.restoreWindowGeometry(frame, "QivMain");
    controller.restoreSashPosition(splitter, "QivMain");
    controller.restoreColumnWidths(list, "QivMain");
    CHILD_CHECK(frame->GetPosition() == wxPoint(100, 50));
    CHILD_CHECK(frame->GetSize() == wxSize(800, 560));
    GuiTest::pumpFor(100);
    CHILD_CHECK(splitter->GetSashPosition() == 230);
    CHILD_CHECK(list->GetColumnWidth(3) == 33 && list->GetColumnWidth(10) == 40);

    // A sash without a stored position stays where it is.
    controller.restoreSashPosition(splitter, "Other");
    CHILD_CHECK(splitter->GetSashPosition() == 230);
    return 0;
  });
}

// Stored geometry is applied only when complete and fitting. Without H nothing changes, not even
// the position. A frame without a resize border gets its position but keeps its size. A rectangle
// far off screen is pulled inside the first display's client area and centred horizontally within
// one pixel.
TEST(GUIController, WindowGeometryRestoresOnlyWhatItMay) {
  ControllerSetup setup;
  IN_CHILD(0, "", {
    setup.enter();
    RecordingController controller;
    controller.init();
    Configuration::Group& config = *controller.getConfiguration();
    auto store = [&](const std::string& name, int x, int y, int w, int h) {
      // Writes X, Y and W as integers; H only when h is not negative, which is how "NoHeight"
      // lacks one.
      config.getValue("Windows/" + name + "/X").setInt(x);
      config.getValue("Windows/" + name + "/Y").setInt(y);
      config.getValue("Windows/" + name + "/W").setInt(w);
      if (h >= 0) config.getValue("Windows/" + name + "/H").setInt(h);
    };
    store("NoHeight", 200, 200, 500, -1);
    store("Fixed", 220, 120, 900, 900);
    store("GoneMonitor", 3000, 2000, 2000, 1500);
    config.getValue("Windows/Mistyped/H").setString("560");

    auto* frame = new wxFrame(nullptr, wxID_ANY, "resizable", wxPoint(10, 20), wxSize(300, 200));
    auto* fixed = new wxFrame(nullptr, wxID_ANY, "fixed", wxPoint(10, 20), wxSize(300, 200),
                              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    frame->Show();
    fixed->Show();
    GuiTest::pumpUntil([&] { return frame->IsShownOnScreen() && fixed->IsShownOnScreen(); });

    controller.restoreWindowGeometry(frame, "NoHeight");
    CHILD_CHECK(frame->GetPosition() == wxPoint(10, 20) && frame->GetSize() == wxSize(300, 200));
    controller.restoreWindowGeometry(fixed, "Fixed");
    CHILD_CHECK(fixed->GetPosition() == wxPoint(220, 120) && fixed->GetSize() == wxSize(300, 200));

    const wxRect area = wxDisplay(0u).GetClientArea();
    controller.restoreWindowGeometry(frame, "GoneMonitor");
    const wxRect placed = frame->GetRect();
    CHILD_CHECK(area.Contains(placed));
    CHILD_CHECK(placed.GetSize() == area.GetSize() ||
                (placed.GetWidth() <= area.GetWidth() && placed.GetHeight() <= area.GetHeight()));
    CHILD_CHECK(std::abs(placed.GetLeft() + placed.GetWidth() / 2 - (area.GetLeft() + area.GetWidth() / 2)) <= 1);
    return 0;
  });
}

// With no configuration file entry the controller has no configuration. Saving and restoring must
// then do nothing, leaving the frame at (30, 40) and 300×200.
TEST(GUIController, WithoutAUserConfigurationGeometryIsNeitherSavedNorRestored) {
  ControllerSetup setup(nullptr, false);
  IN_CHILD(0, "", {
    setup.enter();
    RecordingController controller;
    controller.init();
    CHILD_CHECK(controller.getConfiguration() == nullptr);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(30, 40), wxSize(300, 200));
    controller.saveWindowGeometry(frame, "QivMain");
    controller.restoreWindowGeometry(frame, "QivMain");
    CHILD_CHECK(frame->GetPosition() == wxPoint(30, 40) && frame->GetSize() == wxSize(300, 200));
    return 0;
  });
}

// The style group adds to and overrides each style's own values: Label's 10 points plus
// OSXAdditionalFontSize 2 give 12, and ForcedFontName replaces Label's face. Colours are read with
// the lowest byte as red: 0x000080 becomes (0x80, 0, 0) and 0xFF0000 becomes (0, 0, 0xFF).
TEST(GUIController, StylesComeFromTheCustomisationData) {
  ControllerSetup setup([](OEM::OEMData& data) {
    setOEM(data, "UI/Styles/OSXAdditionalFontSize", Variant(int32_t(2)));
    setOEM(data, "UI/Styles/ForcedFontName", Variant("DejaVu Serif"));
    setOEM(data, "UI/Styles/Label/Font/Name", Variant("DejaVu Sans"));
    setOEM(data, "UI/Styles/Label/Font/Size", Variant(int32_t(10)));
    setOEM(data, "UI/Styles/Label/Font/Bold", Variant(false));
    setOEM(data, "UI/Styles/Label/Font/Italics", Variant(false));
    setOEM(data, "UI/Styles/Label/Font/Underline", Variant(false));
    setOEM(data, "UI/Styles/Label/TextColor", Variant(int32_t(0x000080)));
    setOEM(data, "UI/Styles/Label/BackgroundColor", Variant(int32_t(0x00FF00)));
    setOEM(data, "UI/Styles/Label/BorderColor", Variant(int32_t(0xFF0000)));
  });
  // This child never calls init, yet the style getters still read the customisation data.
  IN_CHILD(0, "", {
    setup.enter();
    RecordingController controller;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "styled");
    auto* panel = new wxPanel(frame);
    controller.applyStyle(panel, "Label");
    // The additional size and the forced face of the styles group apply.
    CHILD_CHECK(panel->GetFont().GetPointSize() == 12);
    CHILD_CHECK(panel->GetFont().GetFaceName() == "DejaVu Serif");
    CHILD_CHECK(panel->GetForegroundColour() == wxColour(0x80, 0, 0));
    CHILD_CHECK(controller.getStyleFont("Label").GetFaceName() == "DejaVu Serif");
    CHILD_CHECK(controller.getStyleBackgroundColor("Label") == wxColour(0, 0xFF, 0));
    CHILD_CHECK(controller.getStyleTextColor("Label") == wxColour(0x80, 0, 0));
    CHILD_CHECK(controller.getStyleBorderColor("Label") == wxColour(0, 0, 0xFF));
    try {
      // An unknown style must throw OEMError naming the style. Reaching the return below means no
      // exception, and the child fails with status 1.
      controller.getStyleFont("Missing");
      return 1;
    } catch (const OEM::OEMError& error) {
      CHILD_CHECK(std::string(error.what()).find("Missing") != std::string::npos);
    }
    return 0;
  });
}

}  // namespace
