#include "QivMain.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "GridCellRendererDevice.h"
#include "GridCellRendererOperation.h"
#include "Group.h"
#include "Keyboard.h"
#include "Layout.h"
#include "Log.h"
#include "MessageWindow.h"
#include "OperationBackupRestore.h"
#include "OperationPatternIO.h"
#include "OperationTexts.h"
#include "Paths.h"
#include "Process.h"
#include "QivDevice.h"
#include "QivOptions.h"
#include "QivReport.h"
#include "QivWizard.h"
#include "SplitHelpers.h"
#include "TextConversion.h"
#include "VariableSet.h"
#include "WindowAbout.h"
#include "WizardControllerDiagnostics.h"
#include "WizardControllerRepair.h"

wxIMPLEMENT_DYNAMIC_CLASS(QivMain, wxFrame);

// clang-format off
wxBEGIN_EVENT_TABLE(QivMain, wxFrame)
  EVT_CLOSE(QivMain::OnCloseWindow)
  EVT_CHAR_HOOK(QivMain::OnCharHook)
  EVT_SIZE(QivMain::OnSize)
  EVT_IDLE(QivMain::OnIdle)
  EVT_BUTTON(ID_BUTTON_OPTIONS, QivMain::OnButtonoptionsClick)
  EVT_BUTTON(ID_BUTTON_DIAGNOSTICS, QivMain::OnButtondiagnosticsClick)
  EVT_BUTTON(ID_BUTTON_BENCHMARK, QivMain::OnButtonbenchmarkClick)
  EVT_BUTTON(ID_BUTTON_REPAIR, QivMain::OnButtonrepairClick)
  EVT_BUTTON(ID_BUTTON_REPORT, QivMain::OnButtonreportClick)
  EVT_BUTTON(ID_BUTTON_RESCAN, QivMain::OnButtonrescanClick)
  EVT_BUTTON(ID_BUTTON_HELP, QivMain::OnButtonhelpClick)
  EVT_BUTTON(ID_BUTTON_ABOUT, QivMain::OnButtonaboutClick)
  EVT_BUTTON(ID_BUTTON_EXIT, QivMain::OnButtonexitClick)
  EVT_GRID_SELECT_CELL(QivMain::OnSelectCell)
  EVT_BUTTON(ID_BUTTON_START, QivMain::OnButtonstartClick)
  EVT_BUTTON(ID_BUTTON_CANCEL, QivMain::OnButtoncancelClick)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

const char* const kGeometryName = "QivMain";

}  // namespace

QivMain::QivMain() { Init(); }

QivMain::QivMain(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                 const wxSize& size, long style) {
  Init();
  Create(parent, id, title, pos, size, style);
}

QivMain::~QivMain() {
  if (theController != nullptr) theController->getOperationManager().removeHandler(this);
  if (FGridOperations != nullptr) {
    FGridOperations->GetGridWindow()->Unbind(wxEVT_MOTION, &QivMain::OnQueueMotion, this);
    FGridOperations->GetGridWindow()->Unbind(wxEVT_LEAVE_WINDOW, &QivMain::OnQueueMotion, this);
  }
}

void QivMain::Init() {
  FPanelButtonBar = nullptr;
  FPanelOptions = nullptr;
  FButtonOptions = nullptr;
  FLabelOptions = nullptr;
  FPanelDiagnostics = nullptr;
  FButtonDiagnostics = nullptr;
  FLabelDiagnostics = nullptr;
  FPanelBenchmark = nullptr;
  FButtonBenchmark = nullptr;
  FLabelBenchmark = nullptr;
  FPanelRepair = nullptr;
  FButtonRepair = nullptr;
  FLabelRepair = nullptr;
  FPanelReport = nullptr;
  FButtonReport = nullptr;
  FLabelReport = nullptr;
  FPanelRescan = nullptr;
  FButtonRescan = nullptr;
  FLabelRescan = nullptr;
  FPanelHelp = nullptr;
  FButtonHelp = nullptr;
  FLabelHelp = nullptr;
  FPanelAbout = nullptr;
  FButtonAbout = nullptr;
  FLabelAbout = nullptr;
  FPanelExit = nullptr;
  FButtonExit = nullptr;
  FLabelExit = nullptr;
  FSplitter = nullptr;
  FPanelDevices = nullptr;
  FGridDevices = nullptr;
  FPanelDeviceInfo = nullptr;
  FLabelDeviceInfo1 = nullptr;
  FLabelDeviceInfo2 = nullptr;
  FLabelDeviceInfo3 = nullptr;
  FLabelDeviceInfo4 = nullptr;
  FLabelDeviceInfo5 = nullptr;
  FLabelDeviceInfo6 = nullptr;
  FPanelOperations = nullptr;
  FGridOperations = nullptr;
  FPanelOperationButtons = nullptr;
  FPanelStart = nullptr;
  FButtonStart = nullptr;
  FLabelStart = nullptr;
  FPanelCancel = nullptr;
  FButtonCancel = nullptr;
  FLabelCancel = nullptr;
  FRefreshDevices = true;
  FScanningDevices = false;
  FQuitWhenStopped = false;
  FAskingToQuit = false;
  FReadDevicesAgain = false;
  FQueuePointerRow = -1;
  FInGridSize = false;
  FStartReported = false;
}

bool QivMain::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style) {
  wxFrame::Create(parent, id, title, pos, size, style, "frame");
  theController->giveProgramIcon(*this);
  CreateControls();
  Centre(wxBOTH);
  theController->getOperationManager().addHandler(this);
  theController->restoreWindowGeometry(this, kGeometryName);
  // The splitter clamps the sash to its current width: lay the frame out at
  // its final size first.
  Layout();
  theController->restoreSashPosition(FSplitter, kGeometryName);
  initControls();
  WXUtils::keepFocusVisible(*this);
  return true;
}

