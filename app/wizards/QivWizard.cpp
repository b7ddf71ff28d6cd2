/*
 * Runs a modal wizard that shows one page at a time, made by a WizardController, with skinned
 * Previous, Next and Cancel buttons below it. run() binds the controller, attaches the buttons and
 * sets pagePending before the modal loop; OnIdle then builds the page through showCurrentPage,
 * which first closes the old page. The button handlers only move the controller and set
 * pagePending, so every page swap happens on a later idle. Next on the last page ends the loop
 * with wxOK, and run() then closes the page and calls finish or cancel. nextWanted holds back a
 * Next press while the page is still checking its input.
 */
#include "QivWizard.h"

#include <wx/bmpbuttn.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "Group.h"
#include "Keyboard.h"
#include "QivWizardPage.h"
#include "WXLoaders.h"
#include "WizardController.h"

wxIMPLEMENT_DYNAMIC_CLASS(QivWizard, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(QivWizard, wxDialog)
  EVT_SIZE(QivWizard::OnSize)
  EVT_IDLE(QivWizard::OnIdle)
  EVT_BUTTON(10205, QivWizard::OnButtonpreviousClick)
  EVT_BUTTON(10207, QivWizard::OnButtonnextClick)
  EVT_BUTTON(10209, QivWizard::OnButtoncancelClick)
wxEND_EVENT_TABLE();
// clang-format on

namespace {

const OEM::Group& skinGroup(const std::string& path) {
  return *theController->getOEM()->getGroup(path);
}

// The first control inside the window, depth first, that the keyboard
// reaches; null when none does.
wxWindow* firstControl(wxWindow* window) {
  // Hidden or disabled children are skipped with everything inside them. A child with children is
  // searched, never taken itself, so a panel never takes the focus in place of its controls.
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsShown() || !child->IsEnabled()) continue;
    if (child->GetChildren().empty()) {
      if (child->AcceptsFocusFromKeyboard()) return child;
    } else if (wxWindow* control = firstControl(child)) {
      return control;
    }
  }
  return nullptr;
}

}  // namespace

QivWizard::QivWizard(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                     const wxSize& size, long style) {
  // Init comes first so that controller, page and the flags have known values before Create builds
  // the controls.
  Init();
  Create(parent, id, caption, pos, size, style);
}

QivWizard::~QivWizard() = default;

void QivWizard::Init() {
  rootPanel = nullptr;
  topPanel = nullptr;
  logo = nullptr;
  pageArea = nullptr;
  pageSizer = nullptr;
  buttonBar = nullptr;
  previousPanel = nullptr;
  previousButton = nullptr;
  previousLabel = nullptr;
  nextPanel = nullptr;
  nextButton = nullptr;
  nextLabel = nullptr;
  cancelPanel = nullptr;
  cancelButton = nullptr;
  cancelLabel = nullptr;
  controller = nullptr;
  page = nullptr;
  pagePending = false;
  nextWanted = false;
  lastPage = false;
  // -1 means no page yet; closePage returns early while page is null, so -1 never reaches the
  // controller.
  pageIndex = -1;
}

bool QivWizard::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style) {
  // Set before wxDialog::Create, so the wizard's command events stop at this dialog and never
  // reach the parent.
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  theController->giveProgramIcon(*this);
  // Escape is Cancel.
  SetEscapeId(10209);
  CreateControls();
  Centre(wxBOTH);
  return true;
}

