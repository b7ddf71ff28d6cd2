#pragma once

#include <wx/dialog.h>

#include "PushButtonController.h"

class wxBitmapButton;
class wxGenericStaticText;
class wxHtmlWindow;
class wxIdleEvent;
class wxMouseEvent;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;

// The modal About dialog: an icon beside seven lines of text, the licence
// agreement below them, a logo and a Close button. Every text comes from the
// translations and every picture from the customisation data. A click on the
// web or e-mail line, or Enter or Space while it has the keyboard, opens the
// address the translations give for it.
class WindowAbout : public wxDialog {
 public:
  WindowAbout();
  WindowAbout(wxWindow* parent, wxWindowID id, const wxString& caption,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(450, 420),
              long style = wxCAPTION | wxTAB_TRAVERSAL);
  ~WindowAbout() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  void OnIdle(wxIdleEvent& event);
  void OnButtonCloseClick(wxCommandEvent& event);
  void OnLinkLeftDown(wxMouseEvent& event);
  void OnLinkEnterWindow(wxMouseEvent& event);
  void OnLinkLeaveWindow(wxMouseEvent& event);

  // The licence as the customisation data carries it: UTF-8, or Latin-1
  // when the bytes are no valid UTF-8 (the C locale would empty it).
  static wxString decodeLicence(const std::string& bytes);

 private:
  void Init();
  void CreateControls();
  void applySkin();
  // The link line under the event, or null.
  wxWindow* linkOf(const wxMouseEvent& event) const;
  // Opens the address of the web or e-mail line.
  void openLink(wxWindow* link);

  wxStaticBitmap* iconBitmap;
  wxStaticText* headerLabel;
  wxStaticText* titleLabel;
  wxStaticText* buildLabel;
  wxStaticText* companyLabel;
  wxStaticText* addressLabel;
  // The link lines are generic labels: the native one gets no enter and
  // leave events on GTK, so it could not show the hover underline.
  wxGenericStaticText* webLabel;
  wxGenericStaticText* emailLabel;
  wxPanel* agreementPanel;
  wxStaticBitmap* logoBitmap;
  wxBitmapButton* closeButton;
  wxStaticText* closeLabel;
  wxHtmlWindow* agreementView;
  WXUtils::WXPushButtonController closeButtonController;

  wxDECLARE_DYNAMIC_CLASS(WindowAbout);
  wxDECLARE_EVENT_TABLE();
};
