#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

#include "PushButtonController.h"
#include "QivController.h"

namespace Translation {
struct TranslationInfo;
}

class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxCloseEvent;
class wxInitDialogEvent;
class wxKeyEvent;
class wxPanel;
class wxStaticText;
class wxTextCtrl;

// The modal options dialog. The language and the two device-list switches
// take effect (and are stored) the moment they change, so every open window
// follows at once; Cancel puts back what was in force when the dialog was
// shown. The debug-log settings are applied only by OK.
class QivOptions : public wxDialog, public QivControllerEventHandler {
 public:
  QivOptions();
  QivOptions(wxWindow* parent, wxWindowID id, const wxString& title,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
             long style = wxCAPTION | wxTAB_TRAVERSAL);
  ~QivOptions() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);

  // Fills the controls from the settings in force and applies skin and
  // texts; runs when the dialog is shown.
  void initControls();

  // "[id] English (Country) / Local (Land)"; the parenthesised parts only
  // when the country names are not empty.
  static std::wstring getLanguageLabel(const Translation::TranslationInfo& info);

  void onTimer() override {}
  void onOEMChanged() override;
  void onTranslationsChanged() override;
  void onConfigurationChanged() override {}
  void onMessage(const std::string&) override {}
  void onDevicesChanged() override {}

  void OnInitDialog(wxInitDialogEvent& event);
  void OnChoicelanguageSelected(wxCommandEvent& event);
  void OnCheckshowphysicalClick(wxCommandEvent& event);
  void OnCheckshowlogicalClick(wxCommandEvent& event);
  void OnCheckdebuglogClick(wxCommandEvent& event);
  void OnButtondebuglogfileClick(wxCommandEvent& event);
  void OnButtonokClick(wxCommandEvent& event);
  void OnButtoncancelClick(wxCommandEvent& event);
  // Closing through the window manager (the dialog offers no close box)
  // counts as Cancel, so the settings changed at once are put back.
  void OnCloseWindow(wxCloseEvent& event);
  // Enter is OK, OK being the default button, unless a button has the
  // keyboard.
  void OnCharHook(wxKeyEvent& event);

  // Extension case varies and the file selector's filters are
  // case-sensitive: both spellings are offered.
  static const char* debugLogWildcard() { return "*.log;*.LOG"; }

 private:
  void Init();
  void CreateControls();
  void cancel();

  wxPanel* FPanelMain;
  wxStaticText* FLabelLanguage;
  wxChoice* FChoiceLanguage;
  wxStaticText* FLabelShowPhysical;
  wxCheckBox* FCheckShowPhysical;
  wxStaticText* FLabelShowLogical;
  wxCheckBox* FCheckShowLogical;
  wxStaticText* FLabelDebugLog;
  wxCheckBox* FCheckDebugLog;
  wxStaticText* FLabelDebugLogFile;
  wxTextCtrl* FTextDebugLogFile;
  wxButton* FButtonDebugLogFile;
  wxPanel* FPanelButtons;
  wxPanel* FPanelOK;
  wxBitmapButton* FButtonOK;
  wxStaticText* FLabelOK;
  wxPanel* FPanelCancel;
  wxBitmapButton* FButtonCancel;
  wxStaticText* FLabelCancel;
  std::string FSavedLanguage;
  bool FSavedShowPhysical = true;
  bool FSavedShowLogical = true;
  // The stored debug log path, byte for byte: the field shows it with
  // U+FFFD for what is not UTF-8, which would not read back as the same path.
  std::string FSavedDebugLogFile;
  std::vector<std::string> FLanguageIDs;
  WXUtils::WXPushButtonController FControllerOK;
  WXUtils::WXPushButtonController FControllerCancel;

  wxDECLARE_DYNAMIC_CLASS(QivOptions);
  wxDECLARE_EVENT_TABLE();
};