void QivWizard::CreateControls() {
  const long panelStyle = wxTAB_TRAVERSAL | wxBORDER_NONE;
  auto newPanel = [panelStyle](wxWindow* parent, wxWindowID id) {
    return new wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, panelStyle, "panel");
  };

  wxBoxSizer* dialogSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(dialogSizer);
  rootPanel = newPanel(this, 10210);
  dialogSizer->Add(rootPanel, 1, wxEXPAND, 5);

  wxBoxSizer* rootSizer = new wxBoxSizer(wxVERTICAL);
  rootPanel->SetSizer(rootSizer);
  topPanel = newPanel(rootPanel, 10201);
  rootSizer->Add(topPanel, 1, wxEXPAND, 5);

  wxBoxSizer* topSizer = new wxBoxSizer(wxHORIZONTAL);
  topPanel->SetSizer(topSizer);
  logo = new wxStaticBitmap(topPanel, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                            0, "staticBitmap");
  topSizer->Add(logo, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  pageArea = newPanel(topPanel, 10202);
  pageArea->SetBackgroundColour(wxColour(247, 147, 98, 255));
  topSizer->Add(pageArea, 1, wxEXPAND, 0);
  pageSizer = new wxBoxSizer(wxVERTICAL);
  pageArea->SetSizer(pageSizer);

  buttonBar = newPanel(rootPanel, 10203);
  rootSizer->Add(buttonBar, 0, wxEXPAND, 5);
  wxBoxSizer* barSizer = new wxBoxSizer(wxHORIZONTAL);
  buttonBar->SetSizer(barSizer);
  // A stretching spacer placed before the three button panels pushes them to the right end of the
  // bar.
  barSizer->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  // A skinned button: a panel holding the bitmap button above its label.
  auto addButton = [&](wxWindowID panelId, const char* text, wxPanel*& panel,
                       wxBitmapButton*& button, wxStaticText*& label) {
    panel = newPanel(buttonBar, panelId);
    barSizer->Add(panel, 0, wxALIGN_CENTER_VERTICAL, 5);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(sizer);
    // The button's id is its panel's plus 1: 10205, 10207 and 10209, the ids the event table
    // binds.
    button = new wxBitmapButton(panel, panelId + 1, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                wxBORDER_NONE, wxDefaultValidator, "button");
    sizer->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    label = new wxStaticText(panel, wxID_STATIC, wxGetTranslation(text), wxDefaultPosition,
                             wxDefaultSize, 0, "staticText");
    sizer->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  };
  addButton(10204, "prev", previousPanel, previousButton, previousLabel);
  addButton(10206, "next", nextPanel, nextButton, nextLabel);
  addButton(10208, "cancel", cancelPanel, cancelButton, cancelLabel);
}

void QivWizard::open(wxWindow* parent, WizardController& controller) {
  QivWizard wizard(parent, 10200, wxGetTranslation("QivWizard"), wxDefaultPosition,
                   wxSize(600, 400), wxCAPTION | wxTAB_TRAVERSAL);
  // The dialog lives on the stack; run returns only after the modal loop has ended, and the dialog
  // is destroyed here.
  wizard.run(&controller);
}

void QivWizard::run(WizardController* wizardController) {
  controller = wizardController;
  // The controller is set before attachButtons, because onTranslationsChanged reads its name and
  // page title.
  controller->reset();
  attachButtons();
  // No page exists yet; the first idle event of the modal loop creates it.
  pagePending = true;
  // Rescans would re-point the device models the wizard's operations and
  // pages name; the controller holds them back until the wizard has ended.
  theController->enterWizard();
  const int result = WXUtils::showModal(*this);
  // The last page is closed first, so the controller receives pageClosing before finish or cancel.
  closePage();
  if (result == wxOK) {
    controller->finish();
  } else {
    controller->cancel();
  }
  theController->leaveWizard();
}

void QivWizard::closePage() {
  if (page == nullptr) return;
  // The controller is told while the page still exists; the page is detached before it is deleted
  // so the sizer never holds it afterwards.
  controller->pageClosing(pageIndex);
  pageSizer->Detach(page);
  delete page;
  page = nullptr;
}

void QivWizard::showCurrentPage() {
  pagePending = false;
  // A Next wished on the old page must not carry over to the new one.
  nextWanted = false;
  // Freeze and Thaw keep the page area from drawing between the removal of one page and the layout
  // of the next.
  pageArea->Freeze();
  closePage();
  pageIndex = controller->getCurrentPage();
  page = controller->createPage(pageIndex, pageArea);
  // createPage may give null; then no page is shown, and focusPage falls back to Next or Cancel.
  if (page != nullptr) {
    controller->pageOpened(pageIndex);
    pageSizer->Add(page, 1, wxEXPAND, 0);
    // Sized to the area at once, as OnSize does on every later resize.
    page->SetSize(pageArea->GetSize());
    page->Show();
  }
  pageArea->Thaw();
  previousButton->Enable(!controller->isFirstPage());
  SetTitle(controller->getPageTitle());
  // The buttons keep the keyboard from page to page (Next pressed again goes
  // on); anywhere else (the page area at the start, a page that went, a
  // button turned off) no focus would show.
  wxWindow* focused = FindFocus();
  const bool onButton = (focused == previousButton || focused == nextButton || focused == cancelButton) &&
                        focused->IsEnabled();
  if (!onButton) focusPage();
}

void QivWizard::focusPage() {
  wxWindow* control = page != nullptr ? firstControl(page) : nullptr;
  // Without a control on the page, Next takes the focus when enabled, otherwise Cancel.
  if (control == nullptr) control = nextButton->IsEnabled() ? nextButton : cancelButton;
  control->SetFocus();
}

void QivWizard::updateNextButton() {
  nextButtonController.loadFromOEM(
      skinGroup(lastPage ? "UI/Graphics/Wizard/ButtonFinish" : "UI/Graphics/Wizard/ButtonNext"));
  nextLabel->SetLabel(translateWizardText(lastPage ? "Wizard.ButtonFinish" : "Wizard.ButtonNext"));
}

