#pragma once

#include <wx/dialog.h>
#include <wx/scrolwin.h>

#include <map>

class wxBoxSizer;
class wxPanel;
class wxStaticText;

// The application's own modal message box: a caption, a centred message
// (wrapped beyond 600 pixels, a word wider than that too) and a
// right-aligned row of skinned text buttons chosen by the toolkit's
// message-box flags. A message taller than its screen's work area scrolls,
// but for its last paragraph, the question it asks, which stays in view
// below it with the buttons. It answers the flag of the button pressed; the
// close box and Escape end it with wxID_CANCEL, which matches no flag.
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
  // Sets the label to the text wrapped so that it is no wider than the
  // wrapping width as the toolkit draws it.
  static void setWrapped(wxStaticText* label, const wxString& text);
  // The height the window's client area may take on its screen: the work
  // area less the window's frame.
  int roomOnScreen() const;

  // Button window id → the flag it stands for.
  std::map<int, int> FButtonMap;
  // The message, or all of it but its last paragraph when it scrolls.
  wxStaticText* FTextMessage;
  wxScrolledWindow* FScrolledMessage;
  // The last paragraph of a message that scrolls; hidden otherwise.
  wxStaticText* FTextQuestion;
  wxBoxSizer* FSizerButtons;
  wxPanel* FPanelMain;
  wxPanel* FPanelButtons;
};
