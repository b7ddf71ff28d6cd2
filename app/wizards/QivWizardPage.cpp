/*
 * Gives every wizard page the same frame and keeps its footer wrapped. Create makes the panel and
 * only sets its background colour. A derived page then calls createFrame to build the outer panel,
 * header, inner panel and footer, adds its own controls to the returned sizer, and calls
 * applyFrameStyle, which uses both panels and so needs createFrame first. A resize of the outer
 * panel calls setFooter again with the stored text, so the footer is rewrapped to the new width.
 */
#include "QivWizardPage.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "Layout.h"
#include "QivController.h"

wxString translateWizardText(const char* id, const Translation::VariableSet& vars) {
  return wxString(theController->translateW(id, vars));
}

wxIMPLEMENT_DYNAMIC_CLASS(QivWizardPage, wxPanel);

QivWizardPage::QivWizardPage(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size, long style) {
  Init();
  Create(parent, id, pos, size, style);
}

void QivWizardPage::Init() {
  outerPanel = nullptr;
  headerLabel = nullptr;
  innerPanel = nullptr;
  footerLabel = nullptr;
  footerText.clear();
}

bool QivWizardPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                           long style) {
  wxPanel::Create(parent, id, pos, size, style, "panel");
  // Qualified and not virtual: derived pages hide CreateControls and run their own after this
  // Create returns.
  QivWizardPage::CreateControls();
  return true;
}

void QivWizardPage::CreateControls() { SetBackgroundColour(wxColour(190, 186, 109, 255)); }

wxBoxSizer* QivWizardPage::createFrame(wxWindowID outerId, wxWindowID innerId,
                                       const wxString& headerText,
                                       const wxString& footerPlaceholder, const wxSize& innerSize) {
  const long panelStyle = wxTAB_TRAVERSAL | wxBORDER_NONE;
  wxBoxSizer* pageSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(pageSizer);
  outerPanel = new wxPanel(this, outerId, wxDefaultPosition, wxDefaultSize, panelStyle, "panel");
  pageSizer->Add(outerPanel, 1, wxEXPAND, 5);

  wxBoxSizer* outerSizer = new wxBoxSizer(wxVERTICAL);
  outerPanel->SetSizer(outerSizer);
  headerLabel = new wxStaticText(outerPanel, wxID_STATIC, headerText, wxDefaultPosition,
                                 wxDefaultSize, 0, "staticText");
  outerSizer->Add(headerLabel, 0, wxEXPAND | wxALL, 5);
  innerPanel = new wxPanel(outerPanel, innerId, wxDefaultPosition, innerSize, panelStyle, "panel");
  outerSizer->Add(innerPanel, 1, wxEXPAND, 5);
  footerLabel = new wxStaticText(outerPanel, wxID_STATIC, footerPlaceholder, wxDefaultPosition,
                                 wxDefaultSize, 0, "staticText");
  outerSizer->Add(footerLabel, 0, wxEXPAND | wxALL, 5);
  // The label's text is changed by wrapping, so the unwrapped text is kept here and every rewrap
  // starts from it.
  footerText = footerPlaceholder;

  wxBoxSizer* innerSizer = new wxBoxSizer(wxHORIZONTAL);
  innerPanel->SetSizer(innerSizer);
  // A leading spacer, so the page's first control sits 5 pixels in, plus its 5-pixel border.
  innerSizer->Add(5, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  // A resize of the outer panel rewraps the footer through OnPanelSize.
  outerPanel->Bind(wxEVT_SIZE, &QivWizardPage::OnPanelSize, this, outerId);
  return innerSizer;
}

void QivWizardPage::applyFrameStyle() {
  theController->applyStyle(outerPanel, "Wizard");
  theController->applyStyle(innerPanel, "Wizard");
}

void QivWizardPage::setHeader(const wxString& text) {
  // Headers name the device by its label, which users chose: an "&" is shown.
  if (headerLabel != nullptr) headerLabel->SetLabelText(text);
}

void QivWizardPage::setFooter(const wxString& text) {
  footerText = text;
  // Before createFrame the text is only stored, and createFrame then overwrites it with the
  // placeholder.
  if (footerLabel == nullptr) return;
  // The stored text is wrapped afresh each time, so a wider page unwraps it.
  WXUtils::wrapLabel(footerLabel, footerText, outerPanel->GetSize().GetWidth() - 20);
  // Wrapping can change the footer's line count and height. An outer panel 400 pixels wide wraps
  // at 380.
  outerPanel->Layout();
}

void QivWizardPage::OnPanelSize(wxSizeEvent& event) {
  // Skipped so the default size handling, including sizer layout, still runs.
  event.Skip();
  setFooter(footerText);
}
