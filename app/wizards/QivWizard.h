#pragma once

#include <wx/dialog.h>

#include <cstdint>

#include "PushButtonController.h"
#include "QivController.h"

class WizardController;
class wxBitmapButton;
class wxBoxSizer;
class wxIdleEvent;
class wxPanel;
class wxSizeEvent;
class wxStaticBitmap;
class wxStaticText;

// The one modal dialog of the diagnostics, benchmark and repair wizards: a
// logo, a page area showing one page at a time, and Previous, Next (Finish on
// the last page) and Cancel. The flow itself belongs to the WizardController
// given to run; the dialog shows what it is told and changes the page on the
// next idle event after a click.
class QivWizard : public wxDialog, public QivControllerEventHandler {
  wxDECLARE_DYNAMIC_CLASS(QivWizard);
  wxDECLARE_EVENT_TABLE();

 public:
  QivWizard() { Init(); }
  QivWizard(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
            const wxSize& size, long style);
  ~QivWizard() override;

  void Init();
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);
  void CreateControls();

  // Opens a wizard as the main window does: the dialog (600 x 400, no close
  // box) lives on the stack of this call, so it goes before the controller.
  static void open(wxWindow* parent, WizardController& controller);
  // Opens the wizard of a controller of that kind for the listed device of
  // the identifier; nothing when no such device is listed.
  template <typename Controller>
  static void openFor(wxWindow* parent, const std::string& deviceIdentifier) {
    QivDevice* device = theController->findDevice(deviceIdentifier);
    if (device == nullptr) return;
    Controller controller(device);
    open(parent, controller);
  }

  // Runs the wizard modally to its end, then has the controller finish (the
  // dialog ended with wxOK) or cancel (any other end). Once per dialog.
  void run(WizardController* controller);

  void showCurrentPage();
  void updateNextButton();
  void attachButtons();

  void onTimer() override {}
  void onOEMChanged() override;
  void onTranslationsChanged() override;
  void onConfigurationChanged() override {}
  void onMessage(const std::string&) override {}
  void onDevicesChanged() override {}

  // For the tests: what is on show.
  wxWindow* getPage() const { return page; }
  int32_t getPageIndex() const { return pageIndex; }
  bool isPagePending() const { return pagePending; }
  // Next was pressed and waits for the verdict of the page's check.
  bool isNextWaiting() const { return nextWanted; }
  wxBitmapButton* getPreviousButton() const { return previousButton; }
  wxBitmapButton* getNextButton() const { return nextButton; }
  wxBitmapButton* getCancelButton() const { return cancelButton; }
  wxStaticText* getNextLabel() const { return nextLabel; }
  wxStaticText* getPreviousLabel() const { return previousLabel; }
  wxPanel* getPageArea() const { return pageArea; }

  void OnSize(wxSizeEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnButtonpreviousClick(wxCommandEvent& event);
  void OnButtonnextClick(wxCommandEvent& event);
  void OnButtoncancelClick(wxCommandEvent& event);

 private:
  void closePage();
  // Next's work: takes the page's input, then leaves the page (or ends the
  // wizard on the last) when the controller allows it. Input still checked
  // off the window's thread is waited for: the idle that finds its verdict
  // goes on unless it refused the input.
  void goNext();
  // Gives the keyboard to the page's first control, else to Next or Cancel.
  void focusPage();

  wxPanel* rootPanel;
  wxPanel* topPanel;
  wxStaticBitmap* logo;
  wxPanel* pageArea;
  wxBoxSizer* pageSizer;
  wxPanel* buttonBar;
  wxPanel* previousPanel;
  wxBitmapButton* previousButton;
  wxStaticText* previousLabel;
  wxPanel* nextPanel;
  wxBitmapButton* nextButton;
  wxStaticText* nextLabel;
  wxPanel* cancelPanel;
  wxBitmapButton* cancelButton;
  wxStaticText* cancelLabel;
  WXUtils::WXPushButtonController nextButtonController;
  WXUtils::WXPushButtonController previousButtonController;
  WXUtils::WXPushButtonController cancelButtonController;
  WizardController* controller;
  wxWindow* page;
  int32_t pageIndex;
  bool lastPage;
  bool pagePending;
  // Next was pressed while the page's input was checked: it goes on once
  // the verdict has come.
  bool nextWanted;
};
