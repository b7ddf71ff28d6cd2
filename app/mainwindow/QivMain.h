#pragma once

#include <wx/frame.h>
#include <wx/grid.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Keyboard.h"
#include "OperationManager.h"
#include "PushButtonController.h"
#include "QivController.h"

class wxBitmapButton;
class wxPanel;
class wxSplitterWindow;
class wxStaticText;

namespace Log {
class ValueWriter;
}

// The application's only frame: a skinned button bar across the top, the
// device list with the selected device's details on the left, the queue of
// operations with start and cancel on the right. It follows the controller
// (skin, language, device settings) and the operation engine (rows, live
// progress, end of run), and refuses to close while a run goes on.
class QivMain : public wxFrame,
                public QivControllerEventHandler,
                public OperationManagerEventHandler {
  wxDECLARE_DYNAMIC_CLASS(QivMain);
  wxDECLARE_EVENT_TABLE();

 public:
  enum {
    ID_QIVMAIN = 10000,
    ID_PANEL_BUTTONBAR = 10001,
    ID_PANEL_OPTIONS = 10002,
    ID_BUTTON_OPTIONS = 10003,
    ID_PANEL_DIAGNOSTICS = 10004,
    ID_BUTTON_DIAGNOSTICS = 10005,
    ID_PANEL_BENCHMARK = 10006,
    ID_BUTTON_BENCHMARK = 10007,
    ID_PANEL_REPAIR = 10008,
    ID_BUTTON_REPAIR = 10009,
    ID_PANEL_REPORT = 10010,
    ID_BUTTON_REPORT = 10011,
    ID_PANEL_RESCAN = 10012,
    ID_BUTTON_RESCAN = 10013,
    ID_PANEL_HELP = 10014,
    ID_BUTTON_HELP = 10015,
    ID_PANEL_EXIT = 10018,
    ID_BUTTON_EXIT = 10019,
    ID_SPLITTER = 10020,
    ID_PANEL_DEVICES = 10021,
    ID_GRID_DEVICES = 10022,
    ID_PANEL_DEVICEINFO = 10023,
    ID_PANEL_OPERATIONS = 10024,
    ID_GRID_OPERATIONS = 10025,
    ID_PANEL_OPERATIONBUTTONS = 10026,
    ID_PANEL_START = 10027,
    ID_BUTTON_START = 10028,
    ID_PANEL_CANCEL = 10029,
    ID_BUTTON_CANCEL = 10030,
    ID_PANEL_ABOUT = 10031,
    ID_BUTTON_ABOUT = 10036,
  };

  // For the toolkit's dynamic creation only.
  QivMain();
  QivMain(wxWindow* parent, wxWindowID id = ID_QIVMAIN, const wxString& title = "QivMain",
          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(800, 560),
          long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxMINIMIZE_BOX |
                       wxMAXIMIZE_BOX | wxCLOSE_BOX);
  ~QivMain() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);
  void Init();
  void CreateControls();
  void initControls();

  // The controller's notifications.
  void onTimer() override {}
  void onOEMChanged() override;
  void onTranslationsChanged() override;
  void onConfigurationChanged() override {}
  void onMessage(const std::string&) override {}
  void onDevicesChanged() override;

  // The operation engine's notifications.
  void operationAdded(const std::string& id) override;
  void operationRemoved(const std::string& id) override;
  void allOperationsFinished() override;
  void operationStatusChanged(const std::string& id) override;
  bool operationFinished(const std::string& id) override;
  bool operationStarted(const std::string& id) override;

  void applyStyles();
  void setWindowTitle();
  // Enables the buttons by the selection and the state of the engine.
  void updateControls();
  // The selected device's identifier, "" when none.
  std::string getSelectedDevice() const;
  // Begins reading the devices again, or takes in the rescan begun once
  // the devices have told what they hold; the idles that follow go on.
  void refreshDeviceList();
  void selectDevice(const std::string& identifier);
  void selectDeviceRow(int row);
  void showDeviceInfo();

  // Log lines show the window without fields.
  void writeToLog(Log::ValueWriter&) const {}

  void OnCloseWindow(wxCloseEvent& event);
  void OnSize(wxSizeEvent& event);
  // Tab and Shift+Tab go round the window's controls.
  void OnCharHook(wxKeyEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnGridSize(wxSizeEvent& event);
  void OnSelectCell(wxGridEvent& event);
  // The queue's tooltip follows the row under the pointer.
  void OnQueueMotion(wxMouseEvent& event);
  void OnButtonoptionsClick(wxCommandEvent& event);
  void OnButtondiagnosticsClick(wxCommandEvent& event);
  void OnButtonbenchmarkClick(wxCommandEvent& event);
  void OnButtonrepairClick(wxCommandEvent& event);
  void OnButtonreportClick(wxCommandEvent& event);
  void OnButtonrescanClick(wxCommandEvent& event);
  void OnButtonhelpClick(wxCommandEvent& event);
  void OnButtonaboutClick(wxCommandEvent& event);
  void OnButtonexitClick(wxCommandEvent& event);
  void OnButtonstartClick(wxCommandEvent& event);
  void OnButtoncancelClick(wxCommandEvent& event);
  // Start's check of the queued devices is under way, or its question on
  // its way: Start does nothing more meanwhile.
  bool isCheckingBeforeStart() const { return FStartWanted || FStartCheck != nullptr || FStartAnswered; }
  // A rescan is wanted or under way: the list shows the devices as they
  // were read before, until the rescan is taken in.
  bool isRescanning() const { return FRefreshDevices || FScanningDevices; }

 protected:
  // Drops the clicks and deferred calls that reach the window once it is
  // closing (isClosing): input queued behind a busy moment arrives after a
  // close queued before it, and a handler run then would open its dialog
  // on, or act for, a window the toolkit deletes in the dialog's own loop.
  bool TryBefore(wxEvent& event) override;

 private:
  // The window has been closed and waits for the toolkit to delete it.
  bool isClosing() const;
  // One skinned button: a panel holding the bitmap button above its label.
  void createButtonGroup(wxWindow* parent, wxSizer* row, wxPanel*& panel, wxBitmapButton*& button,
                         wxStaticText*& label, int panelId, int buttonId, const wxString& text,
                         int panelFlags, bool barGroup);
  void configureGrid(wxGrid* grid, int itemHeight, wxGridCellRenderer* renderer);
  // The answers of Start's check of each queued device, by operation.
  using StartAnswers = std::map<std::string, OperationManager::MediumChecks::Answer>;
  // Begins Start's check of the device of each pending operation as the
  // run will find it (OperationManager::beginMediumChecks); an idle takes
  // the answers once each device has answered or run out of its time, and
  // a call after it (finishStart) asks and starts.
  void beginStart();
  void finishStart();
  // Asks once, No by default, before a start that writes, backs up a
  // device mounted read-write now (here or in another mount namespace),
  // replaces a file or will not run all it holds: every pending write with
  // the device it erases, every such backup with the volumes that may
  // change under it and the file it replaces, every operation whose device
  // is gone, holds another medium now or did not answer, every backup
  // whose image's folder did not answer, as the check found them, and what
  // the run then leaves waiting, in the order the run runs them. True when
  // there is nothing to ask or on Yes; the operations the check found not
  // answering are then refused the run.
  bool confirmStart(const StartAnswers& answers);
  // Asked when the window is closed during a run: on Yes the run is
  // cancelled and the window closes once the worker has stopped. A run that
  // ends while the question is open takes the question away, unanswered,
  // and the window stays (endQuitQuestion).
  void askToQuitDuringRun();
  void endQuitQuestion();
  // The queue's row of the operation, -1 when none.
  int operationRow(const std::string& id) const;
  // Scrolls the queue to the operation's row.
  void showOperationRow(const std::string& id);
  // The full status of the row under the pointer as the queue's tooltip.
  void updateQueueToolTip();
  int oemInt(const std::string& key) const;

  wxPanel* FPanelButtonBar;
  wxPanel* FPanelOptions;
  wxBitmapButton* FButtonOptions;
  wxStaticText* FLabelOptions;
  wxPanel* FPanelDiagnostics;
  wxBitmapButton* FButtonDiagnostics;
  wxStaticText* FLabelDiagnostics;
  wxPanel* FPanelBenchmark;
  wxBitmapButton* FButtonBenchmark;
  wxStaticText* FLabelBenchmark;
  wxPanel* FPanelRepair;
  wxBitmapButton* FButtonRepair;
  wxStaticText* FLabelRepair;
  wxPanel* FPanelReport;
  wxBitmapButton* FButtonReport;
  wxStaticText* FLabelReport;
  wxPanel* FPanelRescan;
  wxBitmapButton* FButtonRescan;
  wxStaticText* FLabelRescan;
  wxPanel* FPanelHelp;
  wxBitmapButton* FButtonHelp;
  wxStaticText* FLabelHelp;
  wxPanel* FPanelAbout;
  wxBitmapButton* FButtonAbout;
  wxStaticText* FLabelAbout;
  wxPanel* FPanelExit;
  wxBitmapButton* FButtonExit;
  wxStaticText* FLabelExit;
  wxSplitterWindow* FSplitter;
  wxPanel* FPanelDevices;
  wxGrid* FGridDevices;
  wxPanel* FPanelDeviceInfo;
  wxStaticText* FLabelDeviceInfo1;
  wxStaticText* FLabelDeviceInfo2;
  wxStaticText* FLabelDeviceInfo3;
  wxStaticText* FLabelDeviceInfo4;
  wxStaticText* FLabelDeviceInfo5;
  wxStaticText* FLabelDeviceInfo6;
  wxPanel* FPanelOperations;
  wxGrid* FGridOperations;
  wxPanel* FPanelOperationButtons;
  wxPanel* FPanelStart;
  wxBitmapButton* FButtonStart;
  wxStaticText* FLabelStart;
  wxPanel* FPanelCancel;
  wxBitmapButton* FButtonCancel;
  wxStaticText* FLabelCancel;
  // Start's check under way, the operations it checks (in its order), and
  // whether its answers are in and the question is on its way.
  std::unique_ptr<OperationManager::MediumChecks> FStartCheck;
  std::vector<std::string> FStartChecked;
  bool FStartAnswered = false;
  // Start was pressed while a rescan read the devices: its check begins
  // once the rescan is in, so that no child of the rescan still reads a
  // device the run is to write.
  bool FStartWanted = false;
  bool FRefreshDevices;
  // A rescan has begun and waits for what the devices tell.
  bool FScanningDevices;
  // The user chose to quit during a run: the window closes when it ends.
  bool FQuitWhenStopped;
  // The question whether to quit during a run is open.
  bool FAskingToQuit;
  // The first operation of the run that failed, scrolled to at its end.
  std::string FFirstFailed;
  // An operation that writes has started in this run, or one found the
  // medium of its device changed: the devices are read again when it ends.
  bool FReadDevicesAgain;
  // The queue's row under the pointer, -1 when none.
  int FQueuePointerRow;
  // Keeps a column resize from re-entering the grid size handler.
  bool FInGridSize;
  // Whether what the start could not do has been said (once the lists show).
  bool FStartReported;
  WXUtils::WXPushButtonController FControllerOptions;
  WXUtils::WXPushButtonController FControllerDiagnostics;
  WXUtils::WXPushButtonController FControllerBenchmark;
  WXUtils::WXPushButtonController FControllerRepair;
  WXUtils::WXPushButtonController FControllerReport;
  WXUtils::WXPushButtonController FControllerHelp;
  WXUtils::WXPushButtonController FControllerAbout;
  WXUtils::WXPushButtonController FControllerRescan;
  WXUtils::WXPushButtonController FControllerExit;
  WXUtils::WXPushButtonController FControllerStart;
  WXUtils::WXPushButtonController FControllerCancel;
  // The two lists from the keyboard.
  WXUtils::KeyboardList FDeviceKeys;
  WXUtils::KeyboardList FOperationKeys;
};
