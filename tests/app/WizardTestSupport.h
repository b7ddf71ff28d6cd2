#pragma once

// Driving a wizard under test: the wizard runs modally, so the test's steps
// run inside its modal loop (queued before run), wait on the loop for the
// page changes, and send the events a user's clicks would send.

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>

#include <wx/weakref.h>

#include <functional>

#include "GuiTest.h"
#include "QivMain.h"
#include "QivWizard.h"
#include "QivWizardPageOperationList.h"
#include "WizardController.h"

namespace WizardTest {

// Sends the command event a control sends when the user changes it; the
// handlers read the control, so the value is set first.
inline void sendCommand(wxWindow* control, wxEventType type, int intValue = 0) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  event.SetInt(intValue);
  control->GetEventHandler()->ProcessEvent(event);
}

inline void click(wxWindow* button) { sendCommand(button, wxEVT_BUTTON); }

// Ticks or unticks a row as a click would, confirmation included.
inline void setTick(QivWizardPageOperationList* page, int row, bool ticked) {
  wxCheckBox* box = page->getCheckBox(row);
  box->SetValue(ticked);
  sendCommand(box, wxEVT_CHECKBOX, ticked ? 1 : 0);
}

inline void choose(wxChoice* choice, const wxString& item) {
  choice->SetStringSelection(item);
  sendCommand(choice, wxEVT_CHOICE, choice->GetSelection());
}

inline void slide(wxSlider* slider, int value) {
  slider->SetValue(value);
  sendCommand(slider, wxEVT_SLIDER, slider->GetValue());
}

// A modal hook's answer for the boxes a wizard asks, letting the wizard
// itself show.
inline std::function<int(wxDialog*)> answerBoxes(int answer) {
  return [answer](wxDialog* dialog) {
    return dynamic_cast<QivWizard*>(dialog) != nullptr ? wxID_NONE : answer;
  };
}

// Waits until the page of the index is on show and the buttons follow it.
inline bool waitForPage(QivWizard& wizard, int index) {
  return GuiTest::pumpUntil([&] {
    return !wizard.isPagePending() && wizard.getPage() != nullptr && wizard.getPageIndex() == index;
  });
}

template <typename Page>
Page* pageAs(QivWizard& wizard) {
  return dynamic_cast<Page*>(wizard.getPage());
}

// Runs the wizard as the main window does (a 600 x 400 dialog with the
// window's parent) with the steps running inside its modal loop. The steps
// end it with Finish or Cancel; a wizard they leave open is cancelled.
inline void runWizard(WizardController& controller, const std::function<void(QivWizard&)>& steps,
                      wxWindow* parent = nullptr) {
  QivWizard wizard(parent, 10200, "QivWizard", wxDefaultPosition, wxSize(600, 400),
                   wxCAPTION | wxTAB_TRAVERSAL);
  wizard.CallAfter([&wizard, &steps] {
    steps(wizard);
    if (wizard.IsModal()) wizard.EndModal(wxCANCEL);
  });
  wizard.run(&controller);
}

// Next on every page, once it is enabled, up to and with Finish; a Next
// that waits for the verdict of the page's check (a typed image path) is
// waited for.
inline void nextToFinish(QivWizard& wizard) {
  for (int step = 0; step < 10 && wizard.IsModal(); ++step) {
    if (!GuiTest::pumpUntil([&] {
          return !wizard.isPagePending() && wizard.getPage() != nullptr && wizard.getNextButton()->IsEnabled();
        }))
      return;
    click(wizard.getNextButton());
    GuiTest::pumpUntil([&] { return !wizard.IsModal() || (!wizard.isPagePending() && !wizard.isNextWaiting()); });
  }
}

// Clicks the button of the window once it is enabled; false when it stays
// disabled.
inline bool press(wxWindow* window, int id) {
  wxWindow* button = window->FindWindow(id);
  if (button == nullptr || !GuiTest::pumpUntil([&] { return button->IsEnabled(); })) return false;
  wxWeakRef<QivMain> main(dynamic_cast<QivMain*>(window));
  click(button);
  // Start asks, and starts, once a child has checked the queued devices: the
  // press is over when that is.
  if (main && id == QivMain::ID_BUTTON_START)
    return GuiTest::pumpUntil([&] { return !main || !main->isCheckingBeforeStart(); });
  // Rescan reads the devices in children: the press is over when the list
  // shows what they told.
  if (main && id == QivMain::ID_BUTTON_RESCAN)
    return GuiTest::pumpUntil([&] { return !main || !main->isRescanning(); });
  return true;
}

// Clicks the main window's button that opens a wizard and runs the steps
// inside that wizard as soon as its first page is on show; the message
// windows it asks (the write confirmation) are answered Yes. Answers whether
// the steps finished the wizard; one they leave open is cancelled.
inline bool throughWizard(wxWindow* main, int buttonId, const std::function<void(QivWizard&)>& steps) {
  bool finished = false;
  GuiTest::ModalAnswer answer([&](wxDialog* dialog) {
    auto* wizard = dynamic_cast<QivWizard*>(dialog);
    if (wizard == nullptr) return int(wxYES);
    wizard->CallAfter([&, wizard] {
      if (waitForPage(*wizard, 0)) steps(*wizard);
      finished = !wizard->IsModal();
      if (wizard->IsModal()) wizard->EndModal(wxCANCEL);
    });
    return int(wxID_NONE);
  });
  return press(main, buttonId) && finished;
}

}  // namespace WizardTest
