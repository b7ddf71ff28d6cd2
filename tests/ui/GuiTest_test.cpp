// The harness itself: every later window test leans on these helpers.

#include "GuiTest.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(GuiHarness, PumpRunsDeferredCallsAndTimers) {
  bool called = false;
  wxTheApp->CallAfter([&] { called = true; });
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return called; }, 2000));

  int ticks = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
  timer.Start(10);
  EXPECT_TRUE(GuiTest::pumpUntil([&] { return ticks >= 3; }, 2000));
  timer.Stop();
}

TEST(GuiHarness, PumpGivesUpAfterItsTimeOut) {
  EXPECT_FALSE(GuiTest::pumpUntil([] { return false; }, 50));
}

TEST(GuiHarness, ModalAnswerAnswersMessageBoxes) {
  GuiTest::ModalAnswer answer(wxID_NO);
  EXPECT_EQ(wxNO, wxMessageBox("Erase the disk?", "Question", wxYES_NO));
  ASSERT_EQ(1u, answer.seen().size());
  EXPECT_EQ("Question", answer.seen()[0].caption);
  EXPECT_EQ("Erase the disk?", answer.seen()[0].message);
}

TEST(GuiHarness, ReadsPixelsOfWindowsAndMemoryDCs) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "pixels", wxPoint(40, 40), wxSize(200, 150));
  auto* panel = new wxPanel(frame);
  panel->SetBackgroundColour(wxColour(200, 30, 40));
  frame->Show();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); }));
  wxImage shot = GuiTest::captureWindow(panel);
  ASSERT_TRUE(shot.IsOk());
  EXPECT_EQ(wxColour(200, 30, 40), GuiTest::pixelAt(shot, shot.GetWidth() / 2, shot.GetHeight() / 2));
  EXPECT_FALSE(GuiTest::pixelAt(shot, -1, 0).IsOk());
  EXPECT_FALSE(GuiTest::saveScreenshot(frame, "harness-pixels").empty());
  frame->Destroy();

  wxBitmap bitmap(20, 10, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxBLUE_BRUSH);
  dc.Clear();
  dc.SetPen(*wxGREEN_PEN);
  dc.DrawPoint(3, 4);
  wxImage drawn = GuiTest::captureMemoryDC(dc);
  EXPECT_EQ(*wxGREEN, GuiTest::pixelAt(drawn, 3, 4));
  EXPECT_EQ(20 * 10 - 1, GuiTest::countPixels(drawn, *wxBLUE));
}

TEST(GuiHarness, SimulatedClickReachesAButton) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "click", wxPoint(100, 100), wxSize(240, 120));
  auto* button = new wxButton(frame, wxID_ANY, "Press", wxPoint(20, 20), wxSize(120, 40));
  int pressed = 0;
  button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++pressed; });
  frame->Show();
  EXPECT_TRUE(GuiTest::click(button, [&] { return pressed == 1; }));
}

// The toolkit runs events while a click is under way; a click made from one
// of them (a modal dialog's answer, a queued call) must not wait for the
// click around it.
TEST(GuiHarness, AClickMadeWhileAnotherIsUnderWayDoesNotWaitForIt) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "clicks", wxPoint(100, 100), wxSize(320, 120));
  auto* outer = new wxButton(frame, wxID_ANY, "Outer", wxPoint(20, 20), wxSize(120, 40));
  auto* inner = new wxButton(frame, wxID_ANY, "Inner", wxPoint(170, 20), wxSize(120, 40));
  int outerPressed = 0, innerPressed = 0;
  outer->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++outerPressed; });
  inner->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++innerPressed; });
  frame->Show();
  bool innerClicked = false;
  frame->CallAfter([&] { innerClicked = GuiTest::click(inner, [&] { return innerPressed > 0; }); });
  EXPECT_TRUE(GuiTest::click(outer, [&] { return outerPressed > 0 && innerClicked; }));
  EXPECT_EQ(innerPressed, 1);
}

// A key typed with typeKeyAndWait has been handled when it answers: the
// button it pressed has clicked, with no waiting after it.
TEST(GuiHarness, AKeyTypedAndWaitedForHasBeenHandled) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "keys", wxPoint(100, 100), wxSize(240, 120));
  auto* button = new wxButton(frame, wxID_ANY, "Press", wxPoint(20, 20), wxSize(120, 40));
  int pressed = 0;
  button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++pressed; });
  frame->Show();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return frame->IsShownOnScreen(); }));
  button->SetFocus();
  ASSERT_TRUE(GuiTest::pumpUntil([&] { return wxWindow::FindFocus() == button; }));
  for (int times = 1; times <= 3; ++times) {
    EXPECT_TRUE(GuiTest::typeKeyAndWait(WXK_SPACE));
    EXPECT_EQ(pressed, times);
  }
  frame->Destroy();
}

// On a busy machine a window manager may take seconds to take the display:
// it is waited for as long as that takes, within the time given.
TEST(GuiHarness, AWindowManagerSlowToComeUpIsWaitedFor) {
  const std::string program = "/usr/bin/evilwm";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not installed";
  // Slower than the harness once waited for each of its two starts: 300
  // looks, each some 20 ms apart.
  GuiTest::WindowManager manager({"/bin/sh", "-c", "sleep 10 && exec " + program + " -fn fixed"});
  EXPECT_TRUE(manager.running()) << manager.whyNot();
  EXPECT_EQ(manager.whyNot(), "");
  EXPECT_TRUE(GuiTest::WindowManager::started());
}

// One that does not come up says why, which a test that needs one skips with.
TEST(GuiHarness, AWindowManagerThatDoesNotComeUpSaysWhy) {
  struct Case {
    std::vector<std::string> command;
    int seconds;
    std::string why;
  };
  const int seconds = GuiTest::WindowManager::kStartSeconds;
  const std::vector<Case> cases = {
      {{"/bin/sh", "-c", "exec sleep 600"}, 1, "the window manager did not come up within 1 s"},
      {{"/bin/sh", "-c", "exit 3"}, seconds, "the window manager ended before it took the display, with status 3"},
      {{"/nonexistent/wm"}, seconds, "no window manager: /nonexistent/wm cannot be run: No such file or directory"},
  };
  for (const Case& given : cases) {
    GuiTest::WindowManager manager(given.command, given.seconds);
    EXPECT_FALSE(manager.running()) << given.why;
    EXPECT_EQ(manager.whyNot(), given.why);
    EXPECT_FALSE(GuiTest::WindowManager::started()) << given.why;
    EXPECT_EQ(GuiTest::WindowManager::whyNotStarted(), given.why);
  }
}

}  // namespace