void QivWizard::attachButtons() {
  nextButtonController.setWindow(nextButton);
  previousButtonController.setWindow(previousButton);
  cancelButtonController.setWindow(cancelButton);
  onTranslationsChanged();
}

void QivWizard::onOEMChanged() {
  updateNextButton();
  previousButtonController.loadFromOEM(skinGroup("UI/Graphics/Wizard/ButtonPrevious"));
  cancelButtonController.loadFromOEM(skinGroup("UI/Graphics/Wizard/ButtonCancel"));
  if (controller != nullptr) {
    // The logo's path comes from the controller's name: a controller named X gives
    // "UI/Graphics/X/Logo".
    const std::string logoPath = "UI/Graphics/" + controller->getName() + "/Logo";
    logo->SetBitmap(WXUtils::loadBitmap(*theController->getOEM()->getValue(logoPath)));
  }
  theController->applyStyle(rootPanel, "Wizard");
  theController->applyStyle(pageArea, "Wizard");
  for (wxPanel* panel : {buttonBar, nextPanel, previousPanel, cancelPanel}) {
    theController->applyStyle(panel, "WizardButtons");
  }
  Layout();
}

void QivWizard::onTranslationsChanged() {
  // The skin includes the Next button's text, which depends on the page.
  onOEMChanged();
  previousLabel->SetLabel(translateWizardText("Wizard.ButtonPrevious"));
  cancelLabel->SetLabel(translateWizardText("Wizard.ButtonCancel"));
  if (controller != nullptr) SetTitle(controller->getPageTitle());
  Layout();
}

void QivWizard::OnIdle(wxIdleEvent& event) {
  // Skipped first, so the toolkit's other idle handlers still run whatever this one does.
  event.Skip();
  if (controller == nullptr) return;
  if (pagePending) showCurrentPage();
  // lastPage mirrors the controller, so the Finish or Next skin reloads only when the page's
  // position changes.
  if (controller->isLastPage() != lastPage) {
    lastPage = controller->isLastPage();
    updateNextButton();
    buttonBar->Layout();
  }
  // Typed input may make the page ready: Next takes it first.
  auto* current = dynamic_cast<QivWizardPage*>(page);
  // The deferred Next waits for the page's input check to end; a refused input cancels it, and an
  // accepted one goes on.
  if (nextWanted && !pagePending && current != nullptr && !current->isCheckingInput()) {
    nextWanted = false;
    if (!current->wasInputRefused()) goNext();
  }
  // Pending input keeps Next enabled, since goNext hands it to the page before asking the
  // controller.
  const bool canGoNext = controller->canGoNext() || (current != nullptr && current->hasPendingInput());
  if (canGoNext != nextButton->IsEnabled()) {
    const bool hadKeyboard = FindFocus() == nextButton;
    nextButton->Enable(canGoNext);
    // A button turned off under the keyboard would hide the focus, so the page takes it.
    if (hadKeyboard && !canGoNext) focusPage();
  }
}

void QivWizard::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (page != nullptr) page->SetSize(pageArea->GetSize());
}

void QivWizard::OnButtonpreviousClick(wxCommandEvent& event) {
  event.Skip();
  // Ignored before the first page exists, while a swap is pending, or on the first page.
  if (controller == nullptr || page == nullptr || pagePending || controller->isFirstPage()) return;
  controller->previousPage();
  pagePending = true;
}

void QivWizard::OnButtonnextClick(wxCommandEvent& event) {
  event.Skip();
  if (controller == nullptr || page == nullptr) return;
  // The button follows the controller only on idle, and a second click before
  // the page has changed would skip a page whose own check (an image path,
  // say) was never made: both are refused here.
  if (pagePending) return;
  goNext();
}

void QivWizard::goNext() {
  auto* current = dynamic_cast<QivWizardPage*>(page);
  // takePendingInput may itself begin a check; then isCheckingInput turns true and OnIdle retries
  // this call once the check ends. Refused input without a check clears nextWanted.
  if (current != nullptr && (current->isCheckingInput() || !current->takePendingInput())) {
    nextWanted = current->isCheckingInput();
    return;
  }
  nextWanted = false;
  if (!controller->canGoNext()) return;
  // On the last page Next ends the loop; run then calls finish, not nextPage.
  if (controller->isLastPage()) {
    EndModal(wxOK);
    return;
  }
  controller->nextPage();
  pagePending = true;
}

void QivWizard::OnButtoncancelClick(wxCommandEvent& event) {
  event.Skip();
  // Ends the loop with wxCANCEL, so run calls controller->cancel after the page is closed.
  EndModal(wxCANCEL);
}
