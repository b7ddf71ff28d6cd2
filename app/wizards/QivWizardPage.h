#pragma once

#include <wx/panel.h>
#include <wx/string.h>

#include "VariableSet.h"

// The translation of a wizard text through the application's controller.
wxString translateWizardText(const char* id,
                             const Translation::VariableSet& vars = Translation::VariableSet());

class wxBoxSizer;
class wxSizeEvent;
class wxStaticText;

// The base of the wizard's page panels. Every page has the same frame: an
// outer panel filling the page and, inside it from top to bottom, a header
// label, an inner panel with the page's own controls and a footer label that
// is wrapped to the outer panel's width minus 20 pixels whenever its text is
// set and whenever the outer panel changes size.
class QivWizardPage : public wxPanel {
  wxDECLARE_DYNAMIC_CLASS(QivWizardPage);

 public:
  QivWizardPage() { Init(); }
  QivWizardPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                long style);

  void Init();
  bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
  void CreateControls();

  void setHeader(const wxString& text);
  // Stores the text and wraps it to the outer panel's width.
  void setFooter(const wxString& text);

  // What the user typed on the page and has not confirmed yet: the wizard
  // takes it before Next leaves the page, and keeps Next on meanwhile. A
  // false take (the reason told) keeps the wizard on the page.
  virtual bool hasPendingInput() const { return false; }
  virtual bool takePendingInput() { return true; }
  // Input checked off the window's thread, where the check may wait (an
  // image path): whether a check is out, and whether the last input chosen
  // was refused. The wizard's Next waits for the verdict, and goes on only
  // when it took the input.
  virtual bool isCheckingInput() const { return false; }
  virtual bool wasInputRefused() const { return false; }
  // The same input as text, and that text given back to a page built anew
  // for the same operation: Back leaves it neither taken nor checked, and
  // the page shows it again as typed, for Next to take.
  virtual wxString getPendingInput() const { return wxString(); }
  virtual void restorePendingInput(const wxString&) {}

  wxPanel* getOuterPanel() const { return outerPanel; }
  wxPanel* getInnerPanel() const { return innerPanel; }
  wxStaticText* getHeaderLabel() const { return headerLabel; }
  wxStaticText* getFooterLabel() const { return footerLabel; }
  const wxString& getFooterText() const { return footerText; }

 protected:
  // Builds the frame; returns the inner panel's horizontal sizer, which
  // already holds a 5 x 5 spacer, for the page's own controls. The header and
  // footer start with the placeholder texts given.
  wxBoxSizer* createFrame(wxWindowID outerId, wxWindowID innerId, const wxString& headerText,
                          const wxString& footerText, const wxSize& innerSize = wxDefaultSize);
  // The style "Wizard" on the outer, then the inner panel.
  void applyFrameStyle();

  void OnPanelSize(wxSizeEvent& event);

  wxPanel* outerPanel;
  wxStaticText* headerLabel;
  wxPanel* innerPanel;
  wxStaticText* footerLabel;
  wxString footerText;
};
