/*
 * Gives a wx bitmap button a skin's per-state pictures. loadFromOEM reads a group's images,
 * colours and text centre and passes them to setImages, which, like setLabel, stores them and
 * marks the pictures dirty. redraw rebuilds the pictures only when they are dirty: label drawn in
 * each state's colour, plus a focus ring on a copy of the normal picture. It then hands the button
 * the pressed or released set. The mouse handlers only flip the pressed flag and redraw, skipping
 * each event so the button still gets it.
 */
#include "PushButtonController.h"

#include "Group.h"
#include "WXLoaders.h"
#include "SkinStyles.h"

#include <wx/anybutton.h>
#include <wx/dcmemory.h>
#include <wx/rawbmp.h>
#include <wx/window.h>

#include <algorithm>

namespace WXUtils {

namespace {

// Skin colours a button falls back to when its group names none.
constexpr int32_t DefaultTextColor = 0x000000;
constexpr int32_t DefaultHoverTextColor = 0xDDDDDD;

wxBitmap imageOf(const OEM::Group& group, const char* key, const wxBitmap& fallback) {
  return group.hasValue(key) ? loadBitmap(*group.value(key)) : fallback;
}

// The fallback goes through skinColour too, so a group's value and a default are read the same
// way.
wxColour colourOf(const OEM::Group& group, const char* key, int32_t fallback) {
  return skinColour(group.hasValue(key) ? group.value(key)->getVariant().getInt() : fallback);
}

}  // namespace

WXPushButtonController::WXPushButtonController() = default;

// Unbinding here keeps a live button from calling handlers of a destroyed controller.
WXPushButtonController::~WXPushButtonController() { setWindow(nullptr); }

void WXPushButtonController::setWindow(wxWindow* window) {
  if (wxWindow* old = FWindow.get()) {
    old->Unbind(wxEVT_LEFT_DOWN, &WXPushButtonController::onLeftDown, this);
    old->Unbind(wxEVT_LEFT_UP, &WXPushButtonController::onLeftUp, this);
    old->Unbind(wxEVT_LEAVE_WINDOW, &WXPushButtonController::onLeaveWindow, this);
  }
  // Reset before the null check, so detaching also leaves the controller released.
  FWindow = nullptr;
  FPressed = false;
  if (!window) return;
  FWindow = window;
  window->Bind(wxEVT_LEFT_DOWN, &WXPushButtonController::onLeftDown, this);
  window->Bind(wxEVT_LEFT_UP, &WXPushButtonController::onLeftUp, this);
  window->Bind(wxEVT_LEAVE_WINDOW, &WXPushButtonController::onLeaveWindow, this);
  // Images set before a window was attached are still dirty, so this first redraw builds the
  // pictures with the new window's font.
  redraw();
}

void WXPushButtonController::loadFromOEM(const OEM::Group& group) {
  // A missing state image falls back to "Default"; with no "Default" either, that state's picture
  // is not OK and redraw leaves its slot alone.
  const wxBitmap fallback = imageOf(group, "Default", wxNullBitmap);
  const wxBitmap normal = imageOf(group, "Normal", fallback);
  const wxBitmap hover = imageOf(group, "Hover", fallback);
  const wxBitmap pushing = imageOf(group, "Pushing", fallback);
  const wxBitmap disabled = imageOf(group, "Disabled", fallback);
  // Without TextCenterX/Y the label centres on the normal image: a 120x40 image gives (60, 20);
  // with no normal image, (0, 0).
  const int centerX = group.hasValue("TextCenterX") ? group.value("TextCenterX")->getVariant().getInt()
                                                     : (normal.IsOk() ? normal.GetWidth() / 2 : 0);
  const int centerY = group.hasValue("TextCenterY") ? group.value("TextCenterY")->getVariant().getInt()
                                                     : (normal.IsOk() ? normal.GetHeight() / 2 : 0);
  setImages(normal, hover, pushing, disabled, colourOf(group, "NormalTextColor", DefaultTextColor),
            focusColour(group), colourOf(group, "PushingTextColor", DefaultTextColor),
            colourOf(group, "DisabledTextColor", DefaultTextColor), centerX, centerY);
}

wxColour WXPushButtonController::focusColour(const OEM::Group& group) {
  return colourOf(group, "HoverTextColor", DefaultHoverTextColor);
}

void WXPushButtonController::setImages(const wxBitmap& normal, const wxBitmap& hover,
                                       const wxBitmap& pushing, const wxBitmap& disabled,
                                       const wxColour& normalText, const wxColour& hoverText,
                                       const wxColour& pushingText, const wxColour& disabledText,
                                       int textCenterX, int textCenterY) {
  FNormalImage = normal;
  FHoverImage = hover;
  FPushingImage = pushing;
  FDisabledImage = disabled;
  FNormalTextColor = normalText;
  FHoverTextColor = hoverText;
  FPushingTextColor = pushingText;
  FDisabledTextColor = disabledText;
  FTextCenterX = textCenterX;
  FTextCenterY = textCenterY;
  FDirty = true;
  // Without a window no font exists to measure the label; the dirty flag keeps the rebuild for
  // setWindow.
  if (FWindow) redraw();
}

void WXPushButtonController::setLabel(const wxString& label) {
  FLabel = label;
  FDirty = true;
  if (FWindow) redraw();
}

void WXPushButtonController::buildPictures() {
  // Pictures start again from the plain images each time, so a changed label never lands on top of
  // the old one.
  FNormalPicture = FNormalImage;
  FPushingPicture = FPushingImage;
  FHoverPicture = FHoverImage;
  FDisabledPicture = FDisabledImage;
  if (!FLabel.empty()) drawLabels();
  // The keyboard's button must be told from the others: the normal picture
  // with a ring in the skin's highlight colour.
  FFocusPicture = FNormalPicture;
  if (FFocusPicture.IsOk()) drawFocusRing(FFocusPicture, FHoverTextColor);
}

void WXPushButtonController::drawLabels() {
  const wxFont font = FWindow->GetFont();
  int width = 0;
  int height = 0;
  {
    wxBitmap scratch(1, 1, 32);
    wxMemoryDC dc(scratch);
    dc.SetFont(font);
    dc.GetTextExtent(FLabel, &width, &height);
  }
  // With centre (60, 20) and a 40x14 label, the text goes at (40, 13), the same place in all four
  // pictures.
  const int x = FTextCenterX - width / 2;
  const int y = FTextCenterY - height / 2;
  const std::pair<wxBitmap*, const wxColour*> pictures[] = {{&FNormalPicture, &FNormalTextColor},
                                                           {&FPushingPicture, &FPushingTextColor},
                                                           {&FHoverPicture, &FHoverTextColor},
                                                           {&FDisabledPicture, &FDisabledTextColor}};
  for (const auto& [picture, colour] : pictures) {
    if (picture->IsOk()) drawLabel(*picture, FLabel, *colour, font, x, y);
  }
}

void WXPushButtonController::redraw() {
  if (!FWindow) return;
  if (FDirty) {
    buildPictures();
    FDirty = false;
  }
  // A window that is not a toolkit button still tracks presses but never gets a picture.
  auto* button = dynamic_cast<wxAnyButton*>(FWindow.get());
  if (!button) return;
  // While held, every slot shows the pushing picture, so hover or focus cannot replace it before
  // release.
  if (FPressed) {
    if (FPushingPicture.IsOk()) {
      button->SetBitmapLabel(FPushingPicture);
      button->SetBitmapPressed(FPushingPicture);
      button->SetBitmapFocus(FPushingPicture);
      button->SetBitmapCurrent(FPushingPicture);
    }
  } else {
    if (FNormalPicture.IsOk()) {
      button->SetBitmapLabel(FNormalPicture);
      button->SetBitmapPressed(FNormalPicture);
      button->SetBitmapFocus(FFocusPicture);
    }
    if (FHoverPicture.IsOk()) button->SetBitmapCurrent(FHoverPicture);
  }
  if (FDisabledPicture.IsOk()) button->SetBitmapDisabled(FDisabledPicture);
}

void WXPushButtonController::onLeftDown(wxMouseEvent& event) {
  event.Skip();
  // A disabled button never enters the pressed state; the flag check also skips a second redraw on
  // a repeated down.
  if (!FPressed && FWindow && FWindow->IsEnabled()) {
    FPressed = true;
    redraw();
  }
}

void WXPushButtonController::onLeftUp(wxMouseEvent& event) {
  event.Skip();
  if (FPressed) {
    FPressed = false;
    redraw();
  }
}

// Dragging off the button counts as a release, so it does not stay shown pushed while the pointer
// is outside.
void WXPushButtonController::onLeaveWindow(wxMouseEvent& event) { onLeftUp(event); }

void WXPushButtonController::drawLabel(wxBitmap& picture, const wxString& label,
                                       const wxColour& colour, const wxFont& font, int x, int y) {
  paintOver(picture, [&](wxDC& dc) {
    dc.SetFont(font);
    dc.SetTextForeground(colour);
    dc.DrawText(label, x, y);
  });
}

void WXPushButtonController::drawFocusRing(wxBitmap& picture, const wxColour& colour) {
  const int width = picture.GetWidth();
  const int height = picture.GetHeight();
  paintOver(picture, [&](wxDC& dc) {
    dc.SetPen(wxPen(colour, 2));
    // A 2-pixel ring inset by 2; its corner radius is a fifth of the shorter side, e.g. 8 for a
    // 120x40 picture.
    dc.DrawRoundedRectangle(2, 2, width - 4, height - 4, std::min(width, height) / 5.0);
  });
}

void WXPushButtonController::paintOver(wxBitmap& picture, const std::function<void(wxDC&)>& paint) {
  const int width = picture.GetWidth();
  const int height = picture.GetHeight();
  wxBitmap result(width, height, picture.GetDepth());
  {
    wxMemoryDC dc(result);
    // Black under the picture gives drawn text a known background; the alpha copy below hides it
    // again.
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawRectangle(0, 0, width, height);
    dc.DrawBitmap(picture, 0, 0, false);
    // A transparent brush makes the ring an outline instead of filling the picture.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    paint(dc);
  }
  if (picture.GetDepth() == 32) {
    // The black underlay made every pixel opaque; the picture's own alpha
    // keeps its transparent corners (and label pixels over them) transparent.
    wxAlphaPixelData source(picture);
    wxAlphaPixelData target(result);
    if (source && target) {
      wxAlphaPixelData::Iterator sourceRow(source);
      wxAlphaPixelData::Iterator targetRow(target);
      // Iterators advance per row from saved row starts, so each row's alpha is copied pixel for
      // pixel in step.
      for (int row = 0; row < height; ++row) {
        wxAlphaPixelData::Iterator from = sourceRow;
        wxAlphaPixelData::Iterator to = targetRow;
        for (int column = 0; column < width; ++column, ++from, ++to) to.Alpha() = from.Alpha();
        sourceRow.OffsetY(source, 1);
        targetRow.OffsetY(target, 1);
      }
    }
  }
  // The picture is replaced only after the alpha copy, and a picture that is not 32-bit keeps the
  // opaque result.
  picture = result;
}

}  // namespace WXUtils
