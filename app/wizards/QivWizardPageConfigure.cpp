/*
 * Builds the configure pages for pattern operations: QivWizardPageConfigurePattern makes a frame
 * with a blocks per operation row, and the diagnostic and benchmark pages reuse it, the benchmark
 * page adding three slider rows through addRow. Create builds the controls before any operation
 * exists. setOperation then binds one OperationPatternIO, fills the blocks choice, calls the
 * virtual showValues to load the page's further controls and rebuilds header, footer and labels.
 * Each handler writes its control's value into the bound operation and calls updateTexts, so the
 * texts follow every change, and each handler returns early while no operation is bound.
 */
#include "QivWizardPageConfigure.h"

#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "Group.h"
#include "Keyboard.h"
#include "OperationPatternIO.h"
#include "PushButtonController.h"
#include "QivController.h"
#include "QivDevice.h"

// Leaves every pointer null, so handlers that fire before setOperation, and updateTexts, can tell
// that nothing is bound yet.
void QivWizardPageConfigurePattern::Init() {
  QivWizardPage::Init();
  blocksLabel = nullptr;
  blocksChoice = nullptr;
  operation = nullptr;
  device = nullptr;
}

wxBoxSizer* QivWizardPageConfigurePattern::createPatternControls(wxWindowID outerId,
                                                                 wxWindowID innerId,
                                                                 wxWindowID choiceId,
                                                                 const wxString& headerText,
                                                                 const wxString& footerText) {
  // The rows sizer takes the inner sizer's spare space (proportion 1 with wxEXPAND), and every
  // control below is a child of the inner panel.
  wxBoxSizer* innerSizer = createFrame(outerId, innerId, headerText, footerText);
  wxBoxSizer* rows = new wxBoxSizer(wxVERTICAL);
  innerSizer->Add(rows, 1, wxEXPAND, 5);
  // The choice is made before its row because addRow places an existing control; it stays empty
  // until setOperation fills it.
  blocksChoice = new wxChoice(innerPanel, choiceId, wxDefaultPosition, wxSize(100, -1));
  blocksLabel = addRow(rows, "LabelBlocksPrefix", blocksChoice);
  // Binding with choiceId limits this handler to events from this one choice.
  blocksChoice->Bind(wxEVT_CHOICE, &QivWizardPageConfigurePattern::OnChoiceBlocksSelected, this,
                     choiceId);
  return rows;
}

