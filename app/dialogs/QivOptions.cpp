/*
 * Implements the options dialog: the language, which device kinds the lists show, and the debug
 * log switch and file. On init the dialog saves the controller's current language and show
 * settings and fills its controls from them. The language list and the two show switches act on
 * the controller as soon as they change, while the debug log is applied only on OK. Cancel, Escape
 * and the close box all end in cancel, which puts the saved language and show settings back.
 * onOEMChanged applies the skin pictures and styles, and onTranslationsChanged the texts.
 */
#include "QivOptions.h"

#include <wx/anybutton.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <set>

#include "FileSelector.h"
#include "Group.h"
#include "Layout.h"
#include "Paths.h"
#include "TextConversion.h"
#include "Translation.h"
#include "TranslationManager.h"

namespace {

// Window identifiers for the event table below. The OK and Cancel ids also route the synthesised
// Enter press and the Escape key.
enum {
  ID_CHOICE_LANGUAGE = 10301,
  ID_CHECK_SHOW_PHYSICAL = 10302,
  ID_CHECK_SHOW_LOGICAL = 10303,
  ID_PANEL_BUTTONS = 10304,
  ID_PANEL_OK = 10305,
  ID_BUTTON_OK = 10306,
  ID_PANEL_CANCEL = 10307,
  ID_BUTTON_CANCEL = 10308,
  ID_PANEL_MAIN = 10309,
  ID_CHECK_DEBUG_LOG = 10310,
  ID_TEXT_DEBUG_LOG_FILE = 10311,
  ID_BUTTON_DEBUG_LOG_FILE = 10312,
};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(QivOptions, wxDialog);

wxBEGIN_EVENT_TABLE(QivOptions, wxDialog)
  EVT_INIT_DIALOG(QivOptions::OnInitDialog)
  EVT_CHOICE(ID_CHOICE_LANGUAGE, QivOptions::OnChoicelanguageSelected)
  EVT_CHECKBOX(ID_CHECK_SHOW_PHYSICAL, QivOptions::OnCheckshowphysicalClick)
  EVT_CHECKBOX(ID_CHECK_SHOW_LOGICAL, QivOptions::OnCheckshowlogicalClick)
  EVT_CHECKBOX(ID_CHECK_DEBUG_LOG, QivOptions::OnCheckdebuglogClick)
  EVT_BUTTON(ID_BUTTON_DEBUG_LOG_FILE, QivOptions::OnButtondebuglogfileClick)
  EVT_BUTTON(ID_BUTTON_OK, QivOptions::OnButtonokClick)
  EVT_BUTTON(ID_BUTTON_CANCEL, QivOptions::OnButtoncancelClick)
  EVT_CLOSE(QivOptions::OnCloseWindow)
  EVT_CHAR_HOOK(QivOptions::OnCharHook)
wxEND_EVENT_TABLE()

QivOptions::QivOptions() { Init(); }

QivOptions::QivOptions(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style) {
  Init();
  Create(parent, id, title, pos, size, style);
}

QivOptions::~QivOptions() = default;

void QivOptions::Init() {
  FPanelMain = nullptr;
  FLabelLanguage = nullptr;
  FChoiceLanguage = nullptr;
  FLabelShowPhysical = nullptr;
  FCheckShowPhysical = nullptr;
  FLabelShowLogical = nullptr;
  FCheckShowLogical = nullptr;
  FLabelDebugLog = nullptr;
  FCheckDebugLog = nullptr;
  FLabelDebugLogFile = nullptr;
  FTextDebugLogFile = nullptr;
  FButtonDebugLogFile = nullptr;
  FPanelButtons = nullptr;
  FPanelOK = nullptr;
  FButtonOK = nullptr;
  FLabelOK = nullptr;
  FPanelCancel = nullptr;
  FButtonCancel = nullptr;
  FLabelCancel = nullptr;
}

bool QivOptions::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                        const wxSize& size, long style) {
  // With wxWS_EX_BLOCK_EVENTS, command events from the dialog's controls stop at the dialog
  // instead of climbing on to the parent window.
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, title, pos, size, style, "dialog");
  theController->giveProgramIcon(*this);
  // Escape is Cancel; Enter is OK (OnCharHook).
  SetEscapeId(ID_BUTTON_CANCEL);
  CreateControls();
  // SetDefaultItem needs FButtonOK, so it follows CreateControls. The sizer's size hints then set
  // the minimum size from the laid-out controls before the dialog is centred.
  SetDefaultItem(FButtonOK);
  if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
  Centre(wxBOTH);
  return true;
}

