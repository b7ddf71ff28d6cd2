#include "WindowAbout.h"

#include <wx/bmpbuttn.h>
#include <wx/html/htmlwin.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
// After the native label, whose header it needs first.
#include <wx/generic/stattextg.h>

#include <utility>

#include "Group.h"
#include "Keyboard.h"
#include "Layout.h"
#include "Process.h"
#include "QivController.h"
#include "TextConversion.h"
#include "TranslationManager.h"
#include "WXLoaders.h"

namespace {

enum { ID_AGREEMENT_PANEL = 11101, ID_CLOSE_BUTTON = 11103 };

// A link line the keyboard reaches: Tab stops on it, and Enter or Space
// opens it as a click does.
class LinkLabel : public wxGenericStaticText {
 public:
  LinkLabel(wxWindow* parent, const wxString& label) {
    // Made here rather than by the base's constructor: the toolkit asks the
    // window whether it takes the focus while making it, and only this class
    // says yes.
    Create(parent, wxID_STATIC, label, wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT, "staticText");
  }
  bool AcceptsFocus() const override { return true; }
};

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(WindowAbout, wxDialog);

wxBEGIN_EVENT_TABLE(WindowAbout, wxDialog)
  EVT_IDLE(WindowAbout::OnIdle)
  EVT_BUTTON(ID_CLOSE_BUTTON, WindowAbout::OnButtonCloseClick)
wxEND_EVENT_TABLE()

WindowAbout::WindowAbout() { Init(); }

WindowAbout::WindowAbout(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& pos, const wxSize& size, long style) {
  Init();
  Create(parent, id, caption, pos, size, style);
}

WindowAbout::~WindowAbout() = default;

void WindowAbout::Init() {
  iconBitmap = nullptr;
  headerLabel = nullptr;
  titleLabel = nullptr;
  buildLabel = nullptr;
  companyLabel = nullptr;
  addressLabel = nullptr;
  webLabel = nullptr;
  emailLabel = nullptr;
  agreementPanel = nullptr;
  logoBitmap = nullptr;
  closeButton = nullptr;
  closeLabel = nullptr;
  agreementView = nullptr;
}

bool WindowAbout::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                         const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
  wxDialog::Create(parent, id, caption, pos, size, style, "dialog");
  theController->giveProgramIcon(*this);
  // Escape closes it as its Close button does.
  SetEscapeId(ID_CLOSE_BUTTON);
  CreateControls();
  Centre(wxBOTH);
  return true;
}