wxStaticText* QivWizardPageConfigurePattern::addRow(wxBoxSizer* rows, const char* placeholder,
                                                    wxWindow* control) {
  wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
  rows->Add(row, 0, wxEXPAND, 5);
  // The placeholder text is only shown until updateTexts sets the translated label.
  wxStaticText* label = new wxStaticText(innerPanel, wxID_STATIC, wxGetTranslation(placeholder),
                                         wxDefaultPosition, wxDefaultSize, 0, "staticText");
  // The label takes the row's spare width (proportion 1), so the control keeps its own size at the
  // row's end.
  row->Add(label, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  row->Add(control, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  return label;
}

void QivWizardPageConfigurePattern::setOperation(OperationPatternIO* boundOperation) {
  operation = boundOperation;
  // findDevice may answer null; updateTexts then returns at once and the texts stay as they were.
  device = theController->findDevice(operation->getDeviceID());

  static const unsigned kChoices[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};
  const unsigned blocks = operation->getBlocksPerOperation();
  // Cleared first, so binding a second operation does not add to the first one's items.
  blocksChoice->Clear();
  bool listed = false;
  // Walking the rising list puts the operation's value just before the first larger entry, or adds
  // nothing when it equals an entry. For 48 the items run 32, 48, 64; for 16 only one 16 appears,
  // since listed turns true at that entry; for 2048 no entry is larger and the check after the
  // loop appends it last.
  for (unsigned each : kChoices) {
    // A value from elsewhere (an older default, say) joins the list in its
    // place: showing "32" for it would show one value and run another.
    if (!listed && blocks < each) {
      blocksChoice->Append(wxString::Format("%u", blocks));
      listed = true;
    }
    blocksChoice->Append(wxString::Format("%u", each));
    listed = listed || blocks == each;
  }
  if (!listed) blocksChoice->Append(wxString::Format("%u", blocks));
  // Selects by text, which is always present now, since the value was either listed or added.
  blocksChoice->SetStringSelection(wxString::Format("%u", blocks));

  // showValues is virtual: the diagnostic page keeps the empty default, while the benchmark page
  // loads its sliders from the operation bound above.
  showValues();
  updateTexts();
}

void QivWizardPageConfigurePattern::updateTexts() {
  if (device == nullptr || operation == nullptr) return;
  Translation::VariableSet vars;
  // Device variables go in first, then the operation's properties.
  device->getInfo(vars);
  operation->getProperties(vars);
  setHeader(translateWizardText("OperationPage.WizardHeader", vars));
  // The footer is translated with the other texts but only set after the labels have changed, so
  // it is wrapped in the layout the new texts make.
  const wxString footer = translateWizardText("OperationPage.WizardFooter", vars);
  blocksLabel->SetLabel(translateWizardText("OperationPage.LabelBlocksPrefix", vars));
  translateLabels(vars);
  setFooter(footer);
}

void QivWizardPageConfigurePattern::OnChoiceBlocksSelected(wxCommandEvent& event) {
  // Skip comes first, so the event still goes on to other handlers when the checks below return
  // early.
  event.Skip();
  unsigned long blocks = 0;
  // ToULong fails on text that is no number, and 0 is refused, so no zero reaches the operation
  // from here; a 0 that setOperation put in the list is shown but never stored.
  if (operation == nullptr || !blocksChoice->GetStringSelection().ToULong(&blocks) || blocks == 0) {
    return;
  }
  operation->setBlocksPerOperation(static_cast<uint32_t>(blocks));
  updateTexts();
}

wxIMPLEMENT_DYNAMIC_CLASS(QivWizardPageConfigureDiagnostic, QivWizardPage);

QivWizardPageConfigureDiagnostic::QivWizardPageConfigureDiagnostic(wxWindow* parent, wxWindowID id,
                                                                   const wxPoint& pos,
                                                                   const wxSize& size, long style) {
  // Init runs before Create, so the control pointers are null while Create fills them.
  Init();
  Create(parent, id, pos, size, style);
}

bool QivWizardPageConfigureDiagnostic::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                              const wxSize& size, long style) {
  QivWizardPage::Create(parent, id, pos, size, style);
  CreateControls();
  applyFrameStyle();
  return true;
}

void QivWizardPageConfigureDiagnostic::CreateControls() {
  // Header and footer get placeholder texts here, which updateTexts replaces once setOperation
  // binds an operation whose device is found. The rows sizer is not kept because this page has
  // only the blocks row.
  createPatternControls(10503, 10501, 10502, wxGetTranslation("Static text"),
                        wxGetTranslation("Static text"));
}

wxIMPLEMENT_DYNAMIC_CLASS(QivWizardPageConfigureBenchmark, QivWizardPage);

QivWizardPageConfigureBenchmark::QivWizardPageConfigureBenchmark(wxWindow* parent, wxWindowID id,
                                                                 const wxPoint& pos,
                                                                 const wxSize& size, long style) {
  Init();
  Create(parent, id, pos, size, style);
}

void QivWizardPageConfigureBenchmark::Init() {
  // The base Init runs first, so the blocks pointers, operation and device are null as well.
  QivWizardPageConfigurePattern::Init();
  maxTimeLabel = nullptr;
  maxTimeSlider = nullptr;
  maxDataLabel = nullptr;
  maxDataSlider = nullptr;
  startPosLabel = nullptr;
  startPosSlider = nullptr;
}

bool QivWizardPageConfigureBenchmark::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                             const wxSize& size, long style) {
  QivWizardPage::Create(parent, id, pos, size, style);
  CreateControls();
  applyFrameStyle();
  return true;
}

