#include "QivReport.h"

#include <wx/bmpbuttn.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/html/htmprint.h>
#include <wx/panel.h>
#include <wx/print.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "File.h"
#include "FileSelector.h"
#include "GridCellRendererReportSelection.h"
#include "HeldFolder.h"
#include "Group.h"
#include "Layout.h"
#include "Log.h"
#include "OperationTexts.h"
#include "Paths.h"
#include "PrintFileCapture.h"
#include "QivController.h"
#include "ReportDocument.h"
#include "ReportHTMLWindow.h"
#include "TextConversion.h"
#include "Variant.h"
#include "WXLoaders.h"

namespace {

enum {
  ID_QIVREPORT = 11000,
  ID_PANEL_MAIN = 11001,
  ID_PANEL_SELECTALL = 11002,
  ID_BUTTON_SELECTALL = 11003,
  ID_BUTTON_SELECTNONE = 11004,
  ID_BUTTON_TOGGLE = 11005,
  ID_HTMLWINDOW = 11006,
  ID_GRID_SELECTION = 11007,
  ID_BUTTON_CLOSE = 11008,
  ID_BUTTON_SAVE = 11009,
  ID_BUTTON_PRINT = 11010,
  ID_PANEL_SELECTNONE = 11012,
  ID_PANEL_TOGGLE = 11013,
  ID_PANEL_SAVE = 11014,
  ID_PANEL_PRINT = 11015,
  ID_PANEL_CLOSE = 11016,
};

int configInt(const char* path) { return theController->getOEM()->getValue(path)->getVariant().getInt(); }

wxBitmap oemBitmap(const char* path) { return WXUtils::loadBitmap(*theController->getOEM()->getValue(path)); }

wxString translated(const std::string& id, const Translation::VariableSet& vars = Translation::emptyVariables()) {
  return wxString(theController->translateW(id, vars));
}

// The folder a report path lies in; "/" for a file at the root.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where a report is proposed to go (Save, Print to File): the folder this
// user last saved a report in while it is there, else the user's folder
// (none when the raising user names nobody).
std::string saveFolder() {
  const std::string lastReport = theController->getPersonalString("ReportFileName", "");
  if (!lastReport.empty()) {
    const std::string last = folderOf(lastReport);
    if (Files::isDirectory(last)) return last;
  }
  return theController->getUserFolder();
}

// What the report is and when it was made, with the extension of its kind
// of file: "qiv-report-2026-12-14.html".
std::string saveFileName(const Utils::Time& when, const char* extension) {
  const Utils::DateTime date = when.toLocalDateTime();
  char name[64];
  snprintf(name, sizeof(name), "qiv-report-%04d-%02d-%02d.%s", date.FYear, date.FMonth + 1, date.FDay,
           extension);
  return name;
}

// The report as printed. Asked for its pages before it has counted them,
// the toolkit's printout names a last page before its first, which the
// print dialog turns into "the first page only"; it names none instead, and
// the whole report prints unless the user picks pages.
class ReportPrintout : public wxHtmlPrintout {
 public:
  using wxHtmlPrintout::wxHtmlPrintout;