void WindowAbout::CreateControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  SetSizer(top);

  auto* topRow = new wxBoxSizer(wxHORIZONTAL);
  top->Add(topRow, 0, wxEXPAND | wxALL, 5);
  iconBitmap = new wxStaticBitmap(this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                  0, "staticBitmap");
  topRow->Add(iconBitmap, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  auto* lines = new wxBoxSizer(wxVERTICAL);
  topRow->Add(lines, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  // Right-aligned lines; a wrapped one keeps its lines flush right too.
  auto line = [&](const char* placeholder) {
    auto* label = new wxStaticText(this, wxID_STATIC, wxGetTranslation(placeholder),
                                   wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT, "staticText");
    lines->Add(label, 0, wxALIGN_RIGHT | wxALL, 5);
    return label;
  };
  auto link = [&](const char* placeholder) {
    auto* label = new LinkLabel(this, wxGetTranslation(placeholder));
    lines->Add(label, 0, wxALIGN_RIGHT | wxALL, 5);
    return label;
  };
  headerLabel = line("LabelAboutHeader");
  titleLabel = line("LabelAboutTitle");
  buildLabel = line("LabelAboutBuild");
  companyLabel = line("LabelAboutCompany");
  addressLabel = line("LabelAboutAddress");
  webLabel = link("LabelAboutWeb");
  emailLabel = link("LabelAboutEmail");

  agreementPanel = new wxPanel(this, ID_AGREEMENT_PANEL, wxDefaultPosition, wxDefaultSize,
                               wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
  top->Add(agreementPanel, 1, wxEXPAND | wxALL, 5);

  auto* bottomRow = new wxBoxSizer(wxHORIZONTAL);
  top->Add(bottomRow, 0, wxEXPAND | wxALL, 5);
  auto column = [&](int proportion) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    bottomRow->Add(sizer, proportion, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    return sizer;
  };
  const int centred = wxALIGN_CENTER_HORIZONTAL | wxALL;
  column(1)->Add(5, 5, 0, centred, 5);
  wxBoxSizer* middle = column(5);
  logoBitmap = new wxStaticBitmap(this, wxID_STATIC, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                  0, "staticBitmap");
  middle->Add(logoBitmap, 0, centred, 5);
  middle->Add(5, 5, 0, centred, 5);
  wxBoxSizer* right = column(1);
  right->Add(5, 5, 0, centred, 5);
  closeButton = new wxBitmapButton(this, ID_CLOSE_BUTTON, wxNullBitmap, wxDefaultPosition,
                                   wxDefaultSize, wxBORDER_NONE, wxDefaultValidator, "button");
  right->Add(closeButton, 0, centred, 5);
  closeLabel = new wxStaticText(this, wxID_STATIC, wxGetTranslation("LabelClose"),
                                wxDefaultPosition, wxDefaultSize, 0, "staticText");
  right->Add(closeLabel, 0, centred, 5);

  for (wxWindow* label : {static_cast<wxWindow*>(webLabel), static_cast<wxWindow*>(emailLabel)}) {
    label->Connect(wxID_STATIC, wxEVT_LEFT_DOWN, wxMouseEventHandler(WindowAbout::OnLinkLeftDown),
                   nullptr, this);
    label->Connect(wxID_STATIC, wxEVT_ENTER_WINDOW,
                   wxMouseEventHandler(WindowAbout::OnLinkEnterWindow), nullptr, this);
    label->Connect(wxID_STATIC, wxEVT_LEAVE_WINDOW,
                   wxMouseEventHandler(WindowAbout::OnLinkLeaveWindow), nullptr, this);
    label->Bind(wxEVT_KEY_DOWN, [this, label](wxKeyEvent& event) {
      const int key = event.GetKeyCode();
      if (event.GetModifiers() != wxMOD_NONE ||
          (key != WXK_RETURN && key != WXK_NUMPAD_ENTER && key != WXK_SPACE)) {
        event.Skip();
        return;
      }
      openLink(label);
    });
  }

  applySkin();
  // The link lines show the keyboard as the Close button does.
  for (wxWindow* label : {static_cast<wxWindow*>(webLabel), static_cast<wxWindow*>(emailLabel)})
    WXUtils::showFocusRing(label, closeButtonController.getHoverTextColor());
}

void WindowAbout::applySkin() {
  theController->applyStyle(this, "Main");
  theController->applyStyle(headerLabel, "AboutHeader");
  theController->applyStyle(titleLabel, "AboutTitle");
  for (wxWindow* label : {static_cast<wxWindow*>(buildLabel), static_cast<wxWindow*>(companyLabel),
                          static_cast<wxWindow*>(addressLabel), static_cast<wxWindow*>(webLabel),
                          static_cast<wxWindow*>(emailLabel)})
    theController->applyStyle(label, "AboutText");
  theController->applyStyle(closeLabel, "ButtonLabel");

  const OEM::OEMData* oem = theController->getOEM();
  logoBitmap->SetBitmap(WXUtils::loadBitmap(*oem->getValue("UI/Graphics/WindowAbout/Logo")));
  iconBitmap->SetBitmap(WXUtils::loadBitmap(*oem->getValue("UI/Graphics/WindowAbout/Icon")));
  closeButtonController.loadFromOEM(*oem->getGroup("UI/Graphics/WindowAbout/ButtonClose"));
  closeButtonController.setWindow(closeButton);

  SetTitle(theController->translateW("WindowAbout.Title"));
  // The dialog keeps the size its creator gives: a line longer than the
  // text column (beside the icon, inside four 5-pixel borders a side) is
  // wrapped rather than cut off.
  const int columnWidth = GetClientSize().GetWidth() - iconBitmap->GetBestSize().GetWidth() - 40;
  const std::pair<wxWindow*, const char*> texts[] = {
      {headerLabel, "WindowAbout.AboutHeader"},   {titleLabel, "WindowAbout.AboutTitle"},
      {buildLabel, "WindowAbout.AboutBuild"},     {companyLabel, "WindowAbout.AboutCompany"},
      {addressLabel, "WindowAbout.AboutAddress"}, {webLabel, "WindowAbout.AboutWeb"},
      {emailLabel, "WindowAbout.AboutEmail"}};
  for (const auto& text : texts)
    WXUtils::wrapLabel(text.first, theController->translateW(text.second), columnWidth);
  closeLabel->SetLabel(theController->translateW("WindowAbout.Close"));
}

wxString WindowAbout::decodeLicence(const std::string& bytes) {
  if (bytes.empty()) return wxString();
  const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
  if (!text.empty()) return text;
  return wxString(bytes.data(), wxConvISO8859_1, bytes.size());
}

void WindowAbout::OnIdle(wxIdleEvent& event) {
  event.Skip();
  if (agreementView != nullptr) return;
  // Made once the dialog is shown and laid out, at the panel's size then.
  agreementView = new wxHtmlWindow(agreementPanel, wxID_ANY, wxPoint(0, 0),
                                   agreementPanel->GetSize(), wxHW_SCROLLBAR_AUTO, "htmlWindow");
  // The licence is read with the keyboard too (arrows and page keys scroll
  // it): a ring round it shows when it has the keyboard.
  WXUtils::showFocusRing(agreementView, closeButtonController.getHoverTextColor(), agreementPanel);
  // Close has the keyboard first, not a link that Enter would open.
  closeButton->SetFocus();
  // The licence in the user's language when the translations carry one;
  // else the customisation's, in its one language.
  if (theController->getTranslationManager()->hasString("WindowAbout.License")) {
    agreementView->SetPage(theController->translateW("WindowAbout.License"));
    return;
  }
  // A missing licence shows an empty page rather than ending the program.
  std::string licence;
  const OEM::OEMData* oem = theController->getOEM();
  if (oem->hasValue("Settings/License")) {
    const OEM::Variant& value = oem->getValue("Settings/License")->getVariant();
    if (value.getType() == OEM::vtBinary && value.getBlobData() != nullptr)
      licence.assign(static_cast<const char*>(value.getBlobData()), size_t(value.getBlobSize()));
  }
  agreementView->SetPage(decodeLicence(licence));
}

void WindowAbout::OnButtonCloseClick(wxCommandEvent& event) {
  event.StopPropagation();
  EndModal(wxOK);
}

wxWindow* WindowAbout::linkOf(const wxMouseEvent& event) const {
  wxObject* object = event.GetEventObject();
  if (object == webLabel) return webLabel;
  if (object == emailLabel) return emailLabel;
  return nullptr;
}

void WindowAbout::OnLinkLeftDown(wxMouseEvent& event) {
  event.StopPropagation();
  wxWindow* link = linkOf(event);
  if (link != nullptr) openLink(link);
}

void WindowAbout::openLink(wxWindow* link) {
  // The address is the translator's, looked up at the moment of the click;
  // the line shows a text of its own. A relative address names a document
  // among the resources, as the help button's does.
  const char* id = link == webLabel ? "WindowAbout.ClickWebURL" : "WindowAbout.ClickEMailURL";
  const std::string address = theController->translate(id);
  Utils::openDocument(address, theController->getApplicationResourcePath());
}

void WindowAbout::OnLinkEnterWindow(wxMouseEvent& event) {
  event.StopPropagation();
  wxWindow* link = linkOf(event);
  if (link == nullptr) return;
  wxFont font = link->GetFont();
  font.SetUnderlined(true);
  link->SetFont(font);
}

void WindowAbout::OnLinkLeaveWindow(wxMouseEvent& event) {
  event.StopPropagation();
  wxWindow* link = linkOf(event);
  if (link == nullptr) return;
  wxFont font = link->GetFont();
  font.SetUnderlined(false);
  link->SetFont(font);
}
