/*
 * Declares the two-state picture control. It is created in two steps, the default constructor and
 * then Create. It has a virtual boolean SetValue and GetValue, setters for both pictures, erase
 * and paint handlers bound by its event table, and a best size computed from both pictures and the
 * label.
 */
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

class wxEraseEvent;
class wxPaintEvent;

namespace WXUtils {

// A display-only control showing one of two pictures for a boolean value,
// followed by its label.
class StateIndicator : public wxControl {
 public:
  StateIndicator() = default;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& label,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              long style = 0, const wxString& name = wxASCII_STR("StateIndicator"));

  virtual void SetValue(bool value);
  virtual bool GetValue() const { return FValue; }

  void setOnImage(const wxBitmap& image);
  void setOffImage(const wxBitmap& image);

  void OnEraseBackground(wxEraseEvent& event);
  void OnPaint(wxPaintEvent& event);

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void changed();

  wxBitmap FOnImage;
  wxBitmap FOffImage;
  bool FValue = false;

  wxDECLARE_DYNAMIC_CLASS(StateIndicator);
  wxDECLARE_EVENT_TABLE();
};

}  // namespace WXUtils