void QivOptions::CreateControls() {
  auto* dialogSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(dialogSizer);

  FPanelMain = new wxPanel(this, ID_PANEL_MAIN, wxDefaultPosition, wxDefaultSize,
                           wxTAB_TRAVERSAL | wxNO_BORDER);
  dialogSizer->Add(FPanelMain, 1, wxEXPAND, 5);
  auto* panelSizer = new wxBoxSizer(wxVERTICAL);
  FPanelMain->SetSizer(panelSizer);

  // Two columns, label then control. Rows fill in order: language, physical, logical, debug log
  // switch, then the file label beside the file field and button, which is the row 4 made growable
  // below.
  auto* grid = new wxFlexGridSizer(0, 2, 0, 0);
  panelSizer->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  // These texts are replaced by onTranslationsChanged. The checks start cleared until initControls
  // sets them from the controller.
  auto label = [this](const char* text) {
    return new wxStaticText(FPanelMain, wxID_STATIC, wxGetTranslation(text), wxDefaultPosition,
                            wxDefaultSize, 0, "staticText");
  };
  auto check = [this](wxWindowID id) {
    auto* box = new wxCheckBox(FPanelMain, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "check");
    box->SetValue(false);
    return box;
  };
  const int labelFlags = wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALL;

  FLabelLanguage = label("LabelChoiceLanguage");
  grid->Add(FLabelLanguage, 0, labelFlags, 5);
  FChoiceLanguage = new wxChoice(FPanelMain, ID_CHOICE_LANGUAGE, wxDefaultPosition, wxSize(200, -1),
                                 wxArrayString(), 0, wxDefaultValidator, "choice");
  grid->Add(FChoiceLanguage, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);

  FLabelShowPhysical = label("LabelShowPhysical");
  grid->Add(FLabelShowPhysical, 0, labelFlags, 5);
  FCheckShowPhysical = check(ID_CHECK_SHOW_PHYSICAL);
  grid->Add(FCheckShowPhysical, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  FLabelShowLogical = label("LabelShowLogical");
  grid->Add(FLabelShowLogical, 0, labelFlags, 5);
  FCheckShowLogical = check(ID_CHECK_SHOW_LOGICAL);
  grid->Add(FCheckShowLogical, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  FLabelDebugLog = label("LabelDebugLog");
  grid->Add(FLabelDebugLog, 0, labelFlags, 5);
  FCheckDebugLog = check(ID_CHECK_DEBUG_LOG);
  grid->Add(FCheckDebugLog, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  auto* fileLabelSizer = new wxBoxSizer(wxHORIZONTAL);
  grid->Add(fileLabelSizer, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL, 5);
  FLabelDebugLogFile = label("LabelDebugLogFile");
  fileLabelSizer->Add(FLabelDebugLogFile, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  auto* fileSizer = new wxBoxSizer(wxHORIZONTAL);
  grid->Add(fileSizer, 0, wxEXPAND, 5);
  FTextDebugLogFile =
      new wxTextCtrl(FPanelMain, ID_TEXT_DEBUG_LOG_FILE, wxEmptyString, wxDefaultPosition,
                     wxSize(250, -1), wxTE_READONLY, wxDefaultValidator, "text");
  fileSizer->Add(FTextDebugLogFile, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  FButtonDebugLogFile =
      new wxButton(FPanelMain, ID_BUTTON_DEBUG_LOG_FILE, wxGetTranslation("ButtonLogFile"),
                   wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
  fileSizer->Add(FButtonDebugLogFile, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxTOP | wxBOTTOM, 5);

  // Row 4 is the debug log file row and column 1 the control column, so extra width goes to the
  // file field and the language list rather than to the labels.
  grid->AddGrowableRow(4, 0);
  grid->AddGrowableCol(1, 0);

  FPanelButtons = new wxPanel(FPanelMain, ID_PANEL_BUTTONS, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER);
  panelSizer->Add(FPanelButtons, 0, wxEXPAND, 5);
  auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
  FPanelButtons->SetSizer(buttonRow);
  // A stretchable 5 by 5 spacer with proportion 1 takes the free width, which pushes the OK and
  // Cancel groups to the right edge.
  buttonRow->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

  // A skinned button group: the picture button above its centred label.
  auto group = [&](wxWindowID panelId, wxWindowID buttonId, const char* text, wxPanel*& panel,
                   wxBitmapButton*& button, wxStaticText*& caption) {
    panel = new wxPanel(FPanelButtons, panelId, wxDefaultPosition, wxDefaultSize,
                        wxTAB_TRAVERSAL | wxNO_BORDER);
    buttonRow->Add(panel, 0, wxALIGN_CENTER_VERTICAL, 5);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(sizer);
    // The bitmap is empty here. The pictures come later, once initControls ties the skinned button
    // controllers to these buttons and onOEMChanged loads their groups.
    button = new wxBitmapButton(panel, buttonId, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                wxNO_BORDER, wxDefaultValidator, "button");
    sizer->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    caption = new wxStaticText(panel, wxID_STATIC, wxGetTranslation(text), wxDefaultPosition,
                               wxDefaultSize, wxALIGN_CENTRE | wxST_NO_AUTORESIZE, "staticText");
    sizer->Add(caption, 0, wxEXPAND | wxALL, 5);
  };
  group(ID_PANEL_OK, ID_BUTTON_OK, "ok", FPanelOK, FButtonOK, FLabelOK);
  group(ID_PANEL_CANCEL, ID_BUTTON_CANCEL, "cancel", FPanelCancel, FButtonCancel, FLabelCancel);
}

// Builds "[ID] English (Country) / Local (Country)", leaving out each country part when it is
// empty. An entry with ID de, English name German, local name Deutsch and no countries reads "[de]
// German / Deutsch". The UTF-8 text is converted to a wide string for the choice control.
std::wstring QivOptions::getLanguageLabel(const Translation::TranslationInfo& info) {
  std::string text = "[" + info.ID + "] " + info.EnglishLanguageName;
  if (!info.EnglishCountryName.empty()) text += " (" + info.EnglishCountryName + ")";
  text += " / " + info.LocalLanguageName;
  if (!info.LocalCountryName.empty()) text += " (" + info.LocalCountryName + ")";
  return Utils::fromUTF8(text);
}

// Runs from OnInitDialog, after CreateControls, because the button controllers need the buttons to
// exist. The values saved here are what cancel restores.
void QivOptions::initControls() {
  FControllerOK.setWindow(FButtonOK);
  FControllerCancel.setWindow(FButtonCancel);

  Translation::TranslationManager* translations = theController->getTranslationManager();
  FSavedLanguage = translations->getCurrentLanguage();
  FSavedShowLogical = theController->getShowLogicalDevices();
  FSavedShowPhysical = theController->getShowPhysicalDevices();
  FCheckShowLogical->SetValue(FSavedShowLogical);
  FCheckShowPhysical->SetValue(FSavedShowPhysical);
  // A log switched on whose file could not be made is not written: the
  // switch shows it off, the field the path it was refused at.
  int logError = 0;
  Files::PathRefusal logRefusal;
  FCheckDebugLog->SetValue(theController->isDebugLogEnabled() &&
                           !theController->getDebugLogFailure(logError, logRefusal));
  FSavedDebugLogFile = theController->getDebugLogFile();
  FTextDebugLogFile->ChangeValue(WXUtils::showPath(FSavedDebugLogFile));

  // Items in identifier order, whatever their displayed names.
  std::set<std::string> ids;
  translations->getTranslationIDs(ids);
  FLanguageIDs.clear();
  FChoiceLanguage->Clear();
  // FLanguageIDs stays parallel to the choice items: an id whose translation cannot be had is left
  // out of both, so choice index i names FLanguageIDs[i]. When the current language is not among
  // them, nothing is selected.
  for (const std::string& id : ids) {
    const Translation::Translation* translation = translations->getTranslation(id);
    if (translation == nullptr) continue;
    FLanguageIDs.push_back(id);
    const Translation::TranslationInfo& info = translation->getInfo();
    FChoiceLanguage->Append(getLanguageLabel(info));
    if (info.ID == FSavedLanguage) FChoiceLanguage->SetSelection(int(FLanguageIDs.size()) - 1);
  }

  // Skin first, then the translated texts; the final Fit sizes the dialog to the result.
  onOEMChanged();
  onTranslationsChanged();
  Fit();
}

void QivOptions::onOEMChanged() {
  const OEM::OEMData* oem = theController->getOEM();
  // Both groups are among the required push-button groups checked against the customisation.
  FControllerOK.loadFromOEM(*oem->getGroup("UI/Graphics/WindowOptions/ButtonOK"));
  FControllerCancel.loadFromOEM(*oem->getGroup("UI/Graphics/WindowOptions/ButtonCancel"));

  for (wxWindow* panel : {static_cast<wxWindow*>(FPanelMain), static_cast<wxWindow*>(FPanelButtons),
                          static_cast<wxWindow*>(FPanelOK), static_cast<wxWindow*>(FPanelCancel)})
    theController->applyStyle(panel, "Main");
  theController->applyStyle(FLabelOK, "ButtonLabel");
  theController->applyStyle(FLabelCancel, "ButtonLabel");
  for (wxWindow* option :
       {static_cast<wxWindow*>(FLabelLanguage), static_cast<wxWindow*>(FLabelShowLogical),
        static_cast<wxWindow*>(FLabelShowPhysical), static_cast<wxWindow*>(FLabelDebugLog),
        static_cast<wxWindow*>(FLabelDebugLogFile), static_cast<wxWindow*>(FTextDebugLogFile)})
    theController->applyStyle(option, "Option");
  theController->applyStyle(FButtonDebugLogFile, "TextButton");
}

void QivOptions::onTranslationsChanged() {
  // Reapplies the skin and then sets every text from the translations, so one call brings the
  // whole dialog up to date.
  onOEMChanged();
  SetTitle(theController->translateW("WindowOptions.Title"));
  FLabelOK->SetLabel(theController->translateW("WindowOptions.ButtonOK"));
  FLabelCancel->SetLabel(theController->translateW("WindowOptions.ButtonCancel"));
  FLabelLanguage->SetLabel(theController->translateW("WindowOptions.LabelLanguage"));
  FLabelShowLogical->SetLabel(theController->translateW("WindowOptions.LabelShowLogical"));
  FLabelShowPhysical->SetLabel(theController->translateW("WindowOptions.LabelShowPhysical"));
  FLabelDebugLog->SetLabel(theController->translateW("WindowOptions.LabelDebugLog"));
  FLabelDebugLogFile->SetLabel(theController->translateW("WindowOptions.LabelDebugLogFile"));
  FButtonDebugLogFile->SetLabel(theController->translateW("WindowOptions.ButtonDebugLogFile"));
  // The button captions keep their size when their text changes: they are
  // sized again from the new texts.
  FLabelOK->InvalidateBestSize();
  FLabelCancel->InvalidateBestSize();
  Fit();
  WXUtils::layoutAll(this);
}

void QivOptions::OnInitDialog(wxInitDialogEvent& event) {
  // Skip lets wxWidgets run its own dialog initialisation too; the controls are then filled from
  // the controller.
  event.Skip();
  initControls();
}

void QivOptions::OnChoicelanguageSelected(wxCommandEvent& event) {
  event.StopPropagation();
  // GetSelection gives -1 when nothing is chosen, and the bounds check also keeps an index from
  // reading past FLanguageIDs. The language is set at once, and cancel puts FSavedLanguage back.
  const int index = FChoiceLanguage->GetSelection();
  if (index < 0 || index >= int(FLanguageIDs.size())) return;
  theController->getTranslationManager()->setLanguage(FLanguageIDs[index]);
}

// The setting is passed to the controller immediately; cancel restores FSavedShowPhysical.
void QivOptions::OnCheckshowphysicalClick(wxCommandEvent& event) {
  event.StopPropagation();
  theController->setShowPhysicalDevices(FCheckShowPhysical->GetValue());
}

// The setting is passed to the controller immediately; cancel restores FSavedShowLogical.
void QivOptions::OnCheckshowlogicalClick(wxCommandEvent& event) {
  event.StopPropagation();
  theController->setShowLogicalDevices(FCheckShowLogical->GetValue());
}

// The switch is read only when OK is pressed, so its click needs no action of its own.
void QivOptions::OnCheckdebuglogClick(wxCommandEvent& event) { event.Skip(); }

void QivOptions::OnButtondebuglogfileClick(wxCommandEvent& event) {
  event.Skip();
  // The chooser starts at the folder and name of the path now shown. An empty result means the
  // chooser was closed without a choice, and the field is left as it was.
  const std::wstring path = FTextDebugLogFile->GetValue().ToStdWstring();
  WXUtils::FileSelectorRequest request;
  request.message = theController->translateW("WindowOptions.DebugLogBrowseMessage");
  request.folder = Utils::toUTF8(Files::getDirectory(path));
  request.fileName = Files::getFileName(path);
  request.wildcard = debugLogWildcard();
  // A save chooser, so a file that does not exist yet can be named; choosing an existing one asks
  // first.
  request.flags = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
  request.parent = this;
  const std::string file = WXUtils::selectFile(request);
  if (file.empty()) return;
  // The field is read back as the path: a name that would not read back
  // as the same bytes is refused rather than turned into another.
  if (!WXUtils::showsAsItIs(file)) {
    Translation::VariableSet vars;
    vars.set("Filename", file);
    theController->messageBox(theController->translateW("WindowOptions.DebugLogNameNotShown", vars),
                              theController->translateW("WindowOptions.DebugLogRefusedTitle"), wxOK, this);
    return;
  }
  FTextDebugLogFile->ChangeValue(WXUtils::showPath(file));
}

void QivOptions::OnButtonokClick(wxCommandEvent& event) {
  event.Skip();
  // While the field shows the stored path, that path stays as it is.
  const wxString shown = FTextDebugLogFile->GetValue();
  // Comparing the field with how the stored path is shown, rather than converting the field back,
  // keeps the stored bytes as they are. Any other field text came from the chooser, which only
  // accepts names that read back unchanged.
  const std::string path = shown == WXUtils::showPath(FSavedDebugLogFile)
                               ? FSavedDebugLogFile
                               : Utils::toUTF8(shown.ToStdWstring());
  theController->setDebugLog(FCheckDebugLog->GetValue(), path);
  // A log that cannot be written is said at once, not only in the log.
  theController->tellDebugLogFailure(this);
  EndModal(wxOK);
}

void QivOptions::OnButtoncancelClick(wxCommandEvent& event) {
  event.Skip();
  cancel();
}

// The close box acts as Cancel. The event is not skipped, so wxWidgets' default close handling
// does not run, and EndModal in cancel ends the dialog.
void QivOptions::OnCloseWindow(wxCloseEvent&) { cancel(); }

void QivOptions::OnCharHook(wxKeyEvent& event) {
  // The toolkit gives Enter to the control that has the keyboard (a switch
  // would flip, the language list open); a button keeps its own.
  const int key = event.GetKeyCode();
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && event.GetModifiers() == wxMOD_NONE &&
      dynamic_cast<wxAnyButton*>(FindFocus()) == nullptr) {
    // A button event with OK's id, sent to OK's handler, runs OnButtonokClick just as a click
    // would. Returning without Skip consumes the key.
    wxCommandEvent ok(wxEVT_BUTTON, ID_BUTTON_OK);
    ok.SetEventObject(FButtonOK);
    FButtonOK->GetEventHandler()->ProcessEvent(ok);
    return;
  }
  // Any other key, and Enter on a focused button, goes on to its usual handling, so Escape still
  // reaches the Cancel set by SetEscapeId.
  event.Skip();
}

// Restores only what the dialog changed live: the show settings and the language. The debug log is
// never applied before OK, so none of it needs undoing.
void QivOptions::cancel() {
  theController->setShowLogicalDevices(FSavedShowLogical);
  theController->setShowPhysicalDevices(FSavedShowPhysical);
  theController->getTranslationManager()->setLanguage(FSavedLanguage);
  EndModal(wxCANCEL);
}
