/*
 * Two panels draw their whole picture in the erase-background handler. CirclePanel's setters pass
 * through change, which calls modified only when a value really differs. modified queues one
 * deferred callback that drops the cached bitmap and refreshes the panel. The next erase event
 * then re-renders the bitmap at the client size and copies it to the screen. GradientPanel's
 * setters refresh at once, and its handler fills the client rectangle with one or two linear
 * gradients chosen by the style.
 */
#include "SkinPanels.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <algorithm>
#include <memory>

// Registered under their qualified names so that layouts can create them by
// class name.
wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::CirclePanel, wxPanel);
wxIMPLEMENT_DYNAMIC_CLASS(WXUtils::GradientPanel, wxPanel);

namespace WXUtils {

// Only the erase-background event is bound, so each panel paints everything there.
wxBEGIN_EVENT_TABLE(CirclePanel, wxPanel)
  EVT_ERASE_BACKGROUND(CirclePanel::OnEraseBackground)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(GradientPanel, wxPanel)
  EVT_ERASE_BACKGROUND(GradientPanel::OnEraseBackground)
wxEND_EVENT_TABLE()

namespace {

// The value is assigned and the panel marked modified only when it differs, so applying the same
// style twice causes no re-rendering; T needs operator==.
template <typename T>
void change(T& field, const T& value, CirclePanel& panel) {
  if (field == value) return;
  field = value;
  panel.modified();
}

}  // namespace

void CirclePanel::setRingColor(const wxColour& colour) { change(FRingColor, colour, *this); }
void CirclePanel::setCircleColor(const wxColour& colour) { change(FCircleColor, colour, *this); }
void CirclePanel::setBorderThickness(int thickness) { change(FBorderThickness, thickness, *this); }
void CirclePanel::setRingThickness(int thickness) { change(FRingThickness, thickness, *this); }

void CirclePanel::modified() {
  // While a callback is queued, further calls return at once; the four setters applyStyle calls in
  // a row therefore queue a single CallAfter.
  if (FRefreshPending) return;
  FRefreshPending = true;
  // The flag is cleared inside the callback, so a change made after it runs queues a new one.
  CallAfter([this] {
    FRefreshPending = false;
    // Dropping the bitmap makes IsOk false, which forces OnEraseBackground to re-render even when
    // the size is unchanged.
    FCachedPicture = wxNullBitmap;
    Refresh(true);
  });
}

void CirclePanel::render(const wxSize& size) {
  const int w = size.GetWidth();
  const int h = size.GetHeight();
  // The bitmap is recreated at the client size and filled with the background colour, because the
  // disc does not cover the corners.
  FCachedPicture.Create(w, h, 24);
  wxMemoryDC dc(FCachedPicture);
  const wxColour background = GetBackgroundColour();
  dc.SetPen(wxPen(background, 1, wxPENSTYLE_SOLID));
  dc.SetBrush(wxBrush(background, wxBRUSHSTYLE_SOLID));
  dc.DrawRectangle(0, 0, w, h);

  // The smaller side minus two leaves a one-pixel margin. For w=100, h=60: d=58, r=29, cx=50,
  // cy=30; with border 4 and ring 10, r1=25 and r2=15.
  const double d = std::min(w - 2, h - 2);
  const double r = d / 2;
  const double cx = 1 + (w - 2) / 2.0;
  const double cy = 1 + (h - 2) / 2.0;
  const double r1 = r - FBorderThickness;
  const double r2 = r1 - FRingThickness;

  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  // Without a graphics context, the cached bitmap keeps only the background fill.
  if (!gc) return;
  gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
  gc->SetInterpolationQuality(wxINTERPOLATION_BEST);
  // A radius of 0 or less has nothing to show; skipping it keeps a panel
  // too small for its thicknesses from drawing stray lines.
  if (r > 0) {
    gc->SetPen(wxPen(FCircleColor, 1, wxPENSTYLE_SOLID));
    gc->SetBrush(wxBrush(FCircleColor, wxBRUSHSTYLE_SOLID));
    gc->DrawEllipse(cx - r, cy - r, d, d);
  }
  // The ring needs both edges positive. With r=12 and the default thicknesses, r1=8 and r2=-2, so
  // only the disc is drawn.
  if (r1 > 0 && r2 > 0) {
    gc->SetPen(wxPen(FRingColor, 1, wxPENSTYLE_SOLID));
    gc->SetBrush(wxBrush(FRingColor, wxBRUSHSTYLE_SOLID));
    wxGraphicsPath path = gc->CreatePath();
    // The outer arc runs clockwise from start to end and the inner arc runs back the other way;
    // closing the path gives the band between r1 and r2.
    path.AddArc(cx, cy, r1, FStartAngle, FEndAngle, true);
    path.AddArc(cx, cy, r2, FEndAngle, FStartAngle, false);
    path.CloseSubpath();
    gc->DrawPath(path, wxODDEVEN_RULE);
  }
}

void CirclePanel::OnEraseBackground(wxEraseEvent& event) {
  const wxSize size = GetClientSize();
  // Without a client area there is no picture to make and nothing to show.
  if (size.GetWidth() <= 0 || size.GetHeight() <= 0) return;
  // The picture is re-rendered only when it has been dropped or the client size changed; otherwise
  // the cached bitmap is reused.
  if (!FCachedPicture.IsOk() || FCachedPicture.GetSize() != size) render(size);
  event.GetDC()->DrawBitmap(FCachedPicture, GetClientAreaOrigin(), false);
}

// Unlike CirclePanel, every set refreshes, even when the value is the same.
void GradientPanel::setGradientStartColor(const wxColour& colour) {
  FStartColor = colour;
  Refresh(true);
}

void GradientPanel::setGradientEndColor(const wxColour& colour) {
  FEndColor = colour;
  Refresh(true);
}

void GradientPanel::setGradientStyle(int style) {
  FGradientStyle = style;
  Refresh(true);
}

void GradientPanel::OnEraseBackground(wxEraseEvent& event) {
  wxDC& dc = *event.GetDC();
  const wxRect rect(GetClientAreaOrigin(), GetClientSize());
  // Parts with no width or height are skipped, for example the top half of a one-row panel in the
  // mirrored style.
  auto fill = [&dc](const wxRect& part, const wxColour& from, const wxColour& to,
                    wxDirection direction) {
    if (part.GetWidth() > 0 && part.GetHeight() > 0) dc.GradientFillLinear(part, from, to, direction);
  };
  // These are integer halves: a height of 7 gives a top part of 3 rows and a bottom part of 4.
  const int halfWidth = rect.GetWidth() / 2;
  const int halfHeight = rect.GetHeight() / 2;
  switch (FGradientStyle) {
    case gsPlain:
      // Both ends use the background colour, which gives a solid fill.
      fill(rect, GetBackgroundColour(), GetBackgroundColour(), wxRIGHT);
      break;
    case gsHorizontal:
      fill(rect, FStartColor, FEndColor, wxRIGHT);
      break;
    case gsVertical:
      fill(rect, FStartColor, FEndColor, wxDOWN);
      break;
    case gsVerticalMirror:
      fill(wxRect(rect.x, rect.y, rect.width, halfHeight), FStartColor, FEndColor, wxDOWN);
      fill(wxRect(rect.x, rect.y + halfHeight, rect.width, rect.height - halfHeight), FEndColor,
           FStartColor, wxDOWN);
      break;
    case gsHorizontalMirror:
      // The middle column belongs to both halves; the right half paints it last.
      fill(wxRect(rect.x, rect.y, halfWidth, rect.height), FStartColor, FEndColor, wxRIGHT);
      // The right half starts one column before the midpoint, clamped at 0. For a width of 10, the
      // left half covers columns 0–4 and the right half covers 4–9.
      fill(wxRect(rect.x + std::max(halfWidth - 1, 0), rect.y,
                  rect.width - std::max(halfWidth - 1, 0), rect.height),
           FEndColor, FStartColor, wxRIGHT);
      break;
    // Unknown styles leave the background unpainted.
    default:
      break;
  }
}

}  // namespace WXUtils
