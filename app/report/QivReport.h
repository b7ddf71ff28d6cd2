#pragma once

#include <wx/dialog.h>
#include <wx/grid.h>

#include <functional>
#include <memory>
#include <string>

#include "Keyboard.h"
#include "OperationManager.h"
#include "PushButtonController.h"
#include "Time.h"

namespace Files {
class HeldFolder;
class PrivateFolder;
}  // namespace Files

namespace WXUtils {
class PrintFileCapture;
}  // namespace WXUtils

class ReportDocument;
class ReportHTMLWindow;
class wxBitmapButton;
class wxBoxSizer;
class wxPanel;
class wxStaticText;

// The report window: the queued operations with a tick box each, and the
// report of the ticked ones, previewed live while operations run, saved as
// an HTML file with its icon files, or printed. Modal; GUI thread only.
class QivReport : public wxDialog, public OperationManagerEventHandler {
 public:
  QivReport();
  QivReport(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
            const wxSize& size, long style);
  ~QivReport() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);
  void Init();
  void CreateControls();
  void initControls();

  // A selection cell is ticked unless its text ends with ":off".
  static bool isSelectedCell(const wxString& cellValue);
  // Rewrites the cell as its leading number with ":on" or ":off".
  static void setCellSelected(wxString& cellValue, bool ticked);

  // Regenerates the preview now.
  void refreshReport();
  // Replaces html by the report of the ticked operations and writes the
  // icon files it names into imageFolder. False when an icon file could not
  // be written.
  bool generateReport(wxString& html, const std::wstring& imageFolder);

  bool isRefreshPending() const { return refreshPending; }
  const Utils::Time& getLastRefreshTime() const { return lastRefreshTime; }
  wxGrid* getSelectionGrid() const { return FGridSelection; }
  ReportHTMLWindow* getHTMLWindow() const { return FHTMLWindow; }

  void operationAdded(const std::string& id) override;
  void operationRemoved(const std::string& id) override;
  void operationStatusChanged(const std::string& id) override;
  bool operationFinished(const std::string& id) override;
  bool operationStarted(const std::string& id) override;
  void allOperationsFinished() override;

  void OnIdle(wxIdleEvent& event);
  // Tab and Shift+Tab go round the list, the preview and the buttons.
  void OnCharHook(wxKeyEvent& event);
  void OnCellLeftClick(wxGridEvent& event);
  void OnButtonselectallClick(wxCommandEvent& event);
  void OnButtonselectnoneClick(wxCommandEvent& event);
  void OnButtontoggleClick(wxCommandEvent& event);
  void OnButtonsaveClick(wxCommandEvent& event);
  void OnButtonprintClick(wxCommandEvent& event);
  void OnButtoncloseClick(wxCommandEvent& event);
  void OnGridSize(wxSizeEvent& event);
  // The list's tooltip follows the pointer: that of the operation's row in
  // the main window, which has both lines whole.
  void OnGridMotion(wxMouseEvent& event);

 private:
  // A skinned button: a panel holding the bitmap button above its label.
  void addButtonPanel(wxBoxSizer* row, wxWindowID panelId, wxWindowID buttonId,
                      const wxString& placeholder, wxPanel*& panel, wxBitmapButton*& button,
                      wxStaticText*& label);
  // The folder the preview and the printout find their icon files in: a
  // folder of the window's own, made in the program's data folder on first
  // use, which goes with its files when the window goes, so that nothing of
  // them stays behind. Empty when it could not be made.
  std::wstring iconFolder();
  // generateReport's UTF-8 text, for the file written as it stands.
  bool generateText(std::string& text, const Files::HeldFolder& imageFolder);
  // Ticks the row when it is not, and clears its tick when it is.
  void toggleRow(int row);
  // Sets every row's tick from its current one.
  void changeRows(const std::function<bool(bool ticked)>& change);
  // Writes the report and its icons beside it, all in the one folder held
  // for the save; false, after telling the user why, when the report could
  // not be written whole.
  bool saveReport(const Files::HeldFolder& folder);
  // Holds the folder of the file a report goes to, found once, and tells
  // whether an entry of that name is there; false, after telling the user
  // why, when the path is refused or names a device, pipe or folder, which
  // is never written over.
  bool holdTarget(const std::string& path, Files::HeldFolder& held, bool& exists);
  // Puts what Print to File printed where the user chose it, as a saved
  // report is put; tells the user why not when it cannot be.
  void placePrintout(const WXUtils::PrintFileCapture& capture);
  void showSaveError(const std::string& path, const std::string& reason);
  // Why a file could not be made in a folder, in the user's words: when the
  // folder was not held, the part of the path the walk refused and who can
  // change it (or the folder the user may not enter); when it was, for the
  // error of what was done in it, the folder the user may not write to and
  // whose it is; otherwise the system's error.
  static std::string whyNot(const Files::HeldFolder& folder, int error);
  void updateSelectionToolTip();
  // An operation started, moved on or ended: the preview is made anew, and
  // the list and its tooltip show it.
  void operationChanged();

  wxPanel* FPanelMain;
  wxStaticText* FLabelSelectReports;
  wxGrid* FGridSelection;
  wxPanel* FPanelSelectAll;
  wxBitmapButton* FButtonSelectAll;
  wxStaticText* FLabelSelectAll;
  wxPanel* FPanelSelectNone;
  wxBitmapButton* FButtonSelectNone;
  wxStaticText* FLabelSelectNone;
  wxPanel* FPanelToggle;
  wxBitmapButton* FButtonToggle;
  wxStaticText* FLabelToggle;
  wxStaticText* FLabelReport;
  ReportHTMLWindow* FHTMLWindow;
  wxPanel* FPanelSave;
  wxBitmapButton* FButtonSave;
  wxStaticText* FLabelSave;
  wxPanel* FPanelPrint;
  wxBitmapButton* FButtonPrint;
  wxStaticText* FLabelPrint;
  wxPanel* FPanelClose;
  wxBitmapButton* FButtonClose;
  wxStaticText* FLabelClose;

  WXUtils::WXPushButtonController FSelectAllController;
  WXUtils::WXPushButtonController FSelectNoneController;
  WXUtils::WXPushButtonController FToggleController;
  WXUtils::WXPushButtonController FSaveController;
  WXUtils::WXPushButtonController FPrintController;
  WXUtils::WXPushButtonController FCloseController;
  // The list from the keyboard: Space ticks the current row.
  WXUtils::KeyboardList FSelectionKeys;

  // The list's row under the pointer; -1 when it is elsewhere.
  int FPointerRow = -1;
  bool refreshPending = true;
  Utils::Time lastRefreshTime;
  // Holds the icon cache, which lives as long as the dialog.
  std::unique_ptr<ReportDocument> FDocument;
  // Made by iconFolder().
  std::unique_ptr<Files::PrivateFolder> FIconFolder;

  wxDECLARE_DYNAMIC_CLASS(QivReport);
  wxDECLARE_EVENT_TABLE();
};
