#include "MessageWindow.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>

#include "Keyboard.h"
#include "Layout.h"
#include "QivController.h"

namespace {

const wxWindowID ID_PANEL_MAIN = 12501;
const wxWindowID ID_PANEL_BUTTONS = 12502;
const wxWindowID ID_SCROLLED_MESSAGE = 12503;
const wxWindowID ID_TEXT_QUESTION = 12504;
const wxWindowID ID_FIRST_BUTTON = 30000;
// Messages wider than this are wrapped: at blanks, and inside a word wider
// than this.
const int kWrapWidth = 600;
// Lines of a scrolling message that stay in view however small a window
// manager makes the window.
const int kLeastScrolledLines = 3;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(MessageWindow, wxDialog);

wxBEGIN_EVENT_TABLE(MessageWindow, wxDialog)
  EVT_WINDOW_CREATE(MessageWindow::OnCreate)
  EVT_CHAR_HOOK(MessageWindow::OnCharHook)
wxEND_EVENT_TABLE()

MessageWindow::MessageWindow() { Init(); }

MessageWindow::MessageWindow(wxWindow* parent, wxWindowID id, const wxString& caption,
                             const wxPoint& pos, const wxSize& size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

MessageWindow::~MessageWindow() = default;

void MessageWindow::Init() {
  FTextMessage = nullptr;
  FScrolledMessage = nullptr;
  FTextQuestion = nullptr;
  FSizerButtons = nullptr;
  FPanelMain = nullptr;
  FPanelButtons = nullptr;
}

bool MessageWindow::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                           const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  theController->giveProgramIcon(*this);
  CreateControls();
  return true;
}

void MessageWindow::CreateControls() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(sizer);

  FPanelMain = new wxPanel(this, ID_PANEL_MAIN, wxDefaultPosition, wxDefaultSize,
                           wxTAB_TRAVERSAL | wxNO_BORDER);
  sizer->Add(FPanelMain, 1, wxEXPAND, 5);
  auto* panelSizer = new wxBoxSizer(wxVERTICAL);
  FPanelMain->SetSizer(panelSizer);

  FScrolledMessage = new wxScrolledWindow(FPanelMain, ID_SCROLLED_MESSAGE, wxDefaultPosition, wxDefaultSize,
                                          wxVSCROLL | wxNO_BORDER);
  panelSizer->Add(FScrolledMessage, 1, wxEXPAND, 0);
  auto* scrolledSizer = new wxBoxSizer(wxVERTICAL);
  FScrolledMessage->SetSizer(scrolledSizer);
  FTextMessage = new wxStaticText(FScrolledMessage, wxID_STATIC, wxGetTranslation("Static text"),
                                  wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE, "staticText");
  scrolledSizer->Add(FTextMessage, 0, wxALL, 5);

  FTextQuestion = new wxStaticText(FPanelMain, ID_TEXT_QUESTION, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_CENTRE, "staticText");
  panelSizer->Add(FTextQuestion, 0, wxALIGN_CENTRE_HORIZONTAL | wxALL, 5);
  FTextQuestion->Hide();
  panelSizer->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 0);

  FPanelButtons = new wxPanel(FPanelMain, ID_PANEL_BUTTONS, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER);
  panelSizer->Add(FPanelButtons, 0, wxEXPAND, 5);
  FSizerButtons = new wxBoxSizer(wxHORIZONTAL);
  FPanelButtons->SetSizer(FSizerButtons);
  // Pushes the buttons added later to the right edge.
  FSizerButtons->Add(5, 5, 1, wxEXPAND | wxALL, 5);
}