void QivWizardPageConfigureBenchmark::CreateControls() {
  wxBoxSizer* rows = createPatternControls(10606, 10601, 10602, wxGetTranslation("LabelHeader"),
                                           wxGetTranslation("LabelFooter"));
  // The toolkit marks a slider with the keyboard barely at all: it gets the
  // ring the wizard's buttons show.
  const wxColour focus = WXUtils::WXPushButtonController::focusColour(
      *theController->getOEM()->getGroup("UI/Graphics/Wizard/ButtonNext"));
  // label is a reference to one of the label members, so addRow's answer is stored straight into
  // it; rows, focus and this are captured by reference.
  auto addSlider = [&](wxWindowID id, int value, int low, int high, const char* placeholder,
                       wxStaticText*& label,
                       void (QivWizardPageConfigureBenchmark::*handler)(wxCommandEvent&)) {
    wxSlider* slider = new wxSlider(innerPanel, id, value, low, high, wxDefaultPosition,
                                    wxSize(100, -1), wxSL_HORIZONTAL);
    label = addRow(rows, placeholder, slider);
    slider->Bind(wxEVT_SLIDER, handler, this, id);
    WXUtils::showFocusRing(slider, focus);
    return slider;
  };
  // Starting values and ranges: time 30 in 1..120, data 200 in 1..5000, start position 50 in
  // 0..99. showValues overwrites these values once an operation is bound.
  maxTimeSlider = addSlider(10603, 30, 1, 120, "LabelMaxTimePrefix", maxTimeLabel,
                            &QivWizardPageConfigureBenchmark::OnSliderMaxTimeUpdated);
  maxDataSlider = addSlider(10604, 200, 1, 5000, "LabelMaxDataPrefix", maxDataLabel,
                            &QivWizardPageConfigureBenchmark::OnSliderMaxDataUpdated);
  startPosSlider = addSlider(10605, 50, 0, 99, "LabelStartPosPrefix", startPosLabel,
                             &QivWizardPageConfigureBenchmark::OnSliderStartPosUpdated);
}

void QivWizardPageConfigureBenchmark::showValues() {
  // Needs a bound operation; setOperation is the only caller shown, and it calls this after
  // binding.
  maxDataSlider->SetValue(operation->getMaxMB());
  maxTimeSlider->SetValue(operation->getMaxTime());
  startPosSlider->SetValue(operation->getStartPositionPercent());
}

void QivWizardPageConfigureBenchmark::translateLabels(const Translation::VariableSet& vars) {
  // Called from updateTexts, so these labels use the same device and operation variables as the
  // header.
  maxTimeLabel->SetLabel(translateWizardText("OperationPage.LabelMaxTimePrefix", vars));
  maxDataLabel->SetLabel(translateWizardText("OperationPage.LabelMaxDataPrefix", vars));
  startPosLabel->SetLabel(translateWizardText("OperationPage.LabelStartPosPrefix", vars));
}

void QivWizardPageConfigureBenchmark::OnSliderMaxTimeUpdated(wxCommandEvent& event) {
  // wxEVT_SLIDER arrives for each change while the thumb is dragged, so the operation and the
  // texts follow the drag.
  event.Skip();
  if (operation == nullptr) return;
  operation->setMaxTime(maxTimeSlider->GetValue());
  updateTexts();
}

void QivWizardPageConfigureBenchmark::OnSliderMaxDataUpdated(wxCommandEvent& event) {
  event.Skip();
  if (operation == nullptr) return;
  operation->setMaxMB(maxDataSlider->GetValue());
  updateTexts();
}

void QivWizardPageConfigureBenchmark::OnSliderStartPosUpdated(wxCommandEvent& event) {
  event.Skip();
  if (operation == nullptr) return;
  operation->setStartPositionPercent(startPosSlider->GetValue());
  updateTexts();
}
