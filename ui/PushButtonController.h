#pragma once

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/event.h>
#include <wx/string.h>
#include <wx/weakref.h>

#include <functional>

class wxDC;
class wxFont;
class wxWindow;

namespace OEM {
class Group;
}

namespace WXUtils {

// Gives a toolkit bitmap button the skin's look: one picture per button state,
// an optional label drawn into the pictures in a colour per state, the
// pushing picture while the left mouse button is held down on the button, and
// a ring in the hover text colour round the normal picture while the button
// has the keyboard focus.
// It only listens to the button's mouse events and never consumes one, so the
// button still clicks as usual.
class WXPushButtonController : public wxEvtHandler {
 public:
  WXPushButtonController();
  ~WXPushButtonController() override;
  WXPushButtonController(const WXPushButtonController&) = delete;
  WXPushButtonController& operator=(const WXPushButtonController&) = delete;

  // Attaches to a button (null detaches); always starts released.
  void setWindow(wxWindow* window);
  wxWindow* getWindow() const { return FWindow.get(); }

  // Reads the state images, text colours and text centre of one button's
  // customisation group; every value is optional.
  void loadFromOEM(const OEM::Group& group);
  void setImages(const wxBitmap& normal, const wxBitmap& hover, const wxBitmap& pushing,
                 const wxBitmap& disabled, const wxColour& normalText, const wxColour& hoverText,
                 const wxColour& pushingText, const wxColour& disabledText, int textCenterX,
                 int textCenterY);
  void setLabel(const wxString& label);
  // Rebuilds the pictures when something changed and hands the button the
  // pictures of the current state.
  void redraw();

  bool isPressed() const { return FPressed; }
  int getTextCenterX() const { return FTextCenterX; }
  int getTextCenterY() const { return FTextCenterY; }
  const wxColour& getHoverTextColor() const { return FHoverTextColor; }

  void onLeftDown(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void onLeaveWindow(wxMouseEvent& event);

  // The colour of the ring a button of the customisation group shows while
  // it has the keyboard focus: its hover text colour. Other controls of the
  // button's window show the focus in it too.
  static wxColour focusColour(const OEM::Group& group);

  // Replaces the picture by a copy with the label drawn at (x, y); a 32-bit
  // picture keeps its own alpha channel.
  static void drawLabel(wxBitmap& picture, const wxString& label, const wxColour& colour,
                        const wxFont& font, int x, int y);
  // Replaces the picture by a copy with a ring just inside its edge.
  static void drawFocusRing(wxBitmap& picture, const wxColour& colour);

 private:
  void buildPictures();
  void drawLabels();
  // Paints over a copy of the picture that then replaces it; a 32-bit
  // picture keeps its own alpha channel.
  static void paintOver(wxBitmap& picture, const std::function<void(wxDC&)>& paint);

  // A weak reference: a button destroyed before its controller leaves nothing
  // to unbind.
  wxWeakRef<wxWindow> FWindow;
  wxBitmap FNormalImage;
  wxBitmap FHoverImage;
  wxBitmap FPushingImage;
  wxBitmap FDisabledImage;
  wxBitmap FNormalPicture;
  wxBitmap FHoverPicture;
  wxBitmap FPushingPicture;
  wxBitmap FDisabledPicture;
  wxBitmap FFocusPicture;
  wxColour FNormalTextColor;
  wxColour FHoverTextColor;
  wxColour FPushingTextColor;
  wxColour FDisabledTextColor;
  int FTextCenterX = 0;
  int FTextCenterY = 0;
  bool FPressed = false;
  bool FDirty = false;
  wxString FLabel;
};

}  // namespace WXUtils
