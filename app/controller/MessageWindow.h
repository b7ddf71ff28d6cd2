#pragma once

#include <wx/dialog.h>

#include <map>

class wxBoxSizer;
class wxPanel;
class wxStaticText;

// The application's own modal message box: a caption, a centred message
// (wrapped beyond 600 pixels) and a right-aligned row of skinned text buttons
// chosen by the toolkit's message-box flags. It answers the flag of the button
// pressed; the close box and Escape end it with wxID_CANCEL, which matches no
// flag.
// One window per message: QivController::messageBox makes, shows and deletes it.
class MessageWindow : public wxDialog {
  wxDECLARE_DYNAMIC_CLASS(MessageWindow);
  wxDECLARE_EVENT_TABLE();

 public:
  MessageWindow();
  MessageWindow(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                const wxSize& size, long style);
  ~MessageWindow() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);
  void Init();
  void CreateControls();

  // Adds the buttons of style (always in the order Yes, No, Ok, Cancel),
  // shows the window modally and answers the pressed button's flag
  // (wxYES, wxNO, wxOK, wxCANCEL) or wxID_CANCEL for the close box.
  int showMessage(const wxString& message, const wxString& caption, long style);

  void OnCreate(wxWindowCreateEvent& event);
  void OnButtonClick(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);

 private:
  // Button window id → the flag it stands for.
  std::map<int, int> FButtonMap;
  wxStaticText* FTextMessage;
  wxBoxSizer* FSizerButtons;
  wxPanel* FPanelMain;
  wxPanel* FPanelButtons;
};