int MessageWindow::showMessage(const wxString& message, const wxString& caption, long style) {
  theController->applyStyle(FPanelMain, "Main");
  theController->applyStyle(FScrolledMessage, "Main");
  theController->applyStyle(FTextMessage, "Main");
  theController->applyStyle(FTextQuestion, "Main");
  theController->applyStyle(FPanelButtons, "Main");

  static const struct {
    int flag;
    const char* label;
  } kButtons[] = {{wxYES, "MessageBox.Yes"},
                  {wxNO, "MessageBox.No"},
                  {wxOK, "MessageBox.Ok"},
                  {wxCANCEL, "MessageBox.Cancel"}};
  const Translation::VariableSet noVariables;
  int nextId = ID_FIRST_BUTTON;
  for (const auto& kind : kButtons) {
    if ((style & kind.flag) == 0) continue;
    auto* button = new wxButton(FPanelButtons, nextId,
                                wxString(theController->translateW(kind.label, noVariables)),
                                wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    FSizerButtons->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // No button is made the default one: Return only presses a focused one.
    if (kind.flag == wxNO && (style & wxNO_DEFAULT) != 0) button->SetFocus();
    button->Connect(wxID_ANY, wxEVT_BUTTON, wxCommandEventHandler(MessageWindow::OnButtonClick),
                    nullptr, this);
    theController->applyStyle(button, "TextButton");
    FButtonMap[nextId] = kind.flag;
    ++nextId;
  }

  SetTitle(caption);
  setWrapped(FTextMessage, message);
  FScrolledMessage->SetMinSize(FScrolledMessage->GetSizer()->GetMinSize());

  // The whole text and full buttons are also the window's smallest size: a
  // window manager that learns the size of its frame only once the window
  // is shown takes that room from the window itself, down to this size and
  // no further.
  GetSizer()->SetSizeHints(this);
  // The toolkit makes the window no larger than the screen, whatever it
  // holds: the sizer's own measure says how large it would be.
  const int room = roomOnScreen();
  if (GetSizer()->GetMinSize().GetHeight() > room) {
    // Too tall for the screen: the message scrolls, and its question stays
    // in view with the buttons, whatever the window manager leaves of the
    // window down to a few lines of the message.
    const size_t paragraph = message.rfind("\n\n");
    if (paragraph != wxString::npos) {
      setWrapped(FTextMessage, message.Left(paragraph));
      setWrapped(FTextQuestion, message.Mid(paragraph + 2));
      FTextQuestion->Show();
    }
    const int line = FTextMessage->GetCharHeight();
    FScrolledMessage->SetScrollRate(0, line);
    FScrolledMessage->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_ALWAYS);
    const wxSize text = FScrolledMessage->GetSizer()->GetMinSize();
    FScrolledMessage->SetMinSize(
        wxSize(text.GetWidth() + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, FScrolledMessage),
               kLeastScrolledLines * line));
    FScrolledMessage->FitInside();
    GetSizer()->SetSizeHints(this);
    SetClientSize(wxSize(GetClientSize().GetWidth(), std::max(GetClientSize().GetHeight(), room)));
  }
  Centre(wxBOTH);
  return WXUtils::showModal(*this);
}

void MessageWindow::setWrapped(wxStaticText* label, const wxString& text) {
  // Messages carry names users chose (labels, folders): an "&" is shown.
  label->SetLabelText(text);
  // Measured as the toolkit draws the label. The measure the wrapping goes
  // by comes out a little narrower, so a line it made may not fit in the
  // width it gives, and the label would then break its last word onto a
  // line it has no room for: wrapped narrower until the label as drawn
  // fits.
  const auto drawnWidth = [label] {
    label->InvalidateBestSize();
    return label->GetBestSize().GetWidth();
  };
  if (drawnWidth() > kWrapWidth) {
    int wrapWidth = kWrapWidth;
    for (int tries = 0; tries < 4; ++tries) {
      label->SetLabelText(WXUtils::wrapText(label, text, wrapWidth));
      const int excess = drawnWidth() - kWrapWidth;
      if (excess <= 0 || wrapWidth - excess < kWrapWidth / 2) break;
      wrapWidth -= excess;
    }
  }
  label->SetMinSize(label->GetBestSize());
}

int MessageWindow::roomOnScreen() const {
  // The screen of the window it belongs to. Before the window is shown the
  // toolkit knows its frame only from earlier windows; the frame of the
  // window it belongs to is the better guess then.
  const wxWindow* over = GetParent() != nullptr ? wxGetTopLevelParent(GetParent()) : nullptr;
  const wxRect area = wxDisplay(over != nullptr ? over : this).GetClientArea();
  int frame = GetSize().GetHeight() - GetClientSize().GetHeight();
  if (over != nullptr) frame = std::max(frame, over->GetSize().GetHeight() - over->GetClientSize().GetHeight());
  return area.GetHeight() - frame;
}

void MessageWindow::OnCreate(wxWindowCreateEvent& event) { event.Skip(); }

void MessageWindow::OnCharHook(wxKeyEvent& event) {
  // Escape answers as the close box does: no button's flag, so a question
  // counts as refused.
  if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
    EndModal(wxID_CANCEL);
    return;
  }
  event.Skip();
}

void MessageWindow::OnButtonClick(wxCommandEvent& event) {
  event.StopPropagation();
  auto found = FButtonMap.find(event.GetId());
  if (found != FButtonMap.end()) EndModal(found->second);
}
