/*
 * Shows one of two bitmaps beside the control's label. Setting an image invalidates the best size
 * and refreshes; SetValue only refreshes, because the best size does not depend on the value.
 * OnPaint centres the picture and the text vertically. DoGetBestSize allows room for the larger of
 * the two pictures plus the label, so flipping the value never changes the size.
 */
#include "StateIndicator.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::StateIndicator, wxControl);

namespace WXUtils {

wxBEGIN_EVENT_TABLE(StateIndicator, wxControl)
  EVT_ERASE_BACKGROUND(StateIndicator::OnEraseBackground)
  EVT_PAINT(StateIndicator::OnPaint)
wxEND_EVENT_TABLE()

bool StateIndicator::Create(wxWindow* parent, wxWindowID id, const wxString& label,
                            const wxPoint& pos, const wxSize& size, long style,
                            const wxString& name) {
  // Any requested border is replaced by none. The full repaint on resize is needed because the
  // content is centred.
  if (!wxControl::Create(parent, id, pos, size,
                         (style & ~wxBORDER_MASK) | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE,
                         wxDefaultValidator, name)) {
    return false;
  }
  SetLabel(label);
  // Sizers ask for the best size; a fixed size given here still wins.
  SetInitialSize(size);
  return true;
}

void StateIndicator::changed() {
  InvalidateBestSize();
  Refresh(true);
}

void StateIndicator::SetValue(bool value) {
  FValue = value;
  Refresh(true);
}

void StateIndicator::setOnImage(const wxBitmap& image) {
  FOnImage = image;
  changed();
}

void StateIndicator::setOffImage(const wxBitmap& image) {
  FOffImage = image;
  changed();
}

// Skipping lets the default erasing paint the background before OnPaint draws.
void StateIndicator::OnEraseBackground(wxEraseEvent& event) { event.Skip(); }

void StateIndicator::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize client = GetClientSize();
  const wxBitmap& picture = FValue ? FOnImage : FOffImage;
  // There is a two-pixel margin before the picture and another after it. A 16-pixel-wide picture
  // puts the text at x=20.
  int x = 2;
  if (picture.IsOk()) {
    // Integer centring: a picture taller than the client gets a negative y and is clipped.
    dc.DrawBitmap(picture, 2, (client.GetHeight() - picture.GetHeight()) / 2, false);
    x += picture.GetWidth() + 2;
  }
  dc.SetFont(GetFont());
  const wxString label = GetLabel();
  const wxSize text = dc.GetTextExtent(label);
  dc.DrawText(label, x, (client.GetHeight() - text.GetHeight()) / 2);
}

wxSize StateIndicator::DoGetBestSize() const {
  wxSize best(16, 16);
  // Pictures 16×16 with a label 40×14 give width max(16, 20)+40 = 60 and height 16.
  for (const wxBitmap* picture : {&FOnImage, &FOffImage}) {
    if (!picture->IsOk()) continue;
    best.x = std::max(best.x, picture->GetWidth() + 4);
    best.y = std::max(best.y, picture->GetHeight());
  }
  const wxString label = GetLabel();
  if (!label.empty()) {
    // A scratch memory DC measures the text, because this const method has no paint DC.
    wxBitmap scratch(1, 1);
    wxMemoryDC dc(scratch);
    dc.SetFont(GetFont());
    const wxSize text = dc.GetTextExtent(label);
    best.y = std::max(best.y, text.GetHeight());
    best.x += text.GetWidth();
  }
  return best;
}

}  // namespace WXUtils
