#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/panel.h>

class wxEraseEvent;

namespace WXUtils {

// A panel painting a filled disc with a ring around it. The rendering is
// cached and redone only after a change of colour, thickness or size; a burst
// of changes leads to one re-rendering.
class CirclePanel : public wxPanel {
 public:
  CirclePanel() = default;

  void setRingColor(const wxColour& colour);
  void setCircleColor(const wxColour& colour);
  void setBorderThickness(int thickness);
  void setRingThickness(int thickness);
  // Schedules one deferred re-rendering for any number of changes made
  // within one turn of the event loop.
  void modified();

  bool isRefreshPending() const { return FRefreshPending; }
  const wxBitmap& getCachedPicture() const { return FCachedPicture; }

  void OnEraseBackground(wxEraseEvent& event);

 private:
  void render(const wxSize& size);

  bool FRefreshPending = false;
  wxBitmap FCachedPicture;
  int FRingThickness = 10;
  int FBorderThickness = 4;
  wxColour FRingColor{255, 0, 0};
  wxColour FCircleColor{0, 0, 0};
  double FStartAngle = 0;
  double FEndAngle = 6.283185307179586;

  wxDECLARE_DYNAMIC_CLASS(CirclePanel);
  wxDECLARE_EVENT_TABLE();
};

// A panel painting its background as a linear colour gradient.
class GradientPanel : public wxPanel {
 public:
  // 0 plain background colour, 1 left to right, 2 top to bottom, 3 mirrored
  // at the middle row, 4 mirrored at the middle column; other values paint
  // nothing.
  enum EGradientStyle { gsPlain = 0, gsHorizontal, gsVertical, gsVerticalMirror, gsHorizontalMirror };

  GradientPanel() = default;

  void setGradientStartColor(const wxColour& colour);
  void setGradientEndColor(const wxColour& colour);
  void setGradientStyle(int style);
  int getGradientStyle() const { return FGradientStyle; }

  void OnEraseBackground(wxEraseEvent& event);

 private:
  int FGradientStyle = gsPlain;
  wxColour FStartColor{255, 255, 255};
  wxColour FEndColor{0, 0, 0};

  wxDECLARE_DYNAMIC_CLASS(GradientPanel);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace WXUtils