void QivMain::createButtonGroup(wxWindow* parent, wxSizer* row, wxPanel*& panel,
                                wxBitmapButton*& button, wxStaticText*& label, int panelId,
                                int buttonId, const wxString& text, int panelFlags, bool barGroup) {
  panel = new wxPanel(parent, panelId, wxDefaultPosition, wxDefaultSize,
                      wxFULL_REPAINT_ON_RESIZE | wxNO_BORDER | wxTAB_TRAVERSAL);
  row->Add(panel, 0, panelFlags, 5);
  wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(sizer);
  button = new wxBitmapButton(panel, buttonId, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                              wxNO_BORDER, wxDefaultValidator);
  sizer->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  if (barGroup) {
    label = new wxStaticText(panel, wxID_STATIC, text, wxDefaultPosition, wxDefaultSize,
                             wxALIGN_CENTRE | wxST_NO_AUTORESIZE);
    sizer->Add(label, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
  } else {
    label = new wxStaticText(panel, wxID_STATIC, text, wxDefaultPosition, wxDefaultSize, 0);
    sizer->Add(label, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  }
}

void QivMain::CreateControls() {
  wxBoxSizer* frameSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(frameSizer);

  FPanelButtonBar = new wxPanel(this, ID_PANEL_BUTTONBAR, wxDefaultPosition, wxDefaultSize,
                                wxNO_BORDER | wxTAB_TRAVERSAL);
  frameSizer->Add(FPanelButtonBar, 0, wxEXPAND, 5);
  wxBoxSizer* bar = new wxBoxSizer(wxHORIZONTAL);
  FPanelButtonBar->SetSizer(bar);
  createButtonGroup(FPanelButtonBar, bar, FPanelOptions, FButtonOptions, FLabelOptions,
                    ID_PANEL_OPTIONS, ID_BUTTON_OPTIONS, wxGetTranslation("opt"), wxEXPAND, true);
  createButtonGroup(FPanelButtonBar, bar, FPanelDiagnostics, FButtonDiagnostics, FLabelDiagnostics,
                    ID_PANEL_DIAGNOSTICS, ID_BUTTON_DIAGNOSTICS, wxGetTranslation("diag"), wxEXPAND,
                    true);
  createButtonGroup(FPanelButtonBar, bar, FPanelBenchmark, FButtonBenchmark, FLabelBenchmark,
                    ID_PANEL_BENCHMARK, ID_BUTTON_BENCHMARK, wxGetTranslation("bench"),
                    wxALIGN_CENTER_VERTICAL, true);
  createButtonGroup(FPanelButtonBar, bar, FPanelRepair, FButtonRepair, FLabelRepair,
                    ID_PANEL_REPAIR, ID_BUTTON_REPAIR, wxGetTranslation("repair"),
                    wxALIGN_CENTER_VERTICAL, true);
  createButtonGroup(FPanelButtonBar, bar, FPanelReport, FButtonReport, FLabelReport,
                    ID_PANEL_REPORT, ID_BUTTON_REPORT, wxGetTranslation("report"),
                    wxALIGN_CENTER_VERTICAL, true);
  createButtonGroup(FPanelButtonBar, bar, FPanelRescan, FButtonRescan, FLabelRescan,
                    ID_PANEL_RESCAN, ID_BUTTON_RESCAN, wxGetTranslation("rescan"),
                    wxALIGN_CENTER_VERTICAL, true);
  createButtonGroup(FPanelButtonBar, bar, FPanelHelp, FButtonHelp, FLabelHelp, ID_PANEL_HELP,
                    ID_BUTTON_HELP, wxGetTranslation("help"), wxALIGN_CENTER_VERTICAL, true);
  createButtonGroup(FPanelButtonBar, bar, FPanelAbout, FButtonAbout, FLabelAbout, ID_PANEL_ABOUT,
                    ID_BUTTON_ABOUT, wxGetTranslation("about"), wxALIGN_CENTER_VERTICAL, true);
  bar->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  createButtonGroup(FPanelButtonBar, bar, FPanelExit, FButtonExit, FLabelExit, ID_PANEL_EXIT,
                    ID_BUTTON_EXIT, wxGetTranslation("exit"), wxALIGN_CENTER_VERTICAL, true);

  FSplitter = new wxSplitterWindow(this, ID_SPLITTER, wxDefaultPosition, wxSize(100, 100),
                                   wxSP_3DSASH | wxNO_BORDER);
  FSplitter->SetMinimumPaneSize(160);

  FPanelDevices = new wxPanel(FSplitter, ID_PANEL_DEVICES, wxDefaultPosition, wxDefaultSize,
                              wxNO_BORDER | wxTAB_TRAVERSAL);
  wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);
  FPanelDevices->SetSizer(left);
  FGridDevices = new wxGrid(FPanelDevices, ID_GRID_DEVICES, wxDefaultPosition, wxSize(200, 150),
                            wxSUNKEN_BORDER | wxHSCROLL | wxVSCROLL);
  FGridDevices->SetDefaultColSize(100);
  FGridDevices->SetDefaultRowSize(25);
  FGridDevices->SetColLabelSize(25);
  FGridDevices->SetRowLabelSize(50);
  FGridDevices->CreateGrid(1, 1, wxGrid::wxGridSelectCells);
  left->Add(FGridDevices, 1, wxEXPAND | wxALL, 5);
  FPanelDeviceInfo =
      new wxPanel(FPanelDevices, ID_PANEL_DEVICEINFO, wxDefaultPosition, wxDefaultSize,
                  wxFULL_REPAINT_ON_RESIZE | wxNO_BORDER | wxTAB_TRAVERSAL);
  left->Add(FPanelDeviceInfo, 0, wxEXPAND | wxALL, 5);
  wxBoxSizer* details = new wxBoxSizer(wxVERTICAL);
  FPanelDeviceInfo->SetSizer(details);
  wxStaticText** lines[] = {&FLabelDeviceInfo1, &FLabelDeviceInfo2, &FLabelDeviceInfo3,
                            &FLabelDeviceInfo4, &FLabelDeviceInfo5, &FLabelDeviceInfo6};
  for (int n = 0; n < 6; ++n) {
    *lines[n] = new wxStaticText(FPanelDeviceInfo, wxID_STATIC,
                                 wxGetTranslation(wxString::Format("LabelDeviceInfo%d", n + 1)),
                                 wxDefaultPosition, wxDefaultSize,
                                 wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    details->Add(*lines[n], 0, wxFIXED_MINSIZE | wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  }

  FPanelOperations = new wxPanel(FSplitter, ID_PANEL_OPERATIONS, wxDefaultPosition, wxDefaultSize,
                                 wxNO_BORDER | wxTAB_TRAVERSAL);
  wxBoxSizer* right = new wxBoxSizer(wxVERTICAL);
  FPanelOperations->SetSizer(right);
  FGridOperations = new wxGrid(FPanelOperations, ID_GRID_OPERATIONS, wxDefaultPosition,
                               wxSize(200, 150), wxNO_BORDER | wxHSCROLL | wxVSCROLL);
  FGridOperations->SetDefaultColSize(50);
  FGridOperations->SetDefaultRowSize(25);
  FGridOperations->SetColLabelSize(25);
  FGridOperations->SetRowLabelSize(50);
  FGridOperations->CreateGrid(1, 1, wxGrid::wxGridSelectCells);
  right->Add(FGridOperations, 1, wxEXPAND | wxALL, 5);
  FPanelOperationButtons =
      new wxPanel(FPanelOperations, ID_PANEL_OPERATIONBUTTONS, wxDefaultPosition, wxDefaultSize,
                  wxNO_BORDER | wxTAB_TRAVERSAL);
  right->Add(FPanelOperationButtons, 0, wxEXPAND | wxALL, 5);
  wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
  FPanelOperationButtons->SetSizer(buttons);
  buttons->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  createButtonGroup(FPanelOperationButtons, buttons, FPanelStart, FButtonStart, FLabelStart,
                    ID_PANEL_START, ID_BUTTON_START, wxGetTranslation("start"),
                    wxALIGN_CENTER_VERTICAL | wxALL, false);
  createButtonGroup(FPanelOperationButtons, buttons, FPanelCancel, FButtonCancel, FLabelCancel,
                    ID_PANEL_CANCEL, ID_BUTTON_CANCEL, wxGetTranslation("cancel"),
                    wxALIGN_CENTER_VERTICAL | wxALL, false);

  FSplitter->SplitVertically(FPanelDevices, FPanelOperations, 430);
  frameSizer->Add(FSplitter, 1, wxEXPAND, 5);

  // The single column always fills the grid (OnGridSize), so a horizontal
  // scroll bar would only come and go with the vertical one and make the
  // two size each other in turn.
  for (wxGrid* grid : {FGridDevices, FGridOperations}) {
    grid->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
    grid->Bind(wxEVT_SIZE, &QivMain::OnGridSize, this, grid->GetId());
  }
  FDeviceKeys.attach(FGridDevices, [this](int) { showDeviceInfo(); });
  FOperationKeys.attach(FGridOperations);
  FGridOperations->GetGridWindow()->Bind(wxEVT_MOTION, &QivMain::OnQueueMotion, this);
  FGridOperations->GetGridWindow()->Bind(wxEVT_LEAVE_WINDOW, &QivMain::OnQueueMotion, this);

  const wxSize minimum(oemInt("UI/Config/MainWindow/MinWindowWidth"),
                       oemInt("UI/Config/MainWindow/MinWindowHeight"));
  SetMinSize(minimum);
  SetSize(minimum);
  FSplitter->SetMinimumPaneSize(oemInt("UI/Config/MainWindow/MinSplitterPaneSize"));
  Layout();
  FSplitter->SetSashPosition(oemInt("UI/Config/MainWindow/DefaultSplitterPosition"), true);
}

void QivMain::initControls() {
  FControllerOptions.setWindow(FButtonOptions);
  FControllerDiagnostics.setWindow(FButtonDiagnostics);
  FControllerBenchmark.setWindow(FButtonBenchmark);
  FControllerRepair.setWindow(FButtonRepair);
  FControllerReport.setWindow(FButtonReport);
  FControllerHelp.setWindow(FButtonHelp);
  FControllerAbout.setWindow(FButtonAbout);
  FControllerRescan.setWindow(FButtonRescan);
  FControllerExit.setWindow(FButtonExit);
  FControllerStart.setWindow(FButtonStart);
  FControllerCancel.setWindow(FButtonCancel);
  onOEMChanged();
  onTranslationsChanged();
  updateControls();
}

int QivMain::oemInt(const std::string& key) const {
  return theController->getOEM()->getValue(key)->getVariant().getInt();
}

void QivMain::onOEMChanged() {
  const OEM::OEMData* oem = theController->getOEM();
  const std::pair<WXUtils::WXPushButtonController*, const char*> skins[] = {
      {&FControllerOptions, "Options"},     {&FControllerDiagnostics, "Diagnostics"},
      {&FControllerBenchmark, "Benchmark"}, {&FControllerRepair, "Repair"},
      {&FControllerReport, "Report"},       {&FControllerHelp, "Help"},
      {&FControllerAbout, "About"},         {&FControllerRescan, "Rescan"},
      {&FControllerExit, "Exit"},           {&FControllerStart, "Start"},
      {&FControllerCancel, "Cancel"}};
  for (const auto& skin : skins) {
    skin.first->loadFromOEM(
        *oem->getGroup(std::string("UI/Graphics/WindowMain/Button") + skin.second));
  }

  const wxSize groupSize(oemInt("UI/Config/ButtonBar/ButtonLabelWidth"),
                         oemInt("UI/Config/ButtonBar/ButtonAreaHeight"));
  for (wxPanel* panel : {FPanelOptions, FPanelDiagnostics, FPanelBenchmark, FPanelRepair,
                         FPanelReport, FPanelHelp, FPanelAbout, FPanelRescan, FPanelExit}) {
    panel->SetMinSize(groupSize);
    panel->SetSize(groupSize);
  }
  applyStyles();

  GridCellRendererDevice* devices = new GridCellRendererDevice();
  devices->FItemHeight = oemInt("UI/Config/DeviceList/ItemHeight");
  devices->FIconWidth = oemInt("UI/Config/DeviceList/IconWidth");
  devices->FLineCount = oemInt("UI/Config/DeviceList/LineCount");
  devices->FVerticalTextBorder = oemInt("UI/Config/DeviceList/VerticalTextBorder");
  devices->FHorizontalTextBorder = oemInt("UI/Config/DeviceList/HorizontalTextBorder");
  devices->FTranslationPrefix = "WindowMain.";
  configureGrid(FGridDevices, devices->FItemHeight, devices);

  GridCellRendererOperation* operations = new GridCellRendererOperation();
  operations->FItemHeight = oemInt("UI/Config/OperationList/ItemHeight");
  operations->FIconWidth = oemInt("UI/Config/OperationList/IconWidth");
  operations->FVerticalSpace = oemInt("UI/Config/OperationList/VerticalSpace");
  operations->FHorizontalSpace = oemInt("UI/Config/OperationList/HorizontalSpace");
  configureGrid(FGridOperations, operations->FItemHeight, operations);

  if (FGridOperations->GetNumberRows() > 0) {
    FGridOperations->DeleteRows(0, FGridOperations->GetNumberRows(), true);
  }
  const OperationManager& manager = theController->getOperationManager();
  for (int i = 0; i < manager.getOperationCount(); ++i) {
    operationAdded(manager.getOperation(i)->getId());
  }
}

void QivMain::configureGrid(wxGrid* grid, int itemHeight, wxGridCellRenderer* renderer) {
  grid->HideColLabels();
  grid->HideRowLabels();
  grid->EnableEditing(false);
  grid->SetDefaultRowSize(itemHeight, true);
  grid->EnableGridLines(false);
  grid->SetSelectionMode(wxGrid::wxGridSelectRows);
  // The keyboard's outline in the colour of the list's selected text.
  (grid == FGridDevices ? FDeviceKeys : FOperationKeys)
      .setOutlineColour(theController->getStyleTextColor(
          grid == FGridDevices ? "DeviceListSelection" : "OperationListSelection"));
  grid->SetDefaultRenderer(renderer);
}

void QivMain::applyStyles() {
  for (wxWindow* panel :
       std::initializer_list<wxWindow*>{FPanelOperationButtons, FPanelDevices, FPanelOperations}) {
    theController->applyStyle(panel, "Main");
  }
  for (wxWindow* panel : std::initializer_list<wxWindow*>{
           FPanelButtonBar, FPanelOptions, FPanelDiagnostics, FPanelBenchmark, FPanelRepair,
           FPanelReport, FPanelRescan, FPanelHelp, FPanelAbout, FPanelExit}) {
    theController->applyStyle(panel, "TopButtons");
  }
  theController->applyStyle(FPanelStart, "Main");
  theController->applyStyle(FPanelCancel, "Main");
  theController->applyStyle(FSplitter, "Splitter");
  theController->applyStyle(FPanelDeviceInfo, "Main");
  for (wxWindow* label : std::initializer_list<wxWindow*>{
           FLabelOptions, FLabelDiagnostics, FLabelBenchmark, FLabelRepair, FLabelReport,
           FLabelHelp, FLabelAbout, FLabelRescan, FLabelExit, FLabelStart, FLabelCancel}) {
    theController->applyStyle(label, "ButtonLabel");
  }
  for (wxWindow* label :
       std::initializer_list<wxWindow*>{FLabelDeviceInfo1, FLabelDeviceInfo2, FLabelDeviceInfo3,
                                        FLabelDeviceInfo4, FLabelDeviceInfo5, FLabelDeviceInfo6}) {
    theController->applyStyle(label, "DeviceInfoLabel");
  }
}

void QivMain::setWindowTitle() { SetTitle(theController->translateW("WindowMain.Title")); }

void QivMain::onTranslationsChanged() {
  setWindowTitle();
  applyStyles();
  const std::pair<wxStaticText*, const char*> labels[] = {
      {FLabelOptions, "WindowMain.ButtonOptions"},
      {FLabelDiagnostics, "WindowMain.ButtonDiagnostics"},
      {FLabelBenchmark, "WindowMain.ButtonBenchmark"},
      {FLabelRepair, "WindowMain.ButtonRepair"},
      {FLabelReport, "WindowMain.ButtonReport"},
      {FLabelHelp, "WindowMain.ButtonHelp"},
      {FLabelAbout, "WindowMain.ButtonAbout"},
      {FLabelRescan, "WindowMain.ButtonRescan"},
      {FLabelExit, "WindowMain.ButtonExit"},
      {FLabelStart, "WindowMain.ButtonStart"},
      {FLabelCancel, "WindowMain.ButtonCancel"}};
  // Texts are shown as they are: an "&" in a translation is no mnemonic.
  for (const auto& label : labels) label.first->SetLabelText(theController->translateW(label.second));
  FPanelButtonBar->Fit();
  Layout();
  // Start and Cancel sit in panels of their own whose sizes the new texts
  // change.
  WXUtils::layoutAll(FPanelOperations);
  FGridDevices->Refresh(true);
  FGridOperations->Refresh(true);
  showDeviceInfo();
}

void QivMain::onDevicesChanged() { FRefreshDevices = true; }

void QivMain::updateControls() {
  wxWindow* focused = FindFocus();
  const bool selected = !getSelectedDevice().empty();
  const bool running = theController->isOperationRunning();
  // Quitting: the run is being cancelled and nothing else may begin.
  const bool quitting = FQuitWhenStopped;
  // While Start's check asks the devices, nothing may change the queue or
  // the devices it asks about.
  const bool busy = running || isCheckingBeforeStart();
  FButtonDiagnostics->Enable(selected && !busy);
  FButtonBenchmark->Enable(selected && !busy);
  FButtonRepair->Enable(selected && !busy);
  FButtonOptions->Enable(!busy);
  FButtonReport->Enable(!quitting);
  FButtonRescan->Enable(!busy);
  FButtonHelp->Enable(!quitting);
  FButtonAbout->Enable(!quitting);
  FButtonExit->Enable(!running);
  // Start stays on while its check runs (pressed again, it does nothing), so
  // that the keyboard focus stays on it until the run it begins moves it.
  FButtonStart->Enable(theController->getOperationManager().hasPendingOperation() && !running);
  // Asked to stop, a run may take long to end (a transfer a failing disk
  // holds up): the window goes on meanwhile, but there is nothing more to
  // cancel.
  const bool cancelling = theController->getOperationManager().isCancelling();
  FButtonCancel->Enable(running && !quitting && !cancelling);
  // A button turned off takes the keyboard focus with it, and then no key
  // would do anything: the focus goes where the next key makes sense.
  if (focused != nullptr && !focused->IsEnabled() && IsDescendant(focused)) {
    wxWindow* next = FGridDevices;
    if (FButtonCancel->IsEnabled()) next = FButtonCancel;
    else if (FButtonStart->IsEnabled()) next = FButtonStart;
    next->SetFocus();
  }
}

std::string QivMain::getSelectedDevice() const {
  const wxArrayInt rows = FGridDevices->GetSelectedRows();
  const int row = rows.empty() ? -1 : rows[0];
  if (row < 0 || row >= theController->getDeviceCount()) return std::string();
  return theController->getDevice(row)->getIdentifier();
}

void QivMain::refreshDeviceList() {
  // The rescan is begun here and taken in by a later idle once the devices
  // have told what they hold: a disk that does not answer holds only the
  // child that reads it, for its time, while the window goes on.
  if (!FScanningDevices) {
    if (!theController->beginDeviceUpdate()) {
      // A run or an open wizard holds the device models: a later idle tries again.
      FRefreshDevices = true;
      return;
    }
    FRefreshDevices = false;
    FScanningDevices = true;
    SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
  }
  if (!theController->isDeviceUpdateReady()) return;
  FScanningDevices = false;
  SetCursor(wxCursor(wxCURSOR_ARROW));
  const std::string selected = getSelectedDevice();
  if (!theController->updateDevices()) {
    // A wizard opened meanwhile holds the device models: a later idle
    // begins again.
    FRefreshDevices = true;
    return;
  }
  FGridDevices->Freeze();
  if (FGridDevices->GetNumberRows() > 0) {
    FGridDevices->DeleteRows(0, FGridDevices->GetNumberRows(), true);
  }
  const int count = theController->getDeviceCount();
  FGridDevices->AppendRows(count, true);
  for (int i = 0; i < count; ++i) {
    FGridDevices->SetCellValue(i, 0,
                               wxString::FromUTF8(theController->getDevice(i)->getIdentifier()));
  }
  selectDevice(selected);
  FGridDevices->Thaw();
  // The queue's rows name their devices as the rescan found them.
  FGridOperations->Refresh(false);
}

void QivMain::selectDevice(const std::string& identifier) {
  const int count = theController->getDeviceCount();
  for (int j = 0; j < count && !identifier.empty(); ++j) {
    if (theController->getDevice(j)->getIdentifier() == identifier) {
      selectDeviceRow(j);
      return;
    }
  }
  selectDeviceRow(-1);
}

void QivMain::selectDeviceRow(int row) {
  if (row >= 0) {
    WXUtils::KeyboardList::selectRow(FGridDevices, row);
    showDeviceInfo();
    return;
  }
  const wxArrayInt rows = FGridDevices->GetSelectedRows();
  if (!rows.empty() && rows[0] >= 0 && rows[0] < theController->getDeviceCount()) {
    FGridDevices->DeselectRow(rows[0]);
  }
  // Also with nothing selected: the lines must not go on describing a device
  // that is no longer listed.
  showDeviceInfo();
}

void QivMain::showDeviceInfo() {
  wxStaticText* labels[] = {FLabelDeviceInfo1, FLabelDeviceInfo2, FLabelDeviceInfo3,
                            FLabelDeviceInfo4, FLabelDeviceInfo5, FLabelDeviceInfo6};
  QivDevice* device = theController->findDevice(getSelectedDevice());
  std::string kind;
  if (device != nullptr && device->getDeviceClass() == Devices::dcPhysical) kind = "Physical";
  if (device != nullptr && device->getDeviceClass() == Devices::dcLogical) kind = "Logical";
  Translation::VariableSet vars;
  if (!kind.empty()) device->getInfo(vars);
  for (int n = 0; n < 6; ++n) {
    // Device names may hold "&": shown as they are.
    labels[n]->SetLabelText(
        kind.empty() ? wxString()
                     : wxString(theController->translateW(
                           "WindowMain." + kind + "DeviceInfoLine" + std::to_string(n + 1), vars)));
  }
  if (device != nullptr) FPanelDevices->Layout();
  updateControls();
}

void QivMain::OnCloseWindow(wxCloseEvent& event) {
  theController->saveWindowGeometry(this, kGeometryName);
  theController->saveSashPosition(FSplitter, kGeometryName);
  if (theController->isOperationRunning()) {
    if (event.CanVeto()) {
      // The window goes only once the worker has stopped: gone before, it
      // would leave a write running with nobody to see how it ends.
      event.Veto();
      if (!FQuitWhenStopped) askToQuitDuringRun();
      return;
    }
    // The session is ending and the window goes regardless: the worker must
    // not go on writing to a disk with nobody left to see it. Blocks until
    // the worker has ended.
    LOG_THIS(Log::llWarning) << "Closing during a run: cancelling it";
    theController->getOperationManager().cancel();
  }
  event.Skip();
}

void QivMain::askToQuitDuringRun() {
  FAskingToQuit = true;
  const int answer = theController->messageBox(
      theController->translateW("WindowMain.QuitDuringRunMessage"),
      theController->translateW("WindowMain.QuitDuringRunTitle"), wxYES | wxNO | wxNO_DEFAULT,
      this);
  FAskingToQuit = false;
  if (answer != wxYES) return;
  if (!theController->isOperationRunning()) {
    // The user's own Yes came as the run ended: nothing is left to cancel.
    CallAfter([this] { Close(false); });
    return;
  }
  LOG_THIS(Log::llWarning) << "Quitting during a run: cancelling it first";
  // Nothing new may start or open meanwhile: the window closes when the
  // worker reports its end (allOperationsFinished).
  FQuitWhenStopped = true;
  theController->getOperationManager().requestCancel();
  updateControls();
}

void QivMain::OnSize(wxSizeEvent& event) { event.Skip(); }

void QivMain::OnCharHook(wxKeyEvent& event) {
  const std::vector<wxWindow*> stops = {
      FButtonOptions, FButtonDiagnostics, FButtonBenchmark, FButtonRepair, FButtonReport,
      FButtonRescan,  FButtonHelp,        FButtonAbout,     FButtonExit,   FGridDevices,
      FGridOperations, FButtonStart,      FButtonCancel};
  if (!WXUtils::moveFocusRound(event, stops)) event.Skip();
}

void QivMain::OnIdle(wxIdleEvent& event) {
  event.StopPropagation();
  // Start's question follows its check, after the idle: a modal box inside
  // it would run the next idles inside the box.
  if (FStartCheck != nullptr && !FStartAnswered && FStartCheck->collect(0)) {
    FStartAnswered = true;
    CallAfter([this] { finishStart(); });
  }
  // The worker reads the device models: no rescan while it exists, nor
  // while Start's check asks the devices it found listed. A rescan under
  // way when Start was pressed is taken in first.
  const bool running = theController->isOperationRunning();
  if (FScanningDevices && !running && FStartCheck == nullptr && !FStartAnswered) {
    refreshDeviceList();
  } else if (FRefreshDevices && !running && !isCheckingBeforeStart()) {
    refreshDeviceList();
  }
  if (FStartWanted && !FScanningDevices) {
    FStartWanted = false;
    beginStart();
  }
  updateControls();
  // A debug log the start could not make is said once the window shows its
  // lists: in the log alone nobody would read it. After the idle: a modal
  // box inside it would run the next idles inside the box.
  if (!FStartReported && !FRefreshDevices && !FScanningDevices) {
    FStartReported = true;
    CallAfter([this] { theController->tellDebugLogFailure(this); });
  }
}

void QivMain::OnGridSize(wxSizeEvent& event) {
  event.Skip();
  wxGrid* grid = dynamic_cast<wxGrid*>(event.GetEventObject());
  if (grid == nullptr || FInGridSize) return;
  FInGridSize = true;
  const int width = grid->GetClientSize().GetWidth();
  if (width > 0 && grid->GetNumberCols() > 0 && grid->GetColSize(0) != width) {
    grid->SetColSize(0, width);
  }
  FInGridSize = false;
}

void QivMain::OnSelectCell(wxGridEvent& event) {
  event.Skip();
  // The toolkit reports the click before it selects the clicked row.
  if (event.GetEventObject() == FGridDevices &&
      FGridDevices->GetSelectedRows().Index(event.GetRow()) == wxNOT_FOUND) {
    CallAfter(&QivMain::showDeviceInfo);
    return;
  }
  showDeviceInfo();
}

void QivMain::OnButtonoptionsClick(wxCommandEvent& event) {
  event.StopPropagation();
  QivOptions dialog(this, 10300, wxGetTranslation("QivOptions"), wxDefaultPosition,
                    wxSize(400, 300), wxCAPTION | wxTAB_TRAVERSAL);
  WXUtils::showModal(dialog);
  onDevicesChanged();
  updateControls();
}

void QivMain::OnButtondiagnosticsClick(wxCommandEvent& event) {
  event.StopPropagation();
  QivWizard::openFor<WizardControllerDiagnostics>(this, getSelectedDevice());
  updateControls();
}

void QivMain::OnButtonbenchmarkClick(wxCommandEvent& event) {
  event.StopPropagation();
  QivWizard::openFor<WizardControllerBenchmark>(this, getSelectedDevice());
  updateControls();
}

void QivMain::OnButtonrepairClick(wxCommandEvent& event) {
  event.StopPropagation();
  QivWizard::openFor<WizardControllerRepair>(this, getSelectedDevice());
  updateControls();
}

void QivMain::OnButtonreportClick(wxCommandEvent& event) {
  event.StopPropagation();
  QivReport report(this, 11000, wxGetTranslation("QivReport"), wxDefaultPosition, wxSize(800, 560),
                   wxCAPTION | wxCLOSE_BOX | wxTAB_TRAVERSAL);
  WXUtils::showModal(report);
  updateControls();
}

void QivMain::OnButtonrescanClick(wxCommandEvent& event) {
  event.StopPropagation();
  onDevicesChanged();
}

void QivMain::OnButtonhelpClick(wxCommandEvent& event) {
  event.StopPropagation();
  std::wstring url = theController->translateW("WindowMain.HelpURL");
  std::replace(url.begin(), url.end(), L'\\', L'/');
  const std::string& resources = theController->getApplicationResourcePath();
  LOG_THIS(Log::llWarning) << "Attempting to open " << Utils::toUTF8(url) << " from " << resources;
  // A relative help path resolves inside the resources.
  Utils::openDocument(url, Utils::fromUTF8(resources));
}

void QivMain::OnButtonaboutClick(wxCommandEvent& event) {
  event.Skip();
  WindowAbout dialog(this, 11100, wxGetTranslation("WindowAbout"), wxDefaultPosition,
                     wxSize(450, 420), wxCAPTION | wxTAB_TRAVERSAL);
  WXUtils::showModal(dialog);
}

void QivMain::OnButtonexitClick(wxCommandEvent& event) {
  event.StopPropagation();
  Close(false);
}

bool QivMain::confirmStart(const StartAnswers& answers) {
  OperationManager& manager = theController->getOperationManager();
  // One line for each operation asked about, in the order the run runs
  // them.
  std::wstring lines;
  const auto addLine = [&lines](const std::wstring& line) {
    if (!lines.empty()) lines += L"\n";
    lines += line;
  };
  // The question speaks of one device, or one write, in the singular, and
  // names the devices its opening sentences are about: those written to
  // and those backed up while mounted read-write may differ.
  int writeCount = 0;
  int backupCount = 0;
  std::set<std::string> writeDevices;
  std::set<std::string> backupDevices;
  std::vector<std::string> writeNames;
  std::vector<std::string> backupNames;
  // Each device once, in the order of the run, by the kernel's name of its
  // node.
  const auto addDevice = [](const Operation& operation, const QivDevice& device, std::set<std::string>& ids,
                            std::vector<std::string>& names) {
    if (!ids.insert(operation.getDeviceID()).second) return;
    names.push_back(Files::getFileName(device.getUniquePath()));
  };
  // Files that hold something now, and images that a backup before in the
  // queue makes: the opening sentences say which a backup replaces.
  int replacedFiles = 0;
  int replacedImages = 0;
  // The images the backups before in the queue make: a later backup onto
  // one of them replaces what the earlier one wrote.
  OperationBackupRestore::ImagesMade imagesMade;
  // What each backup may replace once the user has said yes: what it was
  // asked about, and nothing else, held from the question on.
  std::vector<std::pair<OperationBackupRestore*, OperationBackupRestore::Replaceable>> replaceables;
  bool regionWrites = false;
  // Each pending operation and its device as the run will find them, asked
  // now the way the run asks: listed (the run begins only when every one
  // is), and answering at its node as the medium queued (every open checks
  // that), or what it answers instead.
  struct Queued {
    int index;
    Operation* operation;
    QivDevice* device;
    EResultCode medium;
    DeviceIdentity now;
    // The asking program that may not run, which kept the device from
    // being checked.
    std::shared_ptr<const Platform::AskingProgramFile> refusedAsker;
    // Its node was not the listed device: the kernel's name of the device,
    // "" otherwise.
    std::string notTheDevice;
    // A backup's image as the check found it; null where the look did not
    // end in time (imageUnanswered), which refuses a backup whose device
    // answered as a device that did not answer is refused.
    std::shared_ptr<OperationBackupRestore::ImageLook> image;
    bool imageUnanswered;
  };
  std::vector<Queued> queued;
  for (int i = 0; i < manager.getOperationCount(); ++i) {
    Operation* operation = manager.getOperation(i);
    if (operation->getStatus().state != Pending) continue;
    Queued entry{i, operation, theController->findDevice(operation->getDeviceID()), resNotReady, {}, nullptr, {}, {},
                 false};
    const auto answer = answers.find(operation->getId());
    if (entry.device != nullptr && answer != answers.end()) {
      entry.medium = answer->second.result;
      entry.now = answer->second.now;
      entry.refusedAsker = answer->second.refusedAsker;
      if (answer->second.notTheDevice) entry.notTheDevice = Files::getFileName(entry.device->getUniquePath());
      entry.image = answer->second.image;
      entry.imageUnanswered = entry.medium == resOK && answer->second.imageUnanswered;
      if (entry.imageUnanswered) entry.medium = resTimeout;
    }
    queued.push_back(entry);
  }
  // Where the run stops, and how: before it begins, at the first device no
  // longer listed; else with the first backup or restore that will not
  // run, whose failure stops the run (operationFinished). What it leaves
  // waits for the next Start.
  auto stopping =
      std::find_if(queued.begin(), queued.end(), [](const Queued& entry) { return entry.device == nullptr; });
  const bool begins = stopping == queued.end();
  if (begins) {
    stopping = std::find_if(queued.begin(), queued.end(), [](const Queued& entry) {
      const EOperationType type = entry.operation->getType();
      return (type == RepairBackup || type == RepairRestore) && entry.medium != resOK;
    });
  }
  const size_t stop = static_cast<size_t>(stopping - queued.begin());
  // Stopped before it begins, the run leaves every other operation waiting;
  // stopped at one, those after it.
  const auto waits = [&](size_t k) { return stop < queued.size() && (begins ? k > stop : k != stop); };
  const bool anyWaits = stop < queued.size() && (begins ? stop + 1 < queued.size() : queued.size() > 1);
  // An operation that will not run (its device gone, another medium under
  // its node since it was queued, whatever that is called now, a node that
  // does not open, or one that is not the listed device) is named as it
  // was queued and said not to run, and where it stops the run, so; one
  // the run leaves waiting is named and said to wait. The opening
  // sentences count neither.
  int notRunCount = 0;
  const auto notRunLine = [&](size_t k) {
    const Queued& entry = queued[k];
    Translation::VariableSet vars;
    if (entry.medium == resOK) {
      entry.operation->getProperties(vars);
      entry.device->getInfo(vars);
      entry.device->getIdentityInfo(vars);
      return theController->translateW("StartQuestion.Waits", vars);
    }
    // How the medium changed, or why its node did not open, before the
    // waiting operation's own status says nothing changed; or that the
    // device answered and the folder of the image did not.
    vars.set("ImageUnanswered", std::string(entry.imageUnanswered ? "true" : ""));
    if (entry.device != nullptr && !entry.imageUnanswered) {
      const std::string name = entry.now.known ? Files::getFileName(entry.device->getUniquePath()) : "";
      addChangedDeviceVariables(name, entry.operation->getDeviceIdentity(), entry.now, vars);
      if (!entry.now.known) vars.set("OpenResult", std::string(getResultCodeName(entry.medium)));
      vars.set("NotTheDevice", entry.notTheDevice);
    }
    // Not checked at all: the program that would have asked it may not run,
    // said as its status will say it.
    addAskerRefusalVariables(entry.refusedAsker.get(), vars);
    vars.set("StopsRun", std::string(k != stop || !anyWaits ? "" : begins ? "There" : "Begin"));
    entry.operation->getVariables(vars);
    // The disk's model and serial number too, where the operation names the
    // device as listed: the list does not know yet what its node answers.
    if (entry.device != nullptr) entry.device->getIdentityInfo(vars);
    const char* line = vars.has("DeviceClass") ? "StartQuestion.NotRun" : "StartQuestion.WriteGone";
    return theController->translateW(line, vars);
  };
  for (size_t k = 0; k < queued.size(); ++k) {
    Operation* operation = queued[k].operation;
    QivDevice* device = queued[k].device;
    const bool runs = queued[k].medium == resOK && !waits(k);
    if (!runs) {
      addLine(notRunLine(k));
      ++notRunCount;
    }
    if (operation->getType() == RepairBackup) {
      auto* backup = dynamic_cast<OperationBackupRestore*>(operation);
      if (backup != nullptr) replaceables.emplace_back(backup, OperationBackupRestore::Replaceable());
      // A backup that will not run makes no file and reads nothing.
      if (!runs) continue;
      // Asked of the mount tables now: the list may be older than a mount.
      const OperationBackupRestore::MountedReadWrite mounted =
          OperationBackupRestore::findMountedReadWrite(device, manager.getDiskTool(), false);
      // The file as the check found it, however its path came, or the image
      // a backup before it in the queue makes.
      OperationBackupRestore::Replaceable* replaceable = backup != nullptr ? &replaceables.back().second : nullptr;
      const bool replaces = backup != nullptr && queued[k].image != nullptr &&
                            backup->replacesFile(std::move(*queued[k].image), imagesMade, replaceable);
      const bool replacesImageBefore = replaces && replaceable->madeBefore != nullptr;
      if (mounted.empty() && !replaces) continue;
      Translation::VariableSet vars;
      operation->getProperties(vars);
      device->getInfo(vars);
      device->getIdentityInfo(vars);
      mounted.addVariables(vars);
      vars.set("ReplacesFile", std::string(replaces ? "true" : ""));
      vars.set("ReplacesImageBefore", std::string(replacesImageBefore ? "true" : ""));
      addLine(theController->translateW("StartQuestion.Backup", vars));
      ++backupCount;
      if (!mounted.empty()) addDevice(*operation, *device, backupDevices, backupNames);
      replacedFiles += replaces && !replacesImageBefore ? 1 : 0;
      replacedImages += replacesImageBefore ? 1 : 0;
      continue;
    }
    if (!runs || !isWriteOperation(operation->getType())) continue;
    Translation::VariableSet vars;
    operation->getProperties(vars);
    device->getInfo(vars);
    device->getIdentityInfo(vars);
    // A write benchmark writes over the region it measures, not the whole
    // device: the question says which.
    const auto* pattern = dynamic_cast<const OperationPatternIO*>(operation);
    if (pattern != nullptr && isBenchmarkOperation(operation->getType())) {
      uint64_t start = 0;
      uint64_t blocks = 0;
      pattern->findRegion(device->getBlockCount(), device->getBlockSize(), start, blocks);
      const uint64_t blockSize = device->getBlockSize();
      vars.set("Region", std::string("true"));
      vars.set("RegionFrom", start * blockSize);
      vars.set("RegionTo", (start + blocks) * blockSize);
      regionWrites = true;
    }
    // The last backup of the device that ended, in queue order, which is
    // the order they ran in, left its data unsaved when it did not
    // complete; one that completed after a failed one saved it. One Start
    // refused did not fail: it never ran, and is said to have been refused,
    // and why. A backup of it queued before the write runs first in this
    // run: the write runs only once that one has saved the data. A backup
    // is of the device when it was queued for the same medium: another
    // medium that took its node since is another device.
    bool backupFailed = false;
    EStartRefusal backupRefused = srNone;
    bool backupFirst = false;
    for (int j = 0; j < manager.getOperationCount(); ++j) {
      const Operation* backup = manager.getOperation(j);
      const OperationStatus status = backup->getStatus();
      if (backup->getType() != RepairBackup || !backup->isQueuedForSameMedium(*operation)) continue;
      if (status.state == Pending) {
        backupFirst = backupFirst || j < queued[k].index;
        continue;
      }
      backupFailed = status.state != Completed;
      backupRefused = backupFailed ? status.refusedAtStart : srNone;
    }
    backupFailed = backupFailed && !backupFirst;
    vars.set("BackupFailed", std::string(backupFailed && backupRefused == srNone ? "true" : ""));
    vars.set("BackupRefused", std::string(backupFailed ? getStartRefusalName(backupRefused) : ""));
    addLine(theController->translateW("StartQuestion.Write", vars));
    ++writeCount;
    addDevice(*operation, *device, writeDevices, writeNames);
  }
  const auto agreed = [&replaceables, &queued] {
    for (auto& backup : replaceables) backup.first->setReplaceable(std::move(backup.second));
    // Said not to run because its device, or its image's folder, did not
    // answer, could not be asked, or its node was not the device: the run
    // keeps to that, whatever the device or the folder does meanwhile, and
    // never opens such a node (its own open would follow a link, or wait
    // on a FIFO for good), nor the image.
    for (const Queued& entry : queued) {
      const bool refused = entry.medium == resTimeout || entry.refusedAsker != nullptr || !entry.notTheDevice.empty();
      entry.operation->setRefusedAtStart(refused ? entry.medium : resOK, entry.notTheDevice, entry.refusedAsker,
                                         entry.imageUnanswered);
    }
    return true;
  };
  if (lines.empty()) return agreed();
  Translation::VariableSet vars;
  vars.setExpansion("Operations", Utils::toUTF8(lines));
  vars.set("RegionWrites", std::string(regionWrites ? "true" : ""));
  vars.set("WriteDeviceCount", writeDevices.size());
  vars.set("WriteDevices", Utils::join(writeNames, ", "));
  vars.set("BackupDevices", Utils::join(backupNames, ", "));
  // Each is set only when there is one: it chooses the opening sentences
  // and the title.
  if (writeCount > 0) vars.set("WriteCount", writeCount);
  if (backupCount > 0) vars.set("BackupCount", backupCount);
  if (notRunCount > 0) vars.set("NotRunCount", notRunCount);
  if (!backupDevices.empty()) vars.set("BackupDeviceCount", backupDevices.size());
  if (replacedFiles > 0) vars.set("ReplacedFileCount", replacedFiles);
  if (replacedImages > 0) vars.set("ReplacedImageCount", replacedImages);
  if (theController->messageBox(theController->translateW("StartQuestion.Message", vars),
                                theController->translateW("StartQuestion.Title", vars),
                                wxYES | wxNO | wxNO_DEFAULT, this) != wxYES) {
    return false;
  }
  return agreed();
}

void QivMain::OnButtonstartClick(wxCommandEvent& event) {
  event.StopPropagation();
  if (isCheckingBeforeStart()) return;
  if (FScanningDevices) {
    FStartWanted = true;
    SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
    updateControls();
    return;
  }
  beginStart();
}

void QivMain::beginStart() {
  OperationManager& manager = theController->getOperationManager();
  std::vector<std::pair<const Operation*, const QivDevice*>> queued;
  FStartChecked.clear();
  for (int i = 0; i < manager.getOperationCount(); ++i) {
    const Operation* operation = manager.getOperation(i);
    const QivDevice* device = theController->findDevice(operation->getDeviceID());
    if (operation->getStatus().state != Pending || device == nullptr) continue;
    queued.emplace_back(operation, device);
    FStartChecked.push_back(operation->getId());
  }
  FStartCheck = manager.beginMediumChecks(queued);
  SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
  updateControls();
}

void QivMain::finishStart() {
  StartAnswers answers;
  for (size_t k = 0; k < FStartChecked.size(); ++k) answers[FStartChecked[k]] = FStartCheck->answer(k);
  FStartCheck.reset();
  FStartAnswered = false;
  SetCursor(wxCursor(wxCURSOR_ARROW));
  updateControls();
  // An operation queued meanwhile (not through this window, whose buttons
  // that queue were off) is checked too before anything is asked.
  OperationManager& manager = theController->getOperationManager();
  for (int i = 0; i < manager.getOperationCount(); ++i) {
    const Operation* operation = manager.getOperation(i);
    if (operation->getStatus().state == Pending && theController->findDevice(operation->getDeviceID()) != nullptr &&
        answers.count(operation->getId()) == 0) {
      beginStart();
      return;
    }
  }
  if (!confirmStart(answers)) return;
  theController->getOperationManager().start();
  updateControls();
}

void QivMain::OnButtoncancelClick(wxCommandEvent& event) {
  event.StopPropagation();
  // Never waits for the worker: a disk that does not answer holds it for
  // as long as it stalls, and the window must answer meanwhile. The poll
  // that finds the worker ended ends the run.
  theController->getOperationManager().requestCancel();
  updateControls();
}

bool QivMain::isClosing() const {
  // A closed frame is only put on the toolkit's list of windows to delete
  // when it next idles: it is not yet "being deleted".
  return IsBeingDeleted() || wxPendingDelete.Member(const_cast<QivMain*>(this));
}

bool QivMain::TryBefore(wxEvent& event) {
  if (isClosing() && (event.IsCommandEvent() || event.GetEventType() == wxEVT_ASYNC_METHOD_CALL)) {
    LOG_THIS(Log::llDebug) << "Dropped an event that came after the window was closed";
    return true;
  }
  return wxFrame::TryBefore(event);
}

void QivMain::operationAdded(const std::string& id) {
  if (theController->getOperationManager().findOperation(id) == nullptr) return;
  const int row = FGridOperations->GetNumberRows();
  FGridOperations->InsertRows(row, 1, true);
  FGridOperations->SetCellValue(row, 0, wxString::FromUTF8(id));
  updateControls();
}

int QivMain::operationRow(const std::string& id) const {
  const wxString text = wxString::FromUTF8(id);
  for (int row = 0; row < FGridOperations->GetNumberRows(); ++row) {
    if (FGridOperations->GetCellValue(row, 0) == text) return row;
  }
  return -1;
}

void QivMain::showOperationRow(const std::string& id) {
  const int row = operationRow(id);
  if (row >= 0) FGridOperations->MakeCellVisible(row, 0);
}

void QivMain::operationRemoved(const std::string& id) {
  const int row = operationRow(id);
  if (row < 0) return;
  FGridOperations->DeleteRows(row, 1, true);
  updateControls();
}

void QivMain::operationStatusChanged(const std::string&) {
  FGridOperations->Refresh(false);
  updateQueueToolTip();
}

void QivMain::OnQueueMotion(wxMouseEvent& event) {
  event.Skip();
  FQueuePointerRow = WXUtils::pointerRow(*FGridOperations, event);
  updateQueueToolTip();
}

void QivMain::updateQueueToolTip() {
  const Operation* operation = nullptr;
  if (FQueuePointerRow >= 0 && FQueuePointerRow < FGridOperations->GetNumberRows()) {
    const std::string id(FGridOperations->GetCellValue(FQueuePointerRow, 0).utf8_str());
    operation = theController->getOperationManager().findOperation(id);
  }
  WXUtils::setToolTipText(
      FGridOperations->GetGridWindow(),
      operation != nullptr ? wxString::FromUTF8(describeOperation(*operation).toolTip()) : wxString());
}

bool QivMain::operationFinished(const std::string& id) {
  FGridOperations->Refresh(false);
  updateQueueToolTip();
  const Operation* operation = theController->getOperationManager().findOperation(id);
  if (operation == nullptr) return false;
  const EOperationType type = operation->getType();
  // What follows a failed backup or restore must not run on a half-saved or
  // half-restored disk: the rest of the run is cancelled.
  const bool refused =
      (type == RepairBackup || type == RepairRestore) && operation->getStatus().result != resOK;
  if (operation->getStatus().state == Failed && FFirstFailed.empty()) FFirstFailed = id;
  // The list shows the medium as it is now, as the row does.
  if (!operation->getStatus().changedDevice.empty()) FReadDevicesAgain = true;
  updateControls();
  return !refused;
}

bool QivMain::operationStarted(const std::string& id) {
  FGridOperations->Refresh(false);
  const Operation* operation = theController->getOperationManager().findOperation(id);
  if (operation != nullptr && isWriteOperation(operation->getType())) FReadDevicesAgain = true;
  // The row that runs stays in sight, however long the queue.
  showOperationRow(id);
  updateControls();
  return true;
}

void QivMain::allOperationsFinished() {
  // What the run wrote (a file system made, wiped or restored), which
  // volumes it could not mount again and a medium found changed show in the
  // list, the details and the next question only when the devices are read
  // again, the way Rescan does. Not before: until now the worker read the
  // device objects without a lock, and a rescan frees and moves them.
  if (FReadDevicesAgain) {
    FReadDevicesAgain = false;
    refreshDeviceList();
  }
  FGridOperations->Refresh(false);
  updateQueueToolTip();
  // What went wrong is what the user must see when the run is over.
  if (!FFirstFailed.empty()) showOperationRow(FFirstFailed);
  FFirstFailed.clear();
  updateControls();
  if (FQuitWhenStopped) CallAfter([this] { Close(false); });
  if (FAskingToQuit) endQuitQuestion();
}

void QivMain::endQuitQuestion() {
  // The question asked whether to stop the run; the run is over, and how it
  // ended, which the window now shows, is what the user must see: the
  // question goes unanswered, as its close box would end it, and the window
  // stays until the user closes it.
  for (wxWindow* child : GetChildren()) {
    auto* question = dynamic_cast<MessageWindow*>(child);
    if (question == nullptr || !question->IsModal()) continue;
    LOG_THIS(Log::llInfo) << "The run ended while the user was asked whether to quit: the question is withdrawn";
    question->EndModal(wxID_CANCEL);
  }
}