  void GetPageInfo(int* minPage, int* maxPage, int* selPageFrom, int* selPageTo) override {
    wxHtmlPrintout::GetPageInfo(minPage, maxPage, selPageFrom, selPageTo);
    if (*selPageTo < *selPageFrom) *selPageFrom = *selPageTo = 0;
  }
};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(QivReport, wxDialog);

wxBEGIN_EVENT_TABLE(QivReport, wxDialog)
  EVT_IDLE(QivReport::OnIdle)
  EVT_CHAR_HOOK(QivReport::OnCharHook)
  EVT_GRID_CELL_LEFT_CLICK(QivReport::OnCellLeftClick)
  EVT_BUTTON(ID_BUTTON_SELECTALL, QivReport::OnButtonselectallClick)
  EVT_BUTTON(ID_BUTTON_SELECTNONE, QivReport::OnButtonselectnoneClick)
  EVT_BUTTON(ID_BUTTON_TOGGLE, QivReport::OnButtontoggleClick)
  EVT_BUTTON(ID_BUTTON_SAVE, QivReport::OnButtonsaveClick)
  EVT_BUTTON(ID_BUTTON_PRINT, QivReport::OnButtonprintClick)
  EVT_BUTTON(ID_BUTTON_CLOSE, QivReport::OnButtoncloseClick)
wxEND_EVENT_TABLE()

QivReport::QivReport() { Init(); }

QivReport::QivReport(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                     const wxSize& size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

QivReport::~QivReport() {
  if (theController != nullptr) theController->getOperationManager().removeHandler(this);
  if (FGridSelection != nullptr) {
    FGridSelection->GetGridWindow()->Unbind(wxEVT_MOTION, &QivReport::OnGridMotion, this);
    FGridSelection->GetGridWindow()->Unbind(wxEVT_LEAVE_WINDOW, &QivReport::OnGridMotion, this);
  }
}

void QivReport::Init() {
  FPanelMain = nullptr;
  FLabelSelectReports = nullptr;
  FGridSelection = nullptr;
  FPanelSelectAll = nullptr;
  FButtonSelectAll = nullptr;
  FLabelSelectAll = nullptr;
  FPanelSelectNone = nullptr;
  FButtonSelectNone = nullptr;
  FLabelSelectNone = nullptr;
  FPanelToggle = nullptr;
  FButtonToggle = nullptr;
  FLabelToggle = nullptr;
  FLabelReport = nullptr;
  FHTMLWindow = nullptr;
  FPanelSave = nullptr;
  FButtonSave = nullptr;
  FLabelSave = nullptr;
  FPanelPrint = nullptr;
  FButtonPrint = nullptr;
  FLabelPrint = nullptr;
  FPanelClose = nullptr;
  FButtonClose = nullptr;
  FLabelClose = nullptr;
  FDocument.reset(new ReportDocument(*theController->getTranslationManager(), *theController->getOEM(),
                                     theController->getOperationManager()));
  theController->getOperationManager().addHandler(this);
  refreshPending = true;
}

bool QivReport::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  theController->giveProgramIcon(*this);
  // Escape and the close box close it as its Close button does.
  SetEscapeId(ID_BUTTON_CLOSE);
  CreateControls();
  Centre(wxBOTH);
  initControls();
  // The preview finds its icons there from its first page on.
  iconFolder();
  refreshPending = true;
  return true;
}

void QivReport::addButtonPanel(wxBoxSizer* row, wxWindowID panelId, wxWindowID buttonId,
                               const wxString& placeholder, wxPanel*& panel, wxBitmapButton*& button,
                               wxStaticText*& label) {
  panel = new wxPanel(FPanelMain, panelId, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL,
                      "panel");
  row->Add(panel, 0, wxALIGN_CENTER_VERTICAL, 5);
  wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(column);
  button = new wxBitmapButton(panel, buttonId, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE,
                              wxDefaultValidator, "button");
  column->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  label = new wxStaticText(panel, wxID_STATIC, wxGetTranslation(placeholder), wxDefaultPosition, wxDefaultSize,
                           wxALIGN_CENTRE | wxST_NO_AUTORESIZE, "staticText");
  column->Add(label, 0, wxEXPAND | wxALL, 5);
}

void QivReport::CreateControls() {
  wxBoxSizer* dialogSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(dialogSizer);
  FPanelMain = new wxPanel(this, ID_PANEL_MAIN, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL,
                           "panel");
  dialogSizer->Add(FPanelMain, 1, wxEXPAND, 5);
  wxBoxSizer* columns = new wxBoxSizer(wxHORIZONTAL);
  FPanelMain->SetSizer(columns);

  wxBoxSizer* left = new wxBoxSizer(wxVERTICAL);
  columns->Add(left, 0, wxEXPAND | wxALL, 5);
  FLabelSelectReports = new wxStaticText(FPanelMain, wxID_STATIC, wxGetTranslation("LabelSelectReports"),
                                         wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE | wxST_NO_AUTORESIZE,
                                         "staticText");
  left->Add(FLabelSelectReports, 0, wxEXPAND | wxALL, 5);
  FGridSelection = new wxGrid(FPanelMain, ID_GRID_SELECTION, wxDefaultPosition, wxSize(200, 150),
                              wxHSCROLL | wxVSCROLL | wxBORDER_SUNKEN, "grid");
  FGridSelection->SetDefaultColSize(50);
  FGridSelection->SetDefaultRowSize(25);
  FGridSelection->SetColLabelSize(25);
  FGridSelection->SetRowLabelSize(50);
  FGridSelection->CreateGrid(1, 1, wxGrid::wxGridSelectRows);
  left->Add(FGridSelection, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer* selectionButtons = new wxBoxSizer(wxHORIZONTAL);
  left->Add(selectionButtons, 0, wxEXPAND | wxALL, 5);
  selectionButtons->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  addButtonPanel(selectionButtons, ID_PANEL_SELECTALL, ID_BUTTON_SELECTALL, "LabelSelectAll", FPanelSelectAll,
                 FButtonSelectAll, FLabelSelectAll);
  addButtonPanel(selectionButtons, ID_PANEL_SELECTNONE, ID_BUTTON_SELECTNONE, "LabelSelectNone", FPanelSelectNone,
                 FButtonSelectNone, FLabelSelectNone);
  addButtonPanel(selectionButtons, ID_PANEL_TOGGLE, ID_BUTTON_TOGGLE, "LabelToggle", FPanelToggle, FButtonToggle,
                 FLabelToggle);

  wxBoxSizer* right = new wxBoxSizer(wxVERTICAL);
  columns->Add(right, 1, wxEXPAND | wxALL, 5);
  FLabelReport = new wxStaticText(FPanelMain, wxID_STATIC, wxGetTranslation("LabelReport"), wxDefaultPosition,
                                  wxDefaultSize, wxALIGN_CENTRE | wxST_NO_AUTORESIZE, "staticText");
  right->Add(FLabelReport, 0, wxEXPAND | wxALL, 5);
  FHTMLWindow = new ReportHTMLWindow(FPanelMain, ID_HTMLWINDOW, wxDefaultPosition, wxSize(200, 150),
                                     wxHSCROLL | wxVSCROLL | wxBORDER_SUNKEN | wxHW_SCROLLBAR_AUTO, "htmlWindow");
  right->Add(FHTMLWindow, 1, wxEXPAND | wxALL, 5);
  wxBoxSizer* reportButtons = new wxBoxSizer(wxHORIZONTAL);
  right->Add(reportButtons, 0, wxEXPAND | wxALL, 5);
  reportButtons->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  addButtonPanel(reportButtons, ID_PANEL_SAVE, ID_BUTTON_SAVE, "LabelSave", FPanelSave, FButtonSave, FLabelSave);
  addButtonPanel(reportButtons, ID_PANEL_PRINT, ID_BUTTON_PRINT, "LabelPrint", FPanelPrint, FButtonPrint,
                 FLabelPrint);
  addButtonPanel(reportButtons, ID_PANEL_CLOSE, ID_BUTTON_CLOSE, "LabelClose", FPanelClose, FButtonClose,
                 FLabelClose);

  // A size event stays with its window: the dialog hears the grid's only
  // through a connection made on the grid.
  FGridSelection->Connect(ID_GRID_SELECTION, wxEVT_SIZE, wxSizeEventHandler(QivReport::OnGridSize), nullptr, this);
  FGridSelection->GetGridWindow()->Bind(wxEVT_MOTION, &QivReport::OnGridMotion, this);
  FGridSelection->GetGridWindow()->Bind(wxEVT_LEAVE_WINDOW, &QivReport::OnGridMotion, this);
}

void QivReport::initControls() {
  FSelectAllController.setWindow(FButtonSelectAll);
  FSelectNoneController.setWindow(FButtonSelectNone);
  FToggleController.setWindow(FButtonToggle);
  FSaveController.setWindow(FButtonSave);
  FCloseController.setWindow(FButtonClose);
  FPrintController.setWindow(FButtonPrint);

  const OEM::OEMData& oem = *theController->getOEM();
  FSelectAllController.loadFromOEM(*oem.getGroup("UI/Graphics/WindowReport/ButtonSelectAll"));
  FSelectNoneController.loadFromOEM(*oem.getGroup("UI/Graphics/WindowReport/ButtonSelectNone"));
  FToggleController.loadFromOEM(*oem.getGroup("UI/Graphics/WindowReport/ButtonToggle"));
  FSaveController.loadFromOEM(*oem.getGroup("UI/Graphics/WindowReport/ButtonSave"));
  FPrintController.loadFromOEM(*oem.getGroup("UI/Graphics/WindowReport/ButtonPrint"));
  FCloseController.loadFromOEM(*oem.getGroup("UI/Graphics/WindowReport/ButtonClose"));

  wxPanel* const buttonPanels[] = {FPanelSelectAll, FPanelSelectNone, FPanelToggle,
                                   FPanelSave,      FPanelPrint,      FPanelClose};
  wxStaticText* const buttonLabels[] = {FLabelSelectAll, FLabelSelectNone, FLabelToggle,
                                        FLabelSave,      FLabelPrint,      FLabelClose};
  theController->applyStyle(FPanelMain, "Main");
  for (wxPanel* panel : buttonPanels) theController->applyStyle(panel, "Main");
  theController->applyStyle(FLabelSelectReports, "HeaderLabel");
  theController->applyStyle(FLabelReport, "HeaderLabel");
  for (wxStaticText* label : buttonLabels) theController->applyStyle(label, "ButtonLabel");

  SetTitle(translated("WindowReport.Title"));
  FLabelSelectReports->SetLabel(translated("WindowReport.SelectReportsHeader"));
  FLabelReport->SetLabel(translated("WindowReport.ReportHeader"));
  const char* const buttonTexts[] = {"WindowReport.ButtonSelectAll", "WindowReport.ButtonSelectNone",
                                     "WindowReport.ButtonToggle",    "WindowReport.ButtonSave",
                                     "WindowReport.ButtonPrint",     "WindowReport.ButtonClose"};
  for (int i = 0; i < 6; ++i) buttonLabels[i]->SetLabel(translated(buttonTexts[i]));

  const int labelWidth = configInt("UI/Config/ReportWindow/ButtonLabelWidth");
  for (wxPanel* panel : buttonPanels) {
    panel->SetSize(labelWidth, -1);
    panel->SetMinSize(wxSize(labelWidth, -1));
  }

  GridCellRendererReportSelection* renderer = new GridCellRendererReportSelection();
  renderer->FItemHeight = configInt("UI/Config/ReportSelectionList/ItemHeight");
  renderer->FIconWidth = configInt("UI/Config/ReportSelectionList/IconWidth");
  renderer->FVerticalSpace = configInt("UI/Config/ReportSelectionList/VerticalSpace");
  renderer->FHorizontalSpace = configInt("UI/Config/ReportSelectionList/HorizontalSpace");

  FGridSelection->HideColLabels();
  FGridSelection->HideRowLabels();
  FGridSelection->EnableEditing(false);
  FGridSelection->SetDefaultRowSize(renderer->FItemHeight, true);
  FGridSelection->EnableGridLines(false);
  FGridSelection->SetSelectionMode(wxGrid::wxGridSelectRows);
  FGridSelection->SetDefaultRenderer(renderer);
  FSelectionKeys.attach(FGridSelection, WXUtils::KeyboardList::RowAction(),
                        [this](int row) { toggleRow(row); });
  FSelectionKeys.setOutlineColour(theController->getStyleTextColor("ReportSelectionListSelection"));
  // A long report is read with the keyboard too (arrows and page keys scroll
  // it): a ring round it shows when it has the keyboard.
  WXUtils::showFocusRing(FHTMLWindow, FSaveController.getHoverTextColor());

  if (FGridSelection->GetNumberRows() > 0) FGridSelection->DeleteRows(0, FGridSelection->GetNumberRows());
  const int count = theController->getOperationManager().getOperationCount();
  for (int i = 0; i < count; ++i) {
    FGridSelection->InsertRows(i, 1);
    FGridSelection->SetCellValue(i, 0, wxString::Format("%i", i));
  }
}

bool QivReport::isSelectedCell(const wxString& cellValue) { return !cellValue.EndsWith(":off"); }

void QivReport::setCellSelected(wxString& cellValue, bool ticked) {
  const std::string text = cellValue.ToStdString();
  const int index = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
  cellValue = wxString::Format(ticked ? "%i:on" : "%i:off", index);
}

// ---------------------------------------------------------------- the report

std::wstring QivReport::iconFolder() {
  if (!FIconFolder) {
    // The program's own data folder, made when missing like the
    // configuration's; a folder the user chose never is.
    const std::string data = theController->getAppUserDataPath();
    if (!data.empty()) Files::createDirectories(data);
    FIconFolder.reset(new Files::PrivateFolder(Files::HeldFolder::folder(data, Files::riOwn), "report-icons"));
    if (FIconFolder->getLastError() != 0)
      LOG(Log::llError) << "No folder for the report's icons in " << data << ": "
                        << std::strerror(FIconFolder->getLastError());
    FHTMLWindow->setImageFolder(Utils::fromUTF8(FIconFolder->getFolder().pathOf("")));
  }
  const Files::HeldFolder& held = FIconFolder->getFolder();
  return held.isHeld() ? Utils::fromUTF8(held.pathOf("")) : std::wstring();
}

bool QivReport::generateReport(wxString& html, const std::wstring& imageFolder) {
  std::string text;
  // The program's own data folder, which no user chose.
  const bool written =
      generateText(text, Files::HeldFolder::folder(Utils::toUTF8(imageFolder), Files::riOwn));
  // A byte that is not UTF-8 (a computer's or a program's name) shows as
  // U+FFFD; the toolkit's own conversion would give no page at all.
  html = Utils::fromUTF8(text);
  return written;
}

bool QivReport::generateText(std::string& text, const Files::HeldFolder& imageFolder) {
  const int rows = FGridSelection != nullptr ? FGridSelection->GetNumberRows() : 0;
  return FDocument->generate(
      text, [this, rows](int index) { return index >= rows || isSelectedCell(FGridSelection->GetCellValue(index, 0)); },
      imageFolder);
}

void QivReport::refreshReport() {
  lastRefreshTime.now();
  refreshPending = false;
  wxString html;
  generateReport(html, iconFolder());
  int x = 0, y = 0;
  FHTMLWindow->GetViewStart(&x, &y);
  FHTMLWindow->Freeze();
  FHTMLWindow->SetPage(ReportHTMLWindow::withWordBreaks(html));
  FHTMLWindow->Scroll(x, y);
  FHTMLWindow->Thaw();
}

void QivReport::OnIdle(wxIdleEvent& event) {
  event.Skip();
  // At most once per calendar second, and only after a change.
  if (refreshPending && Utils::Time(true).getSeconds() != lastRefreshTime.getSeconds()) refreshReport();
}

// ---------------------------------------------------------------- selection

void QivReport::OnCellLeftClick(wxGridEvent& event) {
  event.Skip();
  const int horizontalSpace = configInt("UI/Config/ReportSelectionList/HorizontalSpace");
  const int x = event.GetPosition().x;
  if (x < horizontalSpace) return;
  const wxBitmap box = oemBitmap("UI/Graphics/WindowReport/CheckboxOn");
  const int boxWidth = box.IsOk() ? box.GetWidth() : -1;
  if (x >= horizontalSpace + boxWidth) return;
  toggleRow(event.GetRow());
}

void QivReport::toggleRow(int row) {
  wxString cell = FGridSelection->GetCellValue(row, 0);
  setCellSelected(cell, !isSelectedCell(cell));
  FGridSelection->SetCellValue(row, 0, cell);
  refreshPending = true;
}

void QivReport::changeRows(const std::function<bool(bool ticked)>& change) {
  const int count = theController->getOperationManager().getOperationCount();
  for (int i = 0; i < count && i < FGridSelection->GetNumberRows(); ++i) {
    wxString cell = FGridSelection->GetCellValue(i, 0);
    setCellSelected(cell, change(isSelectedCell(cell)));
    FGridSelection->SetCellValue(i, 0, cell);
  }
  refreshPending = true;
}

void QivReport::OnButtonselectallClick(wxCommandEvent&) {
  changeRows([](bool) { return true; });
}

void QivReport::OnButtonselectnoneClick(wxCommandEvent&) {
  changeRows([](bool) { return false; });
}

void QivReport::OnButtontoggleClick(wxCommandEvent&) {
  changeRows([](bool ticked) { return !ticked; });
}

void QivReport::OnCharHook(wxKeyEvent& event) {
  const std::vector<wxWindow*> stops = {FGridSelection, FButtonSelectAll, FButtonSelectNone, FButtonToggle,
                                        FHTMLWindow,    FButtonSave,      FButtonPrint,      FButtonClose};
  if (!WXUtils::moveFocusRound(event, stops)) event.Skip();
}

void QivReport::OnGridSize(wxSizeEvent& event) {
  event.Skip();
  FGridSelection->SetColSize(0, FGridSelection->GetClientSize().x);
}

void QivReport::OnGridMotion(wxMouseEvent& event) {
  event.Skip();
  FPointerRow = WXUtils::pointerRow(*FGridSelection, event);
  updateSelectionToolTip();
}

void QivReport::updateSelectionToolTip() {
  if (FGridSelection == nullptr) return;
  const Operation* operation = FPointerRow < FGridSelection->GetNumberRows()
                                   ? theController->getOperationManager().getOperation(FPointerRow)
                                   : nullptr;
  WXUtils::setToolTipText(
      FGridSelection->GetGridWindow(),
      operation != nullptr ? wxString::FromUTF8(describeOperation(*operation).toolTip()) : wxString());
}

// ---------------------------------------------------------------- save, print, close

void QivReport::OnButtonsaveClick(wxCommandEvent&) {
  const std::string folder = saveFolder();
  const std::string fileName = saveFileName(Utils::Time(true), "html");
  WXUtils::FileSelectorRequest request;
  request.message = translated("WindowReport.SaveDialogMessage");
  request.folder = folder;
  request.fileName = wxString::FromUTF8(fileName);
  request.wildcard = translated("WindowReport.FileFilterHTML") + "(*.html)|*.html|" +
                     translated("WindowReport.FileFilterAll") + "(*.*)|*.*";
  request.flags = wxFD_SAVE;
  request.parent = this;
  const std::string path = WXUtils::selectFile(request);
  if (path.empty()) return;

  // The folder is found once for the whole save: the question below, the
  // report and every icon file it names concern that one folder, whatever a
  // name on the way to it is swapped for meanwhile.
  Files::HeldFolder held;
  bool exists = false;
  if (!holdTarget(path, held, exists)) return;
  if (exists) {
    Translation::VariableSet vars;
    vars.set("Filename", path);
    const int answer = theController->messageBox(translated("ReportWindow.OverwriteWarningMessage", vars),
                                                  translated("ReportWindow.OverwriteWarningTitle", vars),
                                                  wxYES | wxNO | wxNO_DEFAULT, this);
    if (answer != wxYES) return;
  }
  // Only a place the report went is offered again.
  if (saveReport(held)) theController->setPersonalString("ReportFileName", path);
}

bool QivReport::holdTarget(const std::string& path, Files::HeldFolder& held, bool& exists) {
  held = Files::HeldFolder::folderOf(path);
  if (!held.isHeld()) {
    showSaveError(path, whyNot(held, held.getLastError()));
    return false;
  }
  // A device node or a folder of that name is never written over: the
  // chooser lists them like files. A link is replaced itself, like a file,
  // never the file it names; not followed, since stat of a link another
  // user planted in a sticky folder fails even for root.
  struct stat entry;
  exists = held.statAt(held.getName(), entry) == 0;
  if (exists && !S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode)) {
    showSaveError(path, translated("ReportWindow.NotRegularFile").ToStdString(wxConvUTF8));
    return false;
  }
  return true;
}

bool QivReport::saveReport(const Files::HeldFolder& folder) {
  std::string text;
  // The icon files go beside the report, which names them bare.
  if (!generateText(text, folder)) {
    // An icon file is the report's part, written first: its failure is
    // said of the report the user chose.
    const int error = FDocument->getFailedImageError();
    showSaveError(folder.getPath(), whyNot(folder, error));
    return false;
  }
  // A failed save leaves the old report whole.
  const int error = ReportDocument::replaceFile(folder, folder.getName(), text.data(), text.size());
  if (error == 0) return true;
  showSaveError(folder.getPath(), whyNot(folder, error));
  return false;
}

std::string QivReport::whyNot(const Files::HeldFolder& folder, int error) {
  if (!folder.isHeld())
    return theController->describeRefusal(folder.getRefusal(), folder.getLastError()).utf8_string();
  return theController->describeRefusal(folder.refuseWrite(error), error).utf8_string();
}

void QivReport::showSaveError(const std::string& path, const std::string& reason) {
  Translation::VariableSet vars;
  vars.set("Filename", path);
  // The system's words or a text of the translations.
  vars.setExpansion("Reason", reason);
  theController->messageBox(translated("ReportWindow.SaveErrorMessage", vars),
                            translated("ReportWindow.SaveErrorTitle", vars), wxOK, this);
}

void QivReport::OnButtonprintClick(wxCommandEvent&) {
  // Print to File writes where Save would (as a PDF, the dialog's first
  // format), not in the program's working folder; with no folder of the
  // user's, at the root rather than where the dialog would (root's own).
  const std::string folder = saveFolder();
  wxPrintData printData;
  WXUtils::proposePrintFile(printData, (folder == "/" ? std::string() : folder) + "/" +
                                           saveFileName(Utils::Time(true), "pdf"));
  const wxString icons(iconFolder());
  wxString html;
  generateReport(html, icons.ToStdWstring());
  // Print to File prints into a folder of the program's own, and the
  // printout then goes where the user chose as a saved report does.
  const std::string own = theController->getAppUserDataPath();
  WXUtils::PrintFileCapture capture(own.empty() ? Files::HeldFolder()
                                                : Files::HeldFolder::folder(own, Files::riOwn));
  // The bare icon names resolve against this location; as a URL, so that
  // "#" or "%" in the folder stay part of the path.
  ReportPrintout printout(translated("WindowReport.PrintJobName"));
  printout.SetHtmlText(ReportHTMLWindow::withWordBreaks(html),
                       wxFileSystem::FileNameToURL(wxFileName::DirName(icons)));
  wxPrintDialogData dialogData(printData);
  wxPrinter printer(&dialogData);
  printer.Print(this, &printout, true);
  if (capture.wasSent()) placePrintout(capture);
}

void QivReport::placePrintout(const WXUtils::PrintFileCapture& capture) {
  const std::string& path = capture.getChosenPath();
  if (path.empty()) {
    showSaveError(capture.getChosenURI(), translated("ReportWindow.NotALocalFile").ToStdString(wxConvUTF8));
    return;
  }
  // The print dialog has asked before replacing a file already.
  Files::HeldFolder held;
  bool exists = false;
  if (!holdTarget(path, held, exists)) return;
  std::string printout;
  int error = capture.readPrintout(printout);
  if (error == ECANCELED) {
    showSaveError(path, translated("ReportWindow.PrintEndedEarly").utf8_string());
    return;
  }
  if (error != 0) {
    // The printout goes into the program's own folder first: what failed
    // there is said of that folder, not of the one chosen.
    Translation::VariableSet vars;
    vars.set("Folder", theController->getAppUserDataPath());
    vars.setExpansion("Reason", theController->describeRefusal(Files::PathRefusal(), error).utf8_string());
    showSaveError(path, translated("ReportWindow.PrintoutNotWritten", vars).utf8_string());
    return;
  }
  error = ReportDocument::replaceFile(held, held.getName(), printout.data(), printout.size());
  if (error != 0) showSaveError(path, whyNot(held, error));
}

void QivReport::OnButtoncloseClick(wxCommandEvent&) { EndModal(wxOK); }

// ---------------------------------------------------------------- operation manager

void QivReport::operationAdded(const std::string&) {}

void QivReport::operationRemoved(const std::string&) {}

void QivReport::operationStatusChanged(const std::string&) { operationChanged(); }

bool QivReport::operationFinished(const std::string&) {
  operationChanged();
  return true;
}

bool QivReport::operationStarted(const std::string&) {
  operationChanged();
  return true;
}

void QivReport::allOperationsFinished() { operationChanged(); }

void QivReport::operationChanged() {
  refreshPending = true;
  // The list's rows draw the operations' status as it is when drawn.
  if (FGridSelection != nullptr) FGridSelection->Refresh(false);
  updateSelectionToolTip();
}
